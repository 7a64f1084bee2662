// Measures what the window shows, in one script run inside the page: every visible text against
// the background it is drawn on (composited up to the first opaque background, with opacity),
// every checkbox against what surrounds it and every focus ring against the background around
// its control, in each theme given. Answers the failures, each as one line of text.
export const THEME_IDS = [
  'light', 'dark', 'nord-light', 'nord-dark', 'rose-pine-dawn', 'rose-pine-moon',
  'monokai-light', 'monokai-dark', 'gruvbox-light', 'gruvbox-dark', 'high-contrast-light', 'high-contrast-dark'
];

// Runs in the page: arguments[0] the theme ids, arguments[1] a label for the page or dialog.
export const AUDIT = String.raw`
const [themes, where] = arguments;
// Completed tasks and memos read in the muted colour and struck through, at 4.5:1 like any text.
const COMPLETED = '.task-done .task-text, .memo-row.completed .memo-text';
const parse = (c) => {
  if (!c || c === 'transparent') return [0, 0, 0, 0];
  let m = c.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/);
  if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : Number(m[4])];
  m = c.match(/^rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:,? \/? ?([\d.]+))?\)$/);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  throw new Error('unknown colour ' + c);
};
const over = (top, below, alpha = top[3]) => [0, 1, 2].map((i) => top[i] * alpha + below[i] * (1 - alpha)).concat(1);
const lum = (c) => c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
  .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)]; return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
const style = (el) => getComputedStyle(el);
// The element and its ancestors up to the first one with an opaque background that sits in no
// translucent group; outermost first.
const chain = (el) => {
  const out = [];
  for (let e = el; e; e = e.parentElement) out.push(e);
  let stop = out.length;
  for (let i = 0; i < out.length; i++) {
    if (parse(style(out[i]).backgroundColor)[3] < 0.999) continue;
    if (out.slice(i).every((a) => Number(style(a).opacity) === 1)) { stop = i + 1; break; }
  }
  return out.slice(0, stop).reverse();
};
// What the pixel shows after painting the chain's backgrounds, then \`paint\` on the innermost one;
// each element's opacity blends its whole group with what lies below it.
const composite = (els, paint) => {
  const first = parse(style(els[0]).backgroundColor);
  let below = first[3] >= 0.999 ? first : over(first, [255, 255, 255]);
  const step = (k, under) => {
    const s = style(els[k]);
    let inner = k === 0 ? under : over(parse(s.backgroundColor), under);
    inner = k + 1 < els.length ? step(k + 1, inner) : paint ? paint(inner) : inner;
    return over(inner, under, k === 0 ? 1 : Number(s.opacity));
  };
  return step(0, below);
};
// Text decoration is drawn by the box that sets it, over its descendants' text.
const struckThrough = (el) => {
  for (let e = el; e; e = e.parentElement) if (style(e).textDecorationLine.includes('line-through')) return true;
  return false;
};
const opacityOf = (el) => { let o = 1; for (let e = el; e; e = e.parentElement) o *= Number(style(e).opacity); return o; };
const visible = (el, rect) => {
  if (!rect || rect.width < 2 || rect.height < 2) return false;
  if (style(el).visibility !== 'visible' || opacityOf(el) < 0.05) return false;
  const x = rect.left + rect.width / 2, y = rect.top + rect.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return true;
  const hit = document.elementFromPoint(x, y);
  return !!hit && (el.contains(hit) || hit.contains(el));
};
const inactive = (el) => !!el.closest(':disabled, [aria-disabled=true], .disabled');
const label = (el) => {
  const parts = [];
  for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
    let p = e.tagName.toLowerCase();
    if (e.classList.length) p += '.' + [...e.classList].slice(0, 2).join('.');
    for (const a of e.attributes) if (a.name.startsWith('data-') && a.name !== 'data-theme') { p += '[' + a.name + ']'; break; }
    parts.unshift(p);
  }
  return parts.join(' > ');
};
const failures = [];
const counts = { text: 0, controls: 0, rings: 0 };
// Transitions and fades jump to their end, so what is measured is what stays on screen.
const finish = () => {
  for (const a of document.getAnimations()) if (a.effect?.getTiming().iterations !== Infinity) a.finish();
};
const before = document.documentElement.getAttribute('data-theme');
const focused = document.activeElement;
const measureTexts = (theme) => {
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || !/\S/.test(n.data) || seen.has(el) || el.closest('script, style, svg, title')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    if (!visible(el, range.getBoundingClientRect()) || inactive(el)) continue;
    seen.add(el);
    checkText(theme, el, n.data.trim());
  }
  for (const el of document.querySelectorAll('input:not([type=checkbox]):not([type=radio]), textarea')) {
    if (!el.value || !visible(el, el.getBoundingClientRect()) || inactive(el)) continue;
    checkText(theme, el, el.value);
  }
};
const checkText = (theme, el, text) => {
  counts.text++;
  const s = style(el);
  const size = parseFloat(s.fontSize), weight = Number(s.fontWeight);
  const completed = !!el.closest(COMPLETED);
  const large = size >= 24 || (size >= 18.66 && weight >= 700);
  const min = large ? 3 : 4.5;
  const els = chain(el);
  const fg = composite(els, (bg) => over(parse(s.color), bg));
  const bg = composite(els);
  const r = ratio(fg, bg);
  if (r < min) failures.push(theme + ' ' + where + ': text "' + text.slice(0, 40) + '" ' + r.toFixed(2) + ':1 < ' + min + ' (' + label(el) + ')');
  if (completed && !struckThrough(el)) {
    failures.push(theme + ' ' + where + ': completed item "' + text.slice(0, 40) + '" is not struck through (' + label(el) + ')');
  }
};
const controls = () => [...document.querySelectorAll('input[type=checkbox], .task-check')]
  .filter((el) => visible(el, el.getBoundingClientRect()) && !inactive(el));
const measureControls = (theme) => {
  for (const el of controls()) {
    counts.controls++;
    const s = style(el);
    const around = composite(chain(el.parentElement));
    const name = where + ': checkbox (' + label(el) + ')';
    if (el.tagName === 'INPUT' && s.appearance !== 'none' && s.webkitAppearance !== 'none') {
      failures.push(theme + ' ' + name + ' is drawn by the engine in its own colours');
      continue;
    }
    const dimmed = opacityOf(el.parentElement);
    const own = Number(s.opacity) * dimmed;
    const border = parseFloat(s.borderTopWidth) > 0 ? over(parse(s.borderTopColor), around, parse(s.borderTopColor)[3] * own) : around;
    const fill = over(parse(s.backgroundColor), around, parse(s.backgroundColor)[3] * own);
    const r = Math.max(ratio(border, around), ratio(fill, around));
    if (r < 3) failures.push(theme + ' ' + name + ' ' + r.toFixed(2) + ':1 < 3');
  }
};
const measureRings = (theme) => {
  const focusables = [...document.querySelectorAll('a[href], button, input, textarea, select, [tabindex]:not([tabindex="-1"])')]
    .filter((el) => el.tabIndex >= 0 && visible(el, el.getBoundingClientRect()) && !inactive(el));
  // One of each kind of control is enough: rings come from the shared style sheet.
  const kinds = new Map();
  for (const el of focusables) {
    const key = el.tagName + ' ' + (el.type || '') + ' ' + [...el.classList].sort().join('.');
    if (!kinds.has(key)) kinds.set(key, el);
  }
  for (const el of kinds.values()) {
    el.focus({ preventScroll: true, focusVisible: true });
    // Inside a dialog that keeps the focus to itself the script cannot move it: not measured.
    if (document.activeElement !== el) continue;
    counts.rings++;
    finish();
    const s = style(el);
    const around = composite(chain(el.parentElement));
    const colours = [];
    if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) colours.push(parse(s.outlineColor));
    if (s.boxShadow && s.boxShadow !== 'none') {
      for (const c of s.boxShadow.match(/(?:rgba?|color)\([^)]*\)/g) ?? []) colours.push(parse(c));
    }
    const best = Math.max(0, ...colours.map((c) => ratio(over(c, around), around)));
    if (best < 3) failures.push(theme + ' ' + where + ': focus ring of ' + label(el) + ' ' + best.toFixed(2) + ':1 < 3' + (colours.length ? '' : ' (none drawn)'));
    el.blur();
  }
};
try {
  finish();
  for (const theme of themes) {
    document.documentElement.setAttribute('data-theme', theme);
    style(document.body).color;
    finish();
    measureTexts(theme);
    measureControls(theme);
    measureRings(theme);
  }
} finally {
  document.documentElement.setAttribute('data-theme', before);
  finish();
  if (focused && focused !== document.body) focused.focus();
}
return { failures, counts };
`;
