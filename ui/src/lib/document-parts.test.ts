import { afterEach, describe, expect, it } from 'vitest';
import {
  DocumentParts,
  FRAME_CHARS,
  PENDING_ATTR,
  estimatedHeight,
  partsForFrame,
  type ObserverFactory
} from './document-parts';

// An observer the test drives: it reports what the test says is near the view.
function fakeObserver() {
  const observed = new Set<Element>();
  let report: IntersectionObserverCallback = () => {};
  let disconnected = false;
  const factory: ObserverFactory = (callback) => {
    report = callback;
    return {
      observe: (el) => void observed.add(el),
      unobserve: (el) => void observed.delete(el),
      disconnect: () => {
        disconnected = true;
        observed.clear();
      }
    };
  };
  const view = { top: 0, bottom: 1000 } as DOMRectReadOnly;
  return {
    factory,
    observed,
    get disconnected() {
      return disconnected;
    },
    /** Reports each element as near the view (at `top`) or not (null). */
    report(changes: [Element, number | null][]) {
      report(
        changes.map(([target, top]) => ({
          target,
          isIntersecting: top !== null,
          rootBounds: view,
          boundingClientRect: { top: top ?? 5000, bottom: (top ?? 5000) + 100 } as DOMRectReadOnly
        })) as IntersectionObserverEntry[],
        {} as IntersectionObserver
      );
    }
  };
}

function setUp(observer: ObserverFactory | null = fakeObserver().factory) {
  const block = document.body.appendChild(document.createElement('div'));
  const frames: (() => void)[] = [];
  const parts = new DocumentParts(block, { observer, frame: (cb) => void frames.push(cb), scroller: null });
  const runFrames = () => {
    while (frames.length) frames.shift()!();
  };
  return { block, parts, frames, runFrames };
}

const html = (i: number) => `<h2>Part ${i}</h2>\n<p>Text of part ${i}.</p>\n`;
// A part whose HTML is made when first asked for, as a rendered slice's is; `made` lists them.
const made: number[] = [];
const part = (i: number, chars: number) => ({
  chars,
  html: () => {
    made.push(i);
    return html(i);
  }
});
const holders = (block: HTMLElement) => [...block.querySelectorAll(`[${PENDING_ATTR}]`)];

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the parts attached in one frame', () => {
  it.each([
    [
      'the nearest first, then in document order',
      [
        [3, 100, 0],
        [1, 100, 200],
        [2, 100, 0]
      ],
      1000,
      [2, 3, 1]
    ],
    [
      'as many as fit in the budget',
      [
        [1, 600, 0],
        [2, 600, 0],
        [3, 600, 0]
      ],
      1000,
      [1]
    ],
    [
      'one even when it alone is over the budget',
      [
        [4, 5000, 10],
        [5, 10, 20]
      ],
      1000,
      [4]
    ],
    ['none when none is near', [], 1000, []]
  ])('%s', (_name, near, budget, want) => {
    const entries = (near as number[][]).map(([index, chars, distance]) => ({ index, chars, distance }));
    expect(partsForFrame(entries, budget as number)).toEqual(want);
  });

  it('holds a part at the height its share of text took', () => {
    expect(estimatedHeight(2000, 500, 1000)).toBe(1000);
    expect(estimatedHeight(1, 500, 100000)).toBe(1);
    expect(estimatedHeight(2000, 0, 0)).toBe(0);
  });
});

describe('a document attached near the view only', () => {
  it('attaches the first part at once and holds the others until they come near the view', () => {
    const observer = fakeObserver();
    const { block, parts, frames, runFrames } = setUp(observer.factory);
    made.length = 0;
    for (let i = 0; i < 5; i++) parts.add(part(i, FRAME_CHARS / 2));
    expect(block.querySelector('h2')?.textContent).toBe('Part 0');
    // A held part's HTML is not made until it is attached.
    expect(made).toEqual([0]);
    expect(holders(block)).toHaveLength(4);
    expect(parts.pending).toBe(4);
    expect(observer.observed.size).toBe(4);
    expect(holders(block).every((h) => h.getAttribute('aria-hidden') === 'true' && h.textContent === '')).toBe(true);

    // Three near the view: the two nearest in the first frame (the budget's worth), the third in
    // the next; the one that left the margin meanwhile stays held.
    const [, h2, h3, h4] = holders(block);
    observer.report([
      [h3, 1200],
      [h2, 800],
      [h4, 1900]
    ]);
    frames.shift()!();
    expect([...block.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(['Part 0', 'Part 2', 'Part 3']);
    expect(made).toEqual([0, 2, 3]);
    expect(parts.pending).toBe(2);
    expect(observer.observed.has(h2) || observer.observed.has(h3)).toBe(false);
    observer.report([[h4, null]]);
    runFrames();
    expect(parts.pending).toBe(2);
    expect(holders(block)[1]).toBe(h4);

    // Every part attached: exactly the document's HTML, in its order.
    observer.report(holders(block).map((h) => [h, 0] as [Element, number]));
    runFrames();
    expect(block.innerHTML).toBe([0, 1, 2, 3, 4].map(html).join(''));
    expect(observer.observed.size).toBe(0);
  });

  it('attaches a part in frames to come when more are near than a frame takes', () => {
    const observer = fakeObserver();
    const { block, parts, frames, runFrames } = setUp(observer.factory);
    for (let i = 0; i < 4; i++) parts.add(part(i, FRAME_CHARS));
    observer.report(holders(block).map((h, i) => [h, i * 100] as [Element, number]));
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(parts.pending).toBe(2);
    expect(frames).toHaveLength(1);
    runFrames();
    expect(parts.pending).toBe(0);
    expect(block.innerHTML).toBe([0, 1, 2, 3].map(html).join(''));
  });

  it('attaches every part as it comes where the view cannot be observed', () => {
    const { block, parts } = setUp(null);
    for (let i = 0; i < 3; i++) parts.add(part(i, 100));
    expect(parts.pending).toBe(0);
    expect(block.innerHTML).toBe([0, 1, 2].map(html).join(''));
  });

  it('copies the held parts a selection spans', () => {
    const { block, parts } = setUp();
    for (let i = 0; i < 4; i++) parts.add(part(i, 100));
    block.append(document.createElement('p'));
    // A copy of a selection elsewhere leaves every part held.
    const elsewhere = document.body.appendChild(document.createElement('p'));
    elsewhere.textContent = 'other text';
    document.getSelection()!.selectAllChildren(elsewhere);
    document.dispatchEvent(new Event('copy'));
    expect(parts.pending).toBe(3);
    const range = document.createRange();
    range.setStart(block.querySelector('p')!.firstChild!, 2);
    range.setEnd(holders(block)[1], 0);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    block.dispatchEvent(new Event('copy', { bubbles: true }));
    // The held parts the selection reaches are attached before the copy is made; the last one
    // lies beyond it.
    expect([...block.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(['Part 0', 'Part 1', 'Part 2']);
    expect(parts.pending).toBe(1);
    expect(document.getSelection()!.toString()).toContain('Text of part 2.');
  });

  it('does nothing more once destroyed', () => {
    const observer = fakeObserver();
    const { block, parts, runFrames } = setUp(observer.factory);
    parts.add(part(0, 100));
    parts.add(part(1, 100));
    const [h1] = holders(block);
    observer.report([[h1, 0]]);
    parts.destroy();
    runFrames();
    parts.add(part(2, 100));
    expect(observer.disconnected).toBe(true);
    expect(parts.pending).toBe(1);
    expect(block.querySelectorAll('h2')).toHaveLength(1);
  });
});
