import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { documentSlices, parseMarkdown, renderMarkdown } from './markdown';
import { handleRequest, type DocumentReply, type DocumentRequest } from './markdown.worker';
import { roadmap } from './testing/markdown-fixtures';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the document worker', () => {
  it('renders its share of the slices, and tells how many there are', async () => {
    const text = roadmap(40 * 1024);
    const slices = [...documentSlices(text)];
    expect(slices.length).toBeGreaterThan(5);
    const replies: DocumentReply[][] = [[], []];
    for (const share of [0, 1]) await handleRequest({ id: 7, text, share, of: 2 }, (r) => replies[share].push(r));
    for (const share of [0, 1]) {
      const rendered = replies[share].filter((r) => 'html' in r);
      expect(rendered.map((r) => r.index)).toEqual(slices.map((_, i) => i).filter((i) => i % 2 === share));
      for (const r of rendered) {
        expect(r.source).toBe(slices[r.index]);
        expect(r.html).toBe(parseMarkdown(slices[r.index]));
      }
      expect(replies[share].at(-1)).toEqual({ id: 7, done: true, slices: slices.length });
    }
  });

  it.each([
    ['quotes 10,000 deep', '>'.repeat(10000) + ' deep'],
    ['a text over the size limit', 'para\n\n'.repeat(1024 * 1024)]
  ])('answers %s with the renderer’s error', async (_name, text) => {
    const replies: DocumentReply[] = [];
    await handleRequest({ id: 1, text, share: 0, of: 1 }, (r) => replies.push(r));
    expect(replies.at(-1)).toMatchObject({ id: 1, range: true });
  });

  it('stops a cancelled document at its next turn', async () => {
    const replies: DocumentReply[] = [];
    const done = handleRequest({ id: 3, text: roadmap(2 * 1024 * 1024), share: 0, of: 1 }, (r) => replies.push(r));
    await handleRequest({ cancel: 3 }, () => {});
    await done;
    expect(replies.length).toBeGreaterThan(0);
    expect(replies.some((r) => 'done' in r || 'error' in r)).toBe(false);
    expect(replies.length).toBeLessThan([...documentSlices(roadmap(2 * 1024 * 1024))].length);
  });
});

// Workers as the page has them, run in this thread: each answers after `delay` ms per reply, so
// that the first worker's slices come after the second's.
class FakeWorker extends EventTarget {
  static made: FakeWorker[] = [];
  requests: DocumentRequest[] = [];
  delay: number;
  constructor() {
    super();
    this.delay = FakeWorker.made.length === 0 ? 3 : 0;
    FakeWorker.made.push(this);
  }
  postMessage(request: DocumentRequest) {
    this.requests.push(request);
    void handleRequest(request, (reply) =>
      setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data: reply })), this.delay)
    );
  }
  terminate() {}
}

describe('documents rendered in the workers', () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.resetModules();
    vi.stubGlobal('Worker', FakeWorker);
    Object.defineProperty(navigator, 'hardwareConcurrency', { value: 4, configurable: true });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (navigator as { hardwareConcurrency?: number }).hardwareConcurrency;
  });

  it('renders a first turn’s worth on the page’s thread and hands the rest on in order, shared between two workers', async () => {
    const md = await import('./markdown');
    const text = roadmap(40 * 1024);
    const pieces = [...documentSlices(text)];
    const handed: number[] = [];
    // No time for a turn: one slice here, the rest in the workers.
    const slices = await md.renderDocument(text, undefined, undefined, 0, (s) => handed.push(s.chars));
    expect(FakeWorker.made).toHaveLength(2);
    const rest = text.slice(pieces[0].length);
    expect(FakeWorker.made.map((w) => w.requests)).toEqual([
      [{ id: 1, text: rest, share: 0, of: 2 }],
      [{ id: 1, text: rest, share: 1, of: 2 }]
    ]);
    expect(handed).toEqual(pieces.map((s) => s.length));
    expect(slices!.map((s) => s.html()).join('')).toBe(renderMarkdown(text));

    // A document done within the first turn asks no worker.
    const whole = await md.renderDocument(text, undefined, undefined, Infinity);
    expect(whole!.map((s) => s.html()).join('')).toBe(renderMarkdown(text));
    expect(FakeWorker.made.map((w) => w.requests.length)).toEqual([1, 1]);
  });

  it('renders the rest on the page’s thread when a worker fails, and later documents there too', async () => {
    const md = await import('./markdown');
    const text = roadmap(40 * 1024);
    let handed = 0;
    const slices = md.renderDocument(
      text,
      undefined,
      async () => {},
      0,
      () => {
        // After the first slice from the workers (the page's thread made the one before) the
        // first worker fails.
        if (++handed === 2) FakeWorker.made[0].dispatchEvent(new ErrorEvent('error', { message: 'gone' }));
      }
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect((await slices)!.map((s) => s.html()).join('')).toBe(renderMarkdown(text));
    expect(handed).toBe([...documentSlices(text)].length);
    const later = await md.renderDocument(text + '\n\nmore\n');
    expect(later!.map((s) => s.html()).join('')).toBe(renderMarkdown(text + '\n\nmore\n'));
    expect(FakeWorker.made.map((w) => w.requests.length)).toEqual([1, 1]);
  });

  it('rejects a document too deep, and stops a cancelled one in every worker', async () => {
    const md = await import('./markdown');
    await expect(md.renderDocument('>'.repeat(10000) + ' deep')).rejects.toThrow(RangeError);
    let cancel = false;
    const out = md.renderDocument(
      roadmap(400 * 1024),
      () => cancel,
      undefined,
      undefined,
      () => void (cancel = true)
    );
    expect(await out).toBeNull();
    await sleep(50);
    for (const w of FakeWorker.made) {
      const [asked, cancelled] = w.requests.slice(-2) as [{ id: number }, { cancel: number }];
      expect(cancelled).toEqual({ cancel: asked.id });
    }
  });
});
