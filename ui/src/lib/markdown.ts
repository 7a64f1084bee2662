// The one configured Markdown renderer. Everything it produces passes the sanitiser before it
// reaches the page: documents hold file content the user did not necessarily write.
import DOMPurify from 'dompurify';
import { escapeHtml } from './html';
import { checkNesting, documentSlices, parseInline, parseMarkdown, withoutByteOrderMark } from './markdown-html';
import type { DocumentReply, DocumentRequest } from './markdown.worker';
import DocumentWorker from './markdown.worker?worker';

export * from './markdown-html';

// Data attributes could mark a link exempt from the click handling, and target/download would
// hand it to the web view; style sheets, style attributes, ids and the app's own utility classes
// would let a cloned repository restyle the window or cover it with a screen of its own. None of
// them belongs in rendered content: the only class kept is a code block's language.
const PURIFY = {
  ALLOW_DATA_ATTR: false,
  FORBID_TAGS: ['style', 'link'],
  FORBID_ATTR: ['target', 'download', 'style', 'id', 'name']
};

const LANGUAGE_CLASS = /^language-[^\s"'<>]+$/;

DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
  if (data.attrName !== 'class') return;
  const language =
    node.nodeName === 'CODE' ? data.attrValue.split(/\s+/).find((c) => LANGUAGE_CLASS.test(c)) : undefined;
  if (language) data.attrValue = language;
  else data.keepAttr = false;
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

export function renderInline(text: string): string {
  return sanitize(parseInline(text));
}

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
    /** The length of the text it came from. */
    readonly chars: number,
    private readonly source: string
  ) {
    this.#unsanitised = unsanitised;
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

// The workers that render long documents; null where there are none (or one failed), and they
// are rendered on the page's thread.
type Pending = { reply: (r: DocumentReply) => void; workersFailed: () => void };
let documentWorkers: Worker[] | null | undefined;
const pending = new Map<number, Pending>();
let lastRequest = 0;

/** Workers that share a document: two where the machine has a core to spare for each. */
function workerCount(): number {
  return typeof navigator !== 'undefined' && (navigator.hardwareConcurrency ?? 1) >= 3 ? 2 : 1;
}

function theWorkers(): Worker[] | null {
  if (documentWorkers !== undefined) return documentWorkers;
  const failed = (why: string) => {
    console.error('the Markdown workers failed:', why);
    for (const w of documentWorkers ?? []) w.terminate();
    documentWorkers = null;
    const waiting = [...pending.values()];
    pending.clear();
    for (const p of waiting) p.workersFailed();
  };
  try {
    documentWorkers =
      typeof Worker === 'function' ? Array.from({ length: workerCount() }, () => new DocumentWorker()) : null;
  } catch (e) {
    documentWorkers = null;
    failed(String(e));
  }
  for (const w of documentWorkers ?? []) {
    w.addEventListener('message', (e: MessageEvent<DocumentReply>) => pending.get(e.data.id)?.reply(e.data));
    w.addEventListener('error', (e) => failed(e.message));
  }
  return documentWorkers;
}

/**
 * Renders a document in slices that each hold the page for a short moment only, handing each
 * slice to `onSlice` in document order as it is ready. The page's thread renders the first
 * `sliceMs` worth (its compiler is warm from every text the page shows; the workers' only from
 * long documents), the workers the rest where there are any; else the page's thread renders it
 * all, with the page's turn (`yieldToPage`) after each `sliceMs`. Resolves to the slices, or to
 * null when `cancelled` became true meanwhile; rejects when the document is too large or too deep
 * for the renderer.
 */
export async function renderDocument(
  text: string,
  cancelled: () => boolean = () => false,
  yieldToPage: () => Promise<void> = nextFrame,
  sliceMs = SLICE_MS,
  onSlice: (slice: RenderedSlice) => void = () => {}
): Promise<RenderedSlice[] | null> {
  if (!theWorkers()) return renderHere(text, cancelled, yieldToPage, sliceMs, onSlice);
  // Cut as the workers and `renderHere` cut: what is left after a slice cuts the same way.
  const source = withoutByteOrderMark(text).replace(/\r\n?/g, '\n');
  const first: RenderedSlice[] = [];
  let handed = 0;
  const started = performance.now();
  for (const piece of documentSlices(source)) {
    const slice = new RenderedSlice(parseMarkdown(piece), piece.length, piece);
    first.push(slice);
    onSlice(slice);
    handed += piece.length;
    if (performance.now() - started >= sliceMs) break;
  }
  if (handed === source.length) return first;
  const workers = theWorkers();
  const rest = source.slice(handed);
  const more = workers
    ? await renderInWorkers(workers, rest, cancelled, yieldToPage, sliceMs, onSlice)
    : await renderHere(rest, cancelled, yieldToPage, sliceMs, onSlice);
  return more && [...first, ...more];
}

function renderInWorkers(
  workers: Worker[],
  text: string,
  cancelled: () => boolean,
  yieldToPage: () => Promise<void>,
  sliceMs: number,
  onSlice: (slice: RenderedSlice) => void
): Promise<RenderedSlice[] | null> {
  return new Promise((resolve, reject) => {
    const id = ++lastRequest;
    const slices: RenderedSlice[] = [];
    // Slices that came before one they follow; the count once a worker has cut the whole text.
    const early = new Map<number, RenderedSlice>();
    let total = -1;
    let settled = false;
    const settle = (end: () => void) => {
      settled = true;
      pending.delete(id);
      end();
    };
    pending.set(id, {
      reply: (r) => {
        if (settled) return;
        if (cancelled()) {
          for (const w of workers) w.postMessage({ cancel: id } satisfies DocumentRequest);
          return settle(() => resolve(null));
        }
        if ('html' in r) early.set(r.index, new RenderedSlice(r.html, r.source.length, r.source));
        else if ('done' in r) total = r.slices;
        else return settle(() => reject(r.range ? new RangeError(r.error) : new Error(r.error)));
        for (let next = early.get(slices.length); next; next = early.get(slices.length)) {
          early.delete(slices.length);
          slices.push(next);
          onSlice(next);
        }
        if (slices.length === total) settle(() => resolve(slices));
      },
      // What the page has already been handed stays; the rest is rendered here.
      workersFailed: () => {
        if (settled) return;
        settled = true;
        const handed = slices.reduce((n, s) => n + s.chars, 0);
        renderHere(text.slice(handed), cancelled, yieldToPage, sliceMs, onSlice).then(
          (more) => resolve(more && [...slices, ...more]),
          reject
        );
      }
    });
    workers.forEach((w, share) => w.postMessage({ id, text, share, of: workers.length } satisfies DocumentRequest));
  });
}

async function renderHere(
  text: string,
  cancelled: () => boolean,
  yieldToPage: () => Promise<void>,
  sliceMs: number,
  onSlice: (slice: RenderedSlice) => void
): Promise<RenderedSlice[] | null> {
  const sources = documentSlices(text);
  let next = sources.next();
  const slices: RenderedSlice[] = [];
  while (!next.done) {
    const started = performance.now();
    do {
      const source = next.value;
      next = sources.next();
      const slice = new RenderedSlice(parseMarkdown(source), source.length, source);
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
