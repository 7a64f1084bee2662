import { afterEach, describe, expect, it } from 'vitest';
import { THEMES, THEME_PARTNER, Theme, isLightTheme } from './theme.svelte';

afterEach(() => {
  localStorage.clear();
});

describe('theme', () => {
  it.each([
    [null, 'light'],
    ['gruvbox-dark', 'gruvbox-dark'],
    ['purple', 'light']
  ])('starts from the stored value %s as %s, leaving storage alone', (stored, want) => {
    if (stored) localStorage.setItem('theme-preference', stored);
    expect(new Theme().id).toBe(want);
    expect(localStorage.getItem('theme-preference')).toBe(stored);
  });

  it('pairs every theme with its partner and remembers each change', () => {
    const theme = new Theme();
    expect(THEMES).toHaveLength(12);
    for (const id of THEMES) {
      expect(THEME_PARTNER[THEME_PARTNER[id]]).toBe(id);
      expect(isLightTheme(id)).not.toBe(isLightTheme(THEME_PARTNER[id]));
    }
    expect(isLightTheme('high-contrast-light')).toBe(true);
    expect(isLightTheme('monokai-dark')).toBe(false);
    theme.set('gruvbox-dark');
    theme.toggle();
    expect(theme.id).toBe('gruvbox-light');
    expect(localStorage.getItem('theme-preference')).toBe('gruvbox-light');
    theme.toggle();
    expect(theme.id).toBe('gruvbox-dark');
  });
});
