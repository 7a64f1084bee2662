// The one configured Markdown renderer. Everything it produces passes the sanitiser before it
// reaches the page: documents hold file content the user did not necessarily write.
import { Lexer, Marked, type MarkedExtension } from 'marked';
import DOMPurify from 'dompurify';
import { escapeHtml } from './html';

// The lexer matches its rules, written as "^..." patterns, against the whole rest of the text at
// every token. The web view's regular-expression engine does not treat some of those patterns as
// anchored and tries every later position before it fails, which makes a document's rendering
// grow with the square of its length. A sticky copy of the same pattern is only tried where it
// starts; lastIndex is reset on each use, so it matches exactly what the original matched.
const nativeExec = RegExp.prototype.exec;

function topLevelAlternatives(source: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let inClass = false;
  let start = 0;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) {
      parts.push(source.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(source.slice(start));
  return parts;
}

function anchored(re: RegExp): RegExp {
  if (/[gmy]/.test(re.flags) || !topLevelAlternatives(re.source).every((alt) => alt.startsWith('^'))) return re;
  const sticky = new RegExp(re.source, re.flags + 'y');
  sticky.exec = function (this: RegExp, text: string) {
    this.lastIndex = 0;
    return nativeExec.call(this, text);
  };
  return sticky;
}

type RuleTable = Record<string, unknown>;

// The lexer's helper patterns that it matches against the rest of the text. Its others take a
// line, a cell, a tag or a list item, where a miss costs a scan of that; a sticky copy, with its
// own exec, would take them off the engine's fast paths for test and replace, which cost the
// lexer more than the scans (it runs several per line of every list item).
export const OTHER_RULES_ON_THE_REST = [
  'listInterruptsParagraph',
  'textIndentedContinuation',
  'tableHeader',
  'listItemRegex',
  'htmlBeginRegex'
] as const;

type Builder = (...args: never[]) => unknown;

/** A builder of per-list patterns whose patterns come out rewritten. Most builders keep what they
 *  built, and so does this the rewritten copies: a fresh copy for every list item costs the web
 *  view more than the match. */
function rewrittenBuilder(build: Builder, rewrite: (re: RegExp) => RegExp): Builder {
  const copies = new WeakMap<RegExp, RegExp>();
  return (...args) => {
    const built = build(...args);
    if (!(built instanceof RegExp)) return built;
    let copy = copies.get(built);
    if (!copy) copies.set(built, (copy = rewrite(built)));
    return copy;
  };
}

function anchorRules(table: RuleTable, only?: readonly string[]): void {
  for (const [name, rule] of Object.entries(table)) {
    if (only && !only.includes(name)) continue;
    if (rule instanceof RegExp) table[name] = anchored(rule);
    // Builders of per-list patterns, matched against the rest of the text as well.
    else if (typeof rule === 'function') table[name] = rewrittenBuilder(rule as Builder, anchored);
  }
}

// The web view's engine keeps only so many repetitions of a parenthesised group on its fast path
// (fewer, the larger the group); past that each further one costs microseconds, a thousand
// times what it costs elsewhere. Several rules repeat a group once per character: the label and
// target of a link, and the text of a setext heading, tried at every paragraph. A run of plain
// characters taken as one repetition, and only whole (the lookahead after it), matches the same:
// where such a run is cut, what follows it in the pattern cannot match, as it must start with a
// character outside the run.
/** Per rule, the classes of plain characters that a repeated group takes one at a time, written
 *  as the library writes them, escapes and all, so that they are found in its patterns. */
/* eslint-disable no-useless-escape, no-control-regex */
export const PLAIN_RUNS: Record<string, string[]> = {
  // A link's label, and its target between angle brackets or without.
  link: [/[^\[\]\\`]/.source, /[^\[\]\\]/.source, /[^\n<>\\]/.source, /[^ \t\n\x00-\x1f\\()]/.source],
  // A reference link's label and the name of its definition.
  reflink: [/[^\[\]\\`]/.source, /[^\[\]\\]/.source, /[^\[\]\\\n]/.source],
  nolink: [/[^\[\]\\\n]/.source],
  // A link skipped when emphasis is matched: its label and its target.
  blockSkip: [/[^\[\]`]/.source, /[^\\\(\)]/.source]
};
/* eslint-enable no-useless-escape, no-control-regex */

function withPlainRuns(re: RegExp, classes: string[]): RegExp {
  let source = re.source;
  for (const cls of classes) source = source.split(cls).join(`${cls}+(?!${cls})`);
  return source === re.source ? re : new RegExp(source, re.flags);
}

// A setext heading's underline comes before the first blank line (and any other line break than
// a newline); where none does, the rule's own pattern, which repeats a group once per character
// of the paragraph, need not be tried.
const SETEXT_REACH = /\n[ \t]*\n|[\r\u2028\u2029]|\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;

function guardedSetext(re: RegExp): RegExp {
  const exec = re.exec;
  re.exec = function (this: RegExp, text: string) {
    const first = SETEXT_REACH.exec(text);
    if (!first || !/[=-]/.test(first[0])) return null;
    return exec.call(this, text);
  };
  return re;
}

// A thematic break ("---", "* * *") is written in the library as a mark with the spaces after it,
// repeated three times or more. Inside a lookahead, where most rules have it (what ends a
// paragraph, a table or a quote), the web view's engine runs such a group about a hundred times
// slower than elsewhere: one table took 25 µs against node's 0.15. Written without the repeated
// group (the mark and its spaces twice, a third mark, then marks and spaces) it is the same set
// of texts, tried longest first as the library's is, so every rule matches what it matched.
const BREAK_GROUP = /\(\?:(-|_|\\\*)\[([^\]]*)\]\*\)\{3,\}/g;

/** The pattern with every repeated thematic-break group written out; any other as it is. */
export function withoutRepeatedBreaks(re: RegExp): RegExp {
  const source = re.source.replace(
    BREAK_GROUP,
    (_group, mark: string, spaces: string) => `${mark}[${spaces}]*${mark}[${spaces}]*${mark}[${mark}${spaces}]*`
  );
  return source === re.source ? re : new RegExp(source, re.flags);
}

// The inline text rule ends a run of text before a web address, and two of its conditions look
// back at the character before it. With a look-behind in it, the web view's engine runs the whole
// pattern in its slow interpreter, at every run of text. Each such condition is the same as one
// that takes that character and looks ahead: taken among the rule's other one-character endings
// (which end the run after that character, where the look-behind ended it before the address),
// or, for the run's very first character, the rule's first group, as alternatives of their own.
const WEB_SCHEME = /(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\//.source;
const AFTER_NON_LETTER = `(?<![a-zA-Z])${WEB_SCHEME}`;
const AFTER_SPACE_OR_MARK = /(?<![^\s*_~(])www\./.source;
const FIRST_GROUP = '|(`+|~+|[^`~])';

/** The text rule with its look-behinds taken out as above; any other pattern as it is. */
export function withoutLookbehinds(re: RegExp): RegExp {
  const src = re.source;
  const [nonLetter, spaceOrMark] = [`|${AFTER_NON_LETTER}`, `|${AFTER_SPACE_OR_MARK}`];
  if (!src.includes(nonLetter) || !src.includes(spaceOrMark) || !src.includes(FIRST_GROUP) || !src.endsWith('))))'))
    return re;
  const www = /www\./.source;
  const first =
    `|[^a-zA-Z\`~](?=${WEB_SCHEME})|[\\s*_(](?=${www})` + `|\`+(?=${WEB_SCHEME})|~+(?=${WEB_SCHEME}|${www})`;
  const taken = `|[^a-zA-Z](?=${WEB_SCHEME})|[\\s*_~(](?=${www})`;
  let out = src
    .replace(nonLetter, '')
    .replace(spaceOrMark, '')
    .replace(FIRST_GROUP, first + FIRST_GROUP);
  out = out.slice(0, -3) + taken + ')))';
  return out.includes('(?<') ? re : new RegExp(out, re.flags);
}

const rules = Lexer.rules as unknown as { block: Record<string, RuleTable>; inline: Record<string, RuleTable> };
// The rules are the library's own, shared by every copy of this module (tests load it afresh).
const PATCHED = Symbol.for('veltrix.markdown.rules');
const marks = rules.block.gfm as Record<symbol, boolean>;
if (!marks[PATCHED]) {
  marks[PATCHED] = true;
  for (const table of Object.values(rules.inline))
    if (table.text instanceof RegExp) table.text = withoutLookbehinds(table.text);
  for (const table of Object.values(rules.inline))
    for (const [name, classes] of Object.entries(PLAIN_RUNS))
      if (table[name] instanceof RegExp) table[name] = withPlainRuns(table[name], classes);
  for (const table of Object.values(rules.block))
    for (const [name, rule] of Object.entries(table))
      if (rule instanceof RegExp) table[name] = withoutRepeatedBreaks(rule);
  for (const set of [rules.block, rules.inline]) for (const table of Object.values(set)) anchorRules(table);
  for (const table of Object.values(rules.block))
    for (const name of ['lheading', 'lheadingAfterDef'])
      if (table[name] instanceof RegExp) table[name] = guardedSetext(table[name]);
  const other = (new Lexer({ gfm: true }) as unknown as { tokenizer: { rules: { other: RuleTable } } }).tokenizer.rules
    .other;
  // A list item ends at a thematic break, looked for on each of its lines.
  other.hrRegex = rewrittenBuilder(other.hrRegex as Builder, withoutRepeatedBreaks);
  anchorRules(other, OTHER_RULES_ON_THE_REST);
}

/** The renderer's options: GFM with kept line breaks, and code shown as text. */
export const MARKED_OPTIONS: MarkedExtension = {
  gfm: true,
  breaks: true,
  renderer: {
    code({ text, lang }) {
      const cls = lang ? ` class="language-${escapeHtml(lang)}"` : '';
      return `<pre><code${cls}>${escapeHtml(text)}</code></pre>\n`;
    },
    codespan({ text }) {
      return `<code>${escapeHtml(text)}</code>`;
    }
  }
};

const marked = new Marked(MARKED_OPTIONS);

// Data attributes could mark a link exempt from the click handling, and target/download would
// hand it to the web view; style sheets, style attributes, ids and the app's own utility classes
// would let a cloned repository restyle the window or cover it with a screen of its own. None of
// them belongs in rendered content: the only class kept is a code block's language. Nor do forms
// and their controls: a field that passes for the window's own could ask for a token and send it
// anywhere. Their text (a button's label, a textarea's content) stays, as text.
const PURIFY = {
  ALLOW_DATA_ATTR: false,
  FORBID_TAGS: ['style', 'link', 'form', 'button', 'select', 'option', 'optgroup', 'datalist', 'textarea'],
  FORBID_ATTR: ['target', 'download', 'style', 'id', 'name']
};

const LANGUAGE_CLASS = /^language-[^\s"'<>]+$/;
// An input stays only as the task list's checkbox is drawn: disabled, ticked or not.
const CHECKBOX_ATTRS = new Set(['type', 'checked', 'disabled']);

DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
  if (node.nodeName === 'INPUT') {
    if (!CHECKBOX_ATTRS.has(data.attrName)) data.keepAttr = false;
    // Their values mean nothing, and one the sanitiser refused (disabled="javascript:") would
    // take the attribute with it, leaving the box active.
    else data.attrValue = data.attrName === 'type' ? data.attrValue.toLowerCase() : '';
    return;
  }
  if (data.attrName !== 'class') return;
  const language =
    node.nodeName === 'CODE' ? data.attrValue.split(/\s+/).find((c) => LANGUAGE_CLASS.test(c)) : undefined;
  if (language) data.attrValue = language;
  else data.keepAttr = false;
});

// Judged on what is left of it, so no attribute the sanitiser took can leave an active control.
DOMPurify.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName !== 'INPUT') return;
  const el = node as Element;
  if (el.getAttribute('type')?.toLowerCase() !== 'checkbox' || !el.hasAttribute('disabled')) el.remove();
});

export function sanitize(html: string): string {
  return DOMPurify.sanitize(html, PURIFY) as string;
}

/** Renders a whole text at once; throws when the text is too deep for the renderer. */
export function renderMarkdown(text: string): string {
  const source = withoutByteOrderMark(text);
  checkNesting(source);
  return sanitize(parseMarkdown(source));
}

// Editors on some systems start a file with a byte-order mark; left in, it hides the first
// line's heading or list from the renderer.
function withoutByteOrderMark(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

function parseMarkdown(text: string): string {
  return marked.parse(text, { async: false }) as string;
}

export function renderInline(text: string): string {
  if (text.length > MAX_BLOCK_CHARS) throw new RangeError('text too large');
  return sanitize(marked.parseInline(text, { async: false }) as string);
}

/** Texts longer than this are not formatted at all. */
export const MAX_DOCUMENT_CHARS = 4 * 1024 * 1024;
/** A single top-level block longer than this (a list of thousands of items without a break)
 *  would hold the page for too long in one piece. */
export const MAX_BLOCK_CHARS = 64 * 1024;
/** Containers (quotes, list items) opened on one line beyond this are more than the renderer's
 *  recursion can take. */
export const MAX_LINE_NESTING = 100;

const REFERENCE_DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
// Lines of raw HTML blocks, and the tags they open and close (elements without content aside).
const HTML_LINE = /^[ \t>]*<\/?[a-zA-Z]/;
const HTML_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)[^<>]*?(\/?)>/g;
const VOID_ELEMENTS = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr'
]);

