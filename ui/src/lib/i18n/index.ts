// The dictionaries and the lookup of every visible text by its dot-path key. The language in use
// is the application state's (state/locale.svelte.ts).
import { en } from './en';
import { zhTW } from './zh-TW';
import type { Dictionary, Params, Translate } from './types';

export type { Dictionary, Params, TextKey, Translate } from './types';

export const SUPPORTED_LOCALES = ['en', 'zh-TW'] as const;
export const DICTIONARIES: Record<string, Dictionary> = { en, 'zh-TW': zhTW };

/** The text at the key's dot path, or the key itself when the path does not end at a text. */
export function lookupKey(dict: unknown, key: string): string {
  let node: unknown = dict;
  for (const part of key.split('.')) {
    if (node !== null && typeof node === 'object' && Object.prototype.hasOwnProperty.call(node, part)) {
      node = (node as Record<string, unknown>)[part];
    } else {
      return key;
    }
  }
  return typeof node === 'string' ? node : key;
}

/** Fills {name} placeholders in map order. A replacer function keeps `$&` and friends literal. */
export function fillParams(text: string, params?: Params): string {
  if (!params) return text;
  let out = text;
  for (const [name, value] of Object.entries(params)) {
    const shown = String(value);
    out = out.replaceAll(`{${name}}`, () => shown);
  }
  return out;
}

export function translator(code: string): Translate {
  const dict = DICTIONARIES[code] ?? DICTIONARIES.en;
  return (key, params) => fillParams(lookupKey(dict, key), params);
}

/** The locale used to format dates for display. */
export function dateLocale(code: string): string {
  return code === 'zh-TW' ? 'zh-TW' : 'en-US';
}

/** The document's language tag for a dictionary's code: what a screen reader picks its voice by. */
export function htmlLang(code: string): string {
  return (SUPPORTED_LOCALES as readonly string[]).includes(code) ? code : 'en';
}
