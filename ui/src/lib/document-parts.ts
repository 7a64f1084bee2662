// A long rendered document goes into its block part by part, and only the parts near the view
// are attached: the web view lays out, styles and draws every attached element again and again
// as more arrive, so a document attached whole holds the page for seconds. A part not yet
// attached holds its place with an empty block of its estimated height, and is attached when the
// view comes within a view's height of it. Once attached, a part stays: what was read remains
// selectable and found where it was. When every part is attached, the block holds exactly the
// HTML of the whole document.

/** Source text of parts attached in one frame at most (one part more when a single part is
 *  larger): each frame that attaches content costs the web view its layout and drawing. */
export const FRAME_CHARS = 8 * 1024;

/** The part of the page within which placeholders are attached: the view and one view's height
 *  above and below it. */
export const NEAR_MARGIN = '100% 0px';

export const PENDING_ATTR = 'data-markdown-pending';

type Observer = Pick<IntersectionObserver, 'observe' | 'unobserve' | 'disconnect'>;
export type ObserverFactory = (callback: IntersectionObserverCallback, options: IntersectionObserverInit) => Observer;

export interface PartsOptions {
  /** Reports placeholders near the view; without one (no IntersectionObserver) parts are
   *  attached as they come. */
  observer?: ObserverFactory | null;
  /** Runs a callback before the next frame. */
  frame?: (callback: () => void) => void;
  /** The element that scrolls the document; by default its nearest scrolling ancestor. */
  scroller?: HTMLElement | null;
}

/** A part of a document as it comes: the length of its source, and its HTML, asked for when the
 *  part is attached (it may be made then). */
export interface DocumentPart {
  readonly chars: number;
  html(): string;
}

interface Part {
  content: DocumentPart;
  /** The placeholder while the part is not attached. */
  holder: HTMLElement | null;
  /** How far from the view the placeholder was when last reported (px), and whether it started
   *  above it. */
  distance: number;
  above: boolean;
}

/**
 * The parts to attach in one frame: of those near the view, the nearest first (then in document
 * order), as many as fit in `budget` characters of source, and at least one.
 */
export function partsForFrame(
  near: { index: number; chars: number; distance: number }[],
  budget = FRAME_CHARS
): number[] {
  const order = [...near].sort((a, b) => a.distance - b.distance || a.index - b.index);
  const picked: number[] = [];
  let chars = 0;
  for (const p of order) {
    if (picked.length > 0 && chars + p.chars > budget) break;
    picked.push(p.index);
    chars += p.chars;
  }
  return picked;
}

/** The height to hold for a part of `chars` characters, from the height that `measuredChars`
 *  characters of the same document took (px). */
export function estimatedHeight(chars: number, measuredPx: number, measuredChars: number): number {
  return measuredChars > 0 ? Math.max(1, Math.round((chars * measuredPx) / measuredChars)) : 0;
}

function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

function defaultObserver(): ObserverFactory | null {
  return typeof IntersectionObserver === 'undefined' ? null : (cb, options) => new IntersectionObserver(cb, options);
}

export class DocumentParts {
  private readonly parts: Part[] = [];
  private readonly byHolder = new Map<Element, number>();
  private readonly near = new Set<number>();
  private readonly observer: Observer | null;
  private readonly frame: (callback: () => void) => void;
  private readonly scroller: HTMLElement | null;
  private framePending = false;
  private destroyed = false;
  // The attached parts at the start of the document, their characters and the height they took.
  private prefixParts = 0;
  private prefixChars = 0;
  private prefixPx = 0;
  private measuredParts = 0;

  constructor(
    private readonly block: HTMLElement,
    options: PartsOptions = {}
  ) {
    this.frame = options.frame ?? ((cb) => requestAnimationFrame(cb));
    this.scroller = options.scroller !== undefined ? options.scroller : scrollingAncestor(block);
    const factory = options.observer !== undefined ? options.observer : defaultObserver();
    this.observer = factory
      ? factory((entries) => this.onIntersection(entries), { root: this.scroller, rootMargin: NEAR_MARGIN })
      : null;
    // Wherever the selection starts, the copy event is the document's.
    document.addEventListener('copy', this.onCopy, true);
  }