function htmlDepthChange(line: string): number {
  if (!HTML_LINE.test(line)) return 0;
  let change = 0;
  for (const [, close, name, selfClosing] of line.matchAll(HTML_TAG)) {
    if (selfClosing || VOID_ELEMENTS.has(name.toLowerCase())) continue;
    change += close ? -1 : 1;
  }
  return change;
}
const LIST_MARKER = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const INDENT_OR_QUOTE = /^[ \t>]/;
const BLANK_LINE = /^[ \t]*$/;
const FENCE = /^[ \t>]*(`{3,}|~{3,})/;
const NESTING_PREFIX = /^(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t])))+/;

function tooDeep(line: string): boolean {
  // Each container takes a character at least.
  if (line.length <= MAX_LINE_NESTING) return false;
  const prefix = NESTING_PREFIX.exec(line)?.[0] ?? '';
  return prefix.replace(/[^>*+\-.)]/g, '').length > MAX_LINE_NESTING;
}

/** Throws a RangeError when a line of the text opens more containers than `MAX_LINE_NESTING`.
 *  Past that the renderer may run out of stack, or may not: how deep it gets depends on the
 *  engine's state, and what it makes of such a text the page takes seconds to lay out. */
function checkNesting(text: string): void {
  for (const line of text.split(/\r\n?|\n/)) if (tooDeep(line)) throw new RangeError('document too deep');
}

// Raw HTML whose block runs past blank lines, with the text that ends it.
const RAW_OPENERS: [RegExp, RegExp][] = [
  [/^[ \t>]*<!--/, /-->/],
  [/^[ \t>]*<(script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(script|pre|style|textarea)>/i],
  [/^[ \t>]*<\?/, /\?>/],
  [/^[ \t>]*<!\[CDATA\[/, /\]\]>/],
  [/^[ \t>]*<![A-Za-z]/, />/]
];

/**
 * Cuts a document into top-level pieces that render, one by one, to the same HTML as the whole:
 * each cut is after a blank line, before a line that starts at the margin with neither a quote
 * nor a list marker, outside fences and raw HTML blocks, and where every element that lines of
 * raw HTML opened is closed again. Such a line ends every open block, so no block spans a cut,
 * and each piece's HTML stands on its own. A document with reference definitions stays whole (a
 * link may use a definition of another piece). Throws a RangeError when the document is too large
 * or too deep.
 */
export function splitBlocks(text: string): string[] {
  return [...blockPieces(text)];
}

/** The pieces of `splitBlocks` one by one, each as soon as its end is found: cutting a long
 *  document whole would hold the page by itself. Throws when it comes to a piece too large or a
 *  line too deep (or at once, for a document too large). */
export function* blockPieces(text: string): Generator<string, void, undefined> {
  if (text.length > MAX_DOCUMENT_CHARS) throw new RangeError('document too large');
  const src = text.replace(/\r\n?/g, '\n');
  const lines = src.split('\n');
  const splittable = !REFERENCE_DEFINITION.test(src);
  let fence: string | null = null;
  let rawEnd: RegExp | null = null;
  let offset = 0;
  let blank = false;
  let htmlDepth = 0;
  let from = 0;
  const piece = (to: number) => {
    const p = src.slice(from, to);
    if (p.length > MAX_BLOCK_CHARS) throw new RangeError('block too large');
    from = to;
    return p;
  };
  for (const line of lines) {
    if (tooDeep(line)) throw new RangeError('document too deep');
    const startsBlock = line !== '' && !INDENT_OR_QUOTE.test(line) && !LIST_MARKER.test(line);
    if (splittable && blank && !fence && !rawEnd && htmlDepth <= 0 && startsBlock && offset > 0) yield piece(offset);
    // Most lines hold neither a fence nor a tag: the patterns for those are not tried on them
    // (each costs the web view's engine more than the line's other tests together).
    const mayFence = line.includes('```') || line.includes('~~~');
    const mayTag = line.includes('<');
    if (fence) {
      const close = mayFence ? FENCE.exec(line)?.[1] : undefined;
      if (close && close[0] === fence[0] && close.length >= fence.length && /^[ \t>]*[`~]+[ \t]*$/.test(line))
        fence = null;
    } else if (rawEnd) {
      if (rawEnd.test(line)) rawEnd = null;
    } else {
      if (mayTag) htmlDepth += htmlDepthChange(line);
      fence = mayFence ? (FENCE.exec(line)?.[1] ?? null) : null;
      if (!fence && mayTag) {
        for (const [open, end] of RAW_OPENERS) {
          const at = open.exec(line);
          if (at && !end.test(line.slice(at.index + at[0].length))) rawEnd = end;
        }
      }
    }
    blank = BLANK_LINE.test(line);
    offset += line.length + 1;
  }
  yield piece(src.length);
}

/** Pieces of about this size are rendered together before the page gets its turn again. */
const SLICE_CHARS = 4 * 1024;
/** Time after which a slice ends and the page gets its turn. */
const SLICE_MS = 30;

// The page's turn: the next frame, drawn before the next slice starts. A timer alone would not
// do: the web view runs several timers in a row before it draws again.
function nextFrame(): Promise<void> {
  return new Promise((resolve) =>
    typeof requestAnimationFrame === 'function'
      ? requestAnimationFrame(() => setTimeout(resolve, 0))
      : setTimeout(resolve, 0)
  );
}

/**
 * A slice of a long document, rendered. Its HTML passes the sanitiser when it is first asked
 * for: only the slices attached near the view ever are, and the sanitiser's parse and walk of
 * the HTML costs as much as the rendering itself.
 */
export class RenderedSlice {
  #unsanitised: string | null;
  #html = '';

  constructor(
    unsanitised: string,
    /** The text it came from. */
    private readonly source: string
  ) {
    this.#unsanitised = unsanitised;
  }

  /** The length of the text it came from. */
  get chars(): number {
    return this.source.length;
  }

  html(): string {
    if (this.#unsanitised !== null) {
      try {
        this.#html = sanitize(this.#unsanitised);
      } catch {
        // What the sanitiser cannot take is shown as its text.
        this.#html = `<pre>${escapeHtml(this.source)}</pre>`;
      }
      this.#unsanitised = null;
    }
    return this.#html;
  }
}

/**
 * Renders a document in slices that each hold the page for a short moment only, handing each
 * slice to `onSlice` as it is ready. Resolves to the slices, or to null when `cancelled` became
 * true meanwhile; rejects when the document is too large or too deep for the renderer.
 */
export async function renderDocument(
  text: string,
  cancelled: () => boolean = () => false,
  yieldToPage: () => Promise<void> = nextFrame,
  sliceMs = SLICE_MS,
  onSlice: (slice: RenderedSlice) => void = () => {}
): Promise<RenderedSlice[] | null> {
  const pieces = blockPieces(withoutByteOrderMark(text));
  let next = pieces.next();
  const slices: RenderedSlice[] = [];
  while (!next.done) {
    const started = performance.now();
    do {
      let source = next.value;
      next = pieces.next();
      while (!next.done && source.length + next.value.length <= SLICE_CHARS) {
        source += next.value;
        next = pieces.next();
      }
      const slice = new RenderedSlice(parseMarkdown(source), source);
      slices.push(slice);
      onSlice(slice);
    } while (!next.done && performance.now() - started < sliceMs);
    if (!next.done) {
      await yieldToPage();
      if (cancelled()) return null;
    }
  }
  return slices;
}
