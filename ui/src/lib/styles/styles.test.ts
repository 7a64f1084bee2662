import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import appHtml from '../../app.html?raw';
import { THEMES } from '../state/theme.svelte';

// Read from disk: the test runner hands CSS imports over empty.
const themesCss = readFileSync('src/lib/styles/themes.css', 'utf8');
const globalCss = readFileSync('src/lib/styles/global.css', 'utf8');
const utilitiesCss = readFileSync('src/lib/styles/utilities.css', 'utf8');
const VARS = [
  'bg',
  'surface',
  'primary',
  'primary-hover',
  'accent',
  'text',
  'muted',
  'border',
  'success',
  'warning',
  'danger',
  'input-bg',
  'input-text',
  'on-accent',
  'accent-shade',
  'badge-bg',
  'badge-text',
  'mark-bg',
  'mark-text',
  'track',
  'input-placeholder',
  'accent-text',
  'success-text',
  'warning-text',
  'danger-text',
  'control'
];

// WCAG relative luminance and contrast ratio of #rrggbb colours.
function rgb(hex: string): number[] {
  const h = hex.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
}
function luminance(hex: string): number {
  const [r, g, b] = rgb(hex).map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}
// color-mix(in srgb, a p, b)
function mix(a: string, b: string, p: number): string {
  const [x, y] = [rgb(a), rgb(b)];
  return (
    '#' +
    x
      .map((v, i) =>
        Math.round(v * p + y[i] * (1 - p))
          .toString(16)
          .padStart(2, '0')
      )
      .join('')
  );
}

function rules(css: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  for (const m of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const decls = new Map<string, string>();
    for (const d of m[2].split(';')) {
      const i = d.indexOf(':');
      if (i > 0) decls.set(d.slice(0, i).trim(), d.slice(i + 1).trim());
    }
    // One space after each comma of a selector list, however the sheet breaks its lines.
    out.set(
      m[1]
        .trim()
        .replace(/\s*,\s*/g, ', ')
        .replace(/\s+/g, ' '),
      decls
    );
  }
  return out;
}

