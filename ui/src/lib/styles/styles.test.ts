import { describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import appHtml from '../../app.html?raw';
import { THEMES } from '../stores/theme';

// Read from disk: the test runner hands CSS imports over empty.
const themesCss = readFileSync('src/lib/styles/themes.css', 'utf8');
const VARS = ['bg', 'surface', 'primary', 'primary-hover', 'accent', 'text', 'muted', 'border', 'success', 'warning', 'danger', 'input-bg', 'input-text'];

function rules(css: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  for (const m of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const decls = new Map<string, string>();
    for (const d of m[2].split(';')) {
      const i = d.indexOf(':');
      if (i > 0) decls.set(d.slice(0, i).trim(), d.slice(i + 1).trim());
    }
    out.set(m[1].trim(), decls);
  }
  return out;
}

describe('themes', () => {
  const all = rules(themesCss);
  it('were read', () => expect(all.size).toBe(12));

  it('give the root the dark palette and every other theme one rule with all thirteen colours', () => {
    expect([...all.keys()].sort()).toEqual([':root', ...THEMES.filter((id) => id !== 'dark').map((id) => `[data-theme='${id}']`)].sort());
    for (const [selector, decls] of all) {
      expect([...decls.keys()].filter((k) => k.startsWith('--color-')).sort(), selector).toEqual(VARS.map((v) => `--color-${v}`).sort());
    }
    expect(all.get(':root')!.get('--color-accent')).toBe('#61afef');
    expect(all.get(':root')!.get('--font-mono')).toMatch(/^'IBM Plex Mono'/);
    expect(all.get(':root')!.get('--font-sans')).toMatch(/^'Geist'/);
  });

  it('keep text fields white with dark text in every theme but high-contrast-dark', () => {
    for (const [selector, decls] of all) {
      const black = selector.includes('high-contrast-dark');
      expect(decls.get('--color-input-bg'), selector).toBe(black ? '#000000' : '#ffffff');
      if (black) expect(decls.get('--color-input-text'), selector).toBe('#ffffff');
      else expect(decls.get('--color-input-text'), selector).not.toMatch(/^#f/i);
    }
  });
});

describe('pre-paint script', () => {
  // A file of its own: the page's content policy refuses inline scripts.
  const script = readFileSync('static/theme-boot.js', 'utf8');

  it('comes before the page head and applies the stored theme as is, or light', () => {
    expect(appHtml).not.toMatch(/<script>/);
    const tag = appHtml.indexOf('<script src="/theme-boot.js"></script>');
    expect(tag).toBeGreaterThan(-1);
    expect(tag).toBeLessThan(appHtml.indexOf('%sveltekit.head%'));
    for (const [stored, want] of [[null, 'light'], ['nord-dark', 'nord-dark'], ['bogus', 'bogus']] as const) {
      localStorage.clear();
      if (stored) localStorage.setItem('theme-preference', stored);
      new Function(script)();
      expect(document.documentElement.getAttribute('data-theme')).toBe(want);
    }
    localStorage.clear();
  });
});

describe('notifications', () => {
  it('escape their text before the toast library inserts it as HTML', async () => {
    const { toast: lib } = await import('@zerodevx/svelte-toast');
    const push = vi.spyOn(lib, 'push');
    const { toast } = await import('../notify');
    toast.error('<img src=x onerror=alert(1)> & "q"');
    expect(push).toHaveBeenCalledWith('&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;', { classes: ['toast', 'error'] });
  });
});
