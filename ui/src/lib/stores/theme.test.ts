import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

afterEach(() => {
  localStorage.clear();
  vi.resetModules();
});

describe('theme', () => {
  it.each([
    [null, 'light'],
    ['gruvbox-dark', 'gruvbox-dark'],
    ['purple', 'light']
  ])('starts from the stored value %s as %s, leaving storage alone', async (stored, want) => {
    if (stored) localStorage.setItem('theme-preference', stored);
    const { theme } = await import('./theme');
    expect(get(theme)).toBe(want);
    expect(localStorage.getItem('theme-preference')).toBe(stored);
  });

  it('pairs every theme with its partner and remembers each change', async () => {
    const { THEMES, THEME_PARTNER, isLightTheme, setTheme, theme, toggleTheme } = await import('./theme');
    expect(THEMES).toHaveLength(12);
    for (const id of THEMES) {
      expect(THEME_PARTNER[THEME_PARTNER[id]]).toBe(id);
      expect(isLightTheme(id)).not.toBe(isLightTheme(THEME_PARTNER[id]));
    }
    expect(isLightTheme('high-contrast-light')).toBe(true);
    expect(isLightTheme('monokai-dark')).toBe(false);
    setTheme('gruvbox-dark');
    toggleTheme();
    expect(get(theme)).toBe('gruvbox-light');
    expect(localStorage.getItem('theme-preference')).toBe('gruvbox-light');
    toggleTheme();
    expect(get(theme)).toBe('gruvbox-dark');
  });
});
