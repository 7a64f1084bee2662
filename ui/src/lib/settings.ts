// Fixed data and small rules of the Settings page: the theme pairs with their swatches and
// names, the import file's shown name, the agent dialog's apply label and the credit line.
import type { Translate } from './i18n';
import type { ThemeId } from './state/theme.svelte';

export interface ThemePair {
  light: ThemeId;
  dark: ThemeId;
  lightColor: string;
  darkColor: string;
}

export const THEME_PAIRS: ThemePair[] = [
  { light: 'light', dark: 'dark', lightColor: '#f5f5f7', darkColor: '#21252b' },
  { light: 'nord-light', dark: 'nord-dark', lightColor: '#ECEFF4', darkColor: '#2E3440' },
  { light: 'rose-pine-dawn', dark: 'rose-pine-moon', lightColor: '#FAF4ED', darkColor: '#232136' },
  { light: 'monokai-light', dark: 'monokai-dark', lightColor: '#FAFAFA', darkColor: '#272822' },
  { light: 'gruvbox-light', dark: 'gruvbox-dark', lightColor: '#fbf1c7', darkColor: '#282828' },
  { light: 'high-contrast-light', dark: 'high-contrast-dark', lightColor: '#ffffff', darkColor: '#000000' }
];

// The names of the themes of their own, shown in English in every interface language.
export const THEME_NAMES: Record<ThemeId, string> = {
  light: 'Light',
  dark: 'Dark',
  'nord-light': 'Nord Light',
  'nord-dark': 'Nord Dark',
  'rose-pine-dawn': 'Rosé Pine Dawn',
  'rose-pine-moon': 'Rosé Pine Moon',
  'monokai-light': 'Monokai Light',
  'monokai-dark': 'Monokai Dark',
  'gruvbox-light': 'Gruvbox Light',
  'gruvbox-dark': 'Gruvbox Dark',
  'high-contrast-light': 'High Contrast Light',
  'high-contrast-dark': 'High Contrast Dark'
};

/** A theme's shown name: the plain pair is named in the interface language ("Light", "淺色"). */
export function themeName(id: ThemeId, t: Translate): string {
  if (id === 'light') return t('theme.light');
  if (id === 'dark') return t('theme.dark');
  return THEME_NAMES[id];
}

/** The part after the last "/", or after the last "\" when there is no "/". */
export function fileNameOf(path: string): string {
  const sep = path.includes('/') ? '/' : '\\';
  return path.slice(path.lastIndexOf(sep) + 1);
}

/** "+2 / -1", "+1", "-3", or "" when nothing changes. */
export function changeCounts(toAdd: number, toRemove: number): string {
  const parts: string[] = [];
  if (toAdd > 0) parts.push(`+${toAdd}`);
  if (toRemove > 0) parts.push(`-${toRemove}`);
  return parts.join(' / ');
}

// The credit line's names and the maker's page are build settings (VITE_ variables at build
// time); these defaults are used when the build sets none.
const env = import.meta.env;
export const CREDITS = {
  // Empty unless a build names its author, so the line reads "Powered by Veltrix".
  author: (env.VITE_CREDIT_AUTHOR as string | undefined) || '',
  maker: (env.VITE_CREDIT_MAKER as string | undefined) || 'Veltrix',
  makerUrl: (env.VITE_CREDIT_MAKER_URL as string | undefined) || 'https://github.com/veltrix'
};