describe('themes', () => {
  const all = rules(themesCss);
  it('were read', () => expect(all.size).toBe(12));

  it('give the root the dark palette and every other theme one rule with all thirteen colours', () => {
    expect([...all.keys()].sort()).toEqual(
      [':root', ...THEMES.filter((id) => id !== 'dark').map((id) => `[data-theme='${id}']`)].sort()
    );
    for (const [selector, decls] of all) {
      expect([...decls.keys()].filter((k) => k.startsWith('--color-')).sort(), selector).toEqual(
        VARS.map((v) => `--color-${v}`).sort()
      );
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

describe('theme contrast', () => {
  const all = rules(themesCss);
  const palette = (id: string) => {
    const decls = all.get(id === 'dark' ? ':root' : `[data-theme='${id}']`)!;
    return (v: string) => decls.get(`--color-${v}`)!;
  };
  // Text of normal size needs 4.5:1; large text and the progress track against its card 3:1.
  const pairs: [string, (c: (v: string) => string) => [string, string], number][] = [
    ['text on the page', (c) => [c('text'), c('bg')], 4.5],
    ['text on cards', (c) => [c('text'), c('surface')], 4.5],
    ['text on rows', (c) => [c('text'), c('primary')], 4.5],
    ['text on hovered rows', (c) => [c('text'), c('primary-hover')], 4.5],
    ['secondary text on the page', (c) => [c('muted'), c('bg')], 4.5],
    ['secondary text on cards', (c) => [c('muted'), c('surface')], 4.5],
    ['stat labels and secondary text on rows', (c) => [c('muted'), c('primary')], 4.5],
    ['links, active tabs and stat values on the page', (c) => [c('accent-text'), c('bg')], 4.5],
    ['links and active tabs on cards', (c) => [c('accent-text'), c('surface')], 4.5],
    ['stat values and accent text on rows', (c) => [c('accent-text'), c('primary')], 4.5],
    ['inline code on a row', (c) => [c('accent-text'), mix(c('text'), c('primary'), 0.1)], 4.5],
    ['inline code on a card', (c) => [c('accent-text'), mix(c('text'), c('surface'), 0.1)], 4.5],
    ['secondary text on the Recommended tint', (c) => [c('muted'), mix(c('accent'), c('surface'), 0.08)], 4.5],
    ['secondary text in warning boxes', (c) => [c('muted'), mix('#e5c07b', c('surface'), 0.1)], 4.5],
    ['checkbox borders on the Recommended tint', (c) => [c('control'), mix(c('accent'), c('surface'), 0.08)], 3],
    ['ticked checkboxes on cards and rows', (c) => [c('accent-text'), c('primary')], 3],
    ['the global agent badge', (c) => [c('accent-text'), mix(c('accent'), c('primary'), 0.15)], 4.5],
    ['buttons, active tabs, pages and badges on the accent', (c) => [c('on-accent'), c('accent')], 4.5],
    ['hovered accent buttons', (c) => [c('on-accent'), mix(c('accent'), c('accent-shade'), 0.85)], 4.5],
    ['the inverted badge of a hovered tab', (c) => [c('accent'), c('on-accent')], 4.5],
    ['badges and count badges', (c) => [c('badge-text'), c('badge-bg')], 4.5],
    ['search marks', (c) => [c('mark-text'), c('mark-bg')], 4.5],
    ['text fields', (c) => [c('input-text'), c('input-bg')], 4.5],
    ['placeholders', (c) => [c('input-placeholder'), c('input-bg')], 4.5],
    ...(['success', 'warning', 'danger'] as const).flatMap(
      (k): [string, (c: (v: string) => string) => [string, string], number][] => [
        [`${k} text on the page`, (c) => [c(`${k}-text`), c('bg')], 4.5],
        [`${k} text on cards`, (c) => [c(`${k}-text`), c('surface')], 4.5],
        [`${k} text on rows`, (c) => [c(`${k}-text`), c('primary')], 4.5],
        [`${k} text on its own tint`, (c) => [c(`${k}-text`), mix(c(k), c('surface'), 0.2)], 4.5]
      ]
    ),
    ['the warning text in the command-line hint', (c) => [c('warning-text'), mix('#e5c07b', c('surface'), 0.2)], 4.5],
    ['checkbox borders on cards', (c) => [c('control'), c('surface')], 3],
    ['checkbox borders on rows', (c) => [c('control'), c('primary')], 3],
    ['checkbox borders on hovered rows', (c) => [c('control'), c('primary-hover')], 3],
    ['the progress track on a change row', (c) => [c('track'), c('primary')], 3],
    ['the progress track on a card', (c) => [c('track'), c('surface')], 3],
    // The fill must stand out from an empty track, or 0% looks full.
    ['the progress fill on its track', (c) => [c('accent'), c('track')], 1.5]
  ];
  const cases = THEMES.flatMap((id) => pairs.map(([name, pick, min]) => ({ id, name, pick, min })));

  it.each(cases)('$id: $name reaches $min:1', ({ id, pick, min }) => {
    const [fg, bg] = pick(palette(id));
    expect(fg, 'colour defined').toMatch(/^#[0-9a-f]{6}$/i);
    expect(bg, 'colour defined').toMatch(/^#[0-9a-f]{6}$/i);
    expect(contrast(fg, bg)).toBeGreaterThanOrEqual(min);
  });

  it('computes contrast the standard way', () => {
    expect(contrast('#ffffff', '#000000')).toBeCloseTo(21, 5);
    expect(contrast('#ffffff', '#00ffff')).toBeCloseTo(1.25, 2);
    expect(contrast('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
    expect(mix('#ffffff', '#000000', 0.5)).toBe('#808080');
  });

  it('are the colours the style sheet puts together', () => {
    const sheet = rules(globalCss);
    // Every rule that paints the accent behind text takes the theme's accent foreground.
    const onAccent = [...sheet].filter(([, d]) => /var\(--color-accent\)/.test(d.get('background') ?? ''));
    expect(onAccent.length).toBeGreaterThanOrEqual(6);
    for (const [selector, d] of onAccent) {
      if (d.has('color')) expect(d.get('color'), selector).toBe('var(--color-on-accent)');
    }
    expect(globalCss).not.toMatch(
      /color: #ffffff[^}]*background: var\(--color-accent\)|background: var\(--color-accent\)[^}]*color: #ffffff/
    );
    for (const sel of ['.badge', '.tab-badge']) {
      expect(sheet.get(sel)!.get('background'), sel).toBe('var(--color-badge-bg)');
      expect(sheet.get(sel)!.get('color'), sel).toBe('var(--color-badge-text)');
    }
    expect(sheet.get('mark')!.get('background')).toBe('var(--color-mark-bg)');
    expect(sheet.get('mark')!.get('color')).toBe('var(--color-mark-text)');
    expect(sheet.get('.stat-label')!.get('color')).toBe('var(--color-muted)');
    // What is drawn over a text field takes the field's colours, not the page's.
    expect(sheet.get('.input::placeholder, .spec-editor::placeholder, .on-field')!.get('color')).toBe(
      'var(--color-input-placeholder)'
    );
    // The success, warning and danger colours as text always take their readable forms.
    for (const k of ['success', 'warning', 'danger']) {
      for (const [selector, d] of [...rules(utilitiesCss), ...sheet])
        expect(d.get('color'), selector).not.toBe(`var(--color-${k})`);
    }
    // Checkboxes are drawn by the sheet in the theme's control colour, not by the engine.
    const box = sheet.get('.checkbox')!;
    expect(box.get('appearance')).toBe('none');
    expect(box.get('border')).toContain('var(--color-control)');
    // A code block is one frame: the code inside it drops the inline chip's border.
    expect(sheet.get('.prose pre code')!.get('border')).toBe('none');
    // Accent-coloured text takes the theme's readable accent, never the surface accent itself.
    // (The one exception is the inverted badge, drawn on the accent foreground.)
    for (const [selector, d] of sheet) {
      if (d.get('color') === 'var(--color-accent)')
        expect(d.get('background'), selector).toBe('var(--color-on-accent)');
    }
    for (const sel of ['.stat-value', '.tab-btn.tab-active', '.nav-tab.active', '.prose a, .todo-text a']) {
      expect(sheet.get(sel)!.get('color'), sel).toBe('var(--color-accent-text)');
    }
    // Inline code stands out on rows (the primary colour) as well as on cards.
    const code = sheet.get('.prose code, .todo-text code')!;
    expect(code.get('background')).not.toContain('--color-primary');
    expect(code.get('background')).toContain('--color-text');
    expect(code.get('border')).toMatch(/^1px solid /);
    expect(
      sheet.get('.btn-confirm, .btn-accent:hover:not(:disabled)') ??
        sheet.get('.btn-confirm:hover:not(:disabled), .btn-accent:hover:not(:disabled)')!.get('background')
    ).toBe('color-mix(in srgb, var(--color-accent) 85%, var(--color-accent-shade))');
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
    for (const [stored, want] of [
      [null, 'light'],
      ['nord-dark', 'nord-dark'],
      ['bogus', 'bogus']
    ] as const) {
      localStorage.clear();
      if (stored) localStorage.setItem('theme-preference', stored);
      new Function(script)();
      expect(document.documentElement.getAttribute('data-theme')).toBe(want);
    }
    localStorage.clear();
  });
});