  /** Parts not attached yet. */
  get pending(): number {
    return this.byHolder.size;
  }

  /** Appends the next part of the document: attached at once when it is the first or there is
   *  nothing to observe the view with, else as a placeholder. */
  add(content: DocumentPart): void {
    if (this.destroyed) return;
    const index = this.parts.length;
    const chars = content.chars;
    const part: Part = { content, holder: null, distance: Infinity, above: false };
    this.parts.push(part);
    if (!this.observer || index === 0) {
      this.block.insertAdjacentHTML('beforeend', content.html());
      if (this.prefixParts === index) {
        this.prefixParts++;
        this.prefixChars += chars;
      }
      return;
    }
    const holder = document.createElement('div');
    holder.setAttribute(PENDING_ATTR, '');
    holder.setAttribute('aria-hidden', 'true');
    holder.style.height = `${estimatedHeight(chars, ...this.measure())}px`;
    part.holder = holder;
    this.byHolder.set(holder, index);
    this.block.append(holder);
    this.observer.observe(holder);
  }

  destroy(): void {
    this.destroyed = true;
    this.observer?.disconnect();
    document.removeEventListener('copy', this.onCopy, true);
  }

  // The height per character of the attached start of the document, measured again only when
  // it has grown.
  private measure(): [number, number] {
    if (this.measuredParts !== this.prefixParts) {
      const first = this.parts[this.prefixParts]?.holder;
      const end = first ? first.getBoundingClientRect().top : this.block.getBoundingClientRect().bottom;
      const px = end - this.block.getBoundingClientRect().top;
      if (px > 0) {
        this.prefixPx = px;
        this.measuredParts = this.prefixParts;
      }
    }
    return [this.prefixPx, this.prefixChars];
  }

  private onIntersection(entries: IntersectionObserverEntry[]): void {
    for (const e of entries) {
      const index = this.byHolder.get(e.target);
      if (index === undefined) continue;
      if (e.isIntersecting) {
        const view = e.rootBounds;
        const box = e.boundingClientRect;
        this.parts[index].distance = view ? Math.max(0, box.top - view.bottom, view.top - box.bottom) : 0;
        this.parts[index].above = view ? box.top < view.top : false;
        this.near.add(index);
      } else this.near.delete(index);
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.framePending || this.near.size === 0 || this.destroyed) return;
    this.framePending = true;
    this.frame(() => {
      this.framePending = false;
      if (this.destroyed) return;
      const near = [...this.near].map((index) => ({
        index,
        chars: this.parts[index].content.chars,
        distance: this.parts[index].distance
      }));
      for (const index of partsForFrame(near)) this.attach(index);
      // The observer reports again what the attached parts moved into or out of the margin.
      this.schedule();
    });
  }

  private attach(index: number): void {
    const part = this.parts[index];
    const holder = part.holder;
    if (!holder) return;
    this.observer?.unobserve(holder);
    this.byHolder.delete(holder);
    this.near.delete(index);
    part.holder = null;
    // A part that starts above the view and turns out taller or shorter than held would move
    // what follows it in view: the view is scrolled by the difference.
    const scroller = part.above ? this.scroller : null;
    const view = scroller?.getBoundingClientRect();
    const held = view ? holder.getBoundingClientRect() : null;
    holder.insertAdjacentHTML('beforebegin', part.content.html());
    if (scroller && view && held && held.top < view.top) {
      const taken = holder.getBoundingClientRect().top - held.top;
      scroller.scrollTop += taken - held.height;
    }
    holder.remove();
    while (this.prefixParts < this.parts.length && !this.parts[this.prefixParts].holder) {
      this.prefixChars += this.parts[this.prefixParts].content.chars;
      this.prefixParts++;
    }
  }

  // Copying a selection that spans placeholders copies the parts they hold.
  private readonly onCopy = (): void => {
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    for (let r = 0; r < selection.rangeCount; r++) {
      const range = selection.getRangeAt(r);
      for (const [holder, index] of [...this.byHolder]) if (range.intersectsNode(holder)) this.attach(index);
    }
  };
}
