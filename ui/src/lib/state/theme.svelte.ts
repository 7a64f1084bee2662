// The colour theme: one of twelve ids in light/dark pairs, applied as the document element's
// data-theme attribute (the palettes live in the global style sheet).
import { readStored, writeStored } from '../storage';

export const THEMES = [
  'light',
  'dark',
  'nord-light',
  'nord-dark',
  'rose-pine-dawn',
  'rose-pine-moon',
  'monokai-light',
  'monokai-dark',
  'gruvbox-light',
  'gruvbox-dark',
  'high-contrast-light',
  'high-contrast-dark'
] as const;
export type ThemeId = (typeof THEMES)[number];

const LIGHT = new Set<string>(THEMES.filter((_, i) => i % 2 === 0));
export const THEME_PARTNER: Record<string, ThemeId> = Object.fromEntries(
  THEMES.flatMap((id, i) =>
    i % 2 === 0
      ? [
          [id, THEMES[i + 1]],
          [THEMES[i + 1], id]
        ]
      : []
  )
);

const STORAGE_KEY = 'theme-preference';

export function isLightTheme(id: string): boolean {
  return LIGHT.has(id);
}

function initialTheme(): ThemeId {
  const stored = readStored(STORAGE_KEY);
  return (THEMES as readonly string[]).includes(stored ?? '') ? (stored as ThemeId) : 'light';
}

export class Theme {
  /** The theme in use, as stored when the state was built. */
  id = $state<ThemeId>(initialTheme());

  set = (id: ThemeId): void => {
    this.id = id;
    writeStored(STORAGE_KEY, id);
  };

  toggle = (): void => {
    this.set(THEME_PARTNER[this.id] ?? 'dark');
  };
}
