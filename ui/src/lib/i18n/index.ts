// The language setting and the lookup of every visible text by its dot-path key.
import { derived, writable } from 'svelte/store';
import { en } from './en';
import { zhTW } from './zh-TW';
import type { Dictionary, Params, Translate } from './types';
import { readStored, writeStored } from '../storage';

export type { Dictionary, Params, TextKey, Translate } from './types';

export const SUPPORTED_LOCALES = ['en', 'zh-TW'] as const;
export const DICTIONARIES: Record<string, Dictionary> = { en, 'zh-TW': zhTW };
const STORAGE_KEY = 'veltrix_locale';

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

function initialLocale(): string {
  const stored = readStored(STORAGE_KEY);
  return stored !== null && (SUPPORTED_LOCALES as readonly string[]).includes(stored) ? stored : 'en';
}

export const locale = writable<string>(initialLocale());
export const t = derived(locale, (code) => translator(code));
export const localeLabel = derived(locale, (code) => (code === 'en' ? 'EN' : code === 'zh-TW' ? '中' : code));

export function setLocale(code: string): void {
  writeStored(STORAGE_KEY, code);
  locale.set(code);
}

/** The locale used to format dates for display. */
export function dateLocale(code: string): string {
  return code === 'zh-TW' ? 'zh-TW' : 'en-US';
}
