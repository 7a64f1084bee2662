// Renders long documents off the page's thread, slice by slice, each posted as soon as it is
// made: the page only sanitises and attaches the slices it shows. Several workers share a
// document: each cuts the whole of it (cutting costs a small part of rendering) and renders every
// n-th slice. A cancelled document stops at the worker's next turn.
import { documentSlices, parseMarkdown } from './markdown-html';

/** Renders the slices `share`, `share + of`, `share + 2 * of`... of the text. */
export type DocumentRequest = { id: number; text: string; share: number; of: number } | { cancel: number };
export type DocumentReply =
  | { id: number; index: number; html: string; source: string }
  | { id: number; done: true; slices: number }
  | { id: number; error: string; range: boolean };

/** Rendering time after which the worker looks at its messages again (for cancellations). */
const TURN_MS = 30;

const cancelled = new Set<number>();
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Answers one request through `post`; resolves when the document is done, failed or cancelled. */
export async function handleRequest(request: DocumentRequest, post: (reply: DocumentReply) => void): Promise<void> {
  if ('cancel' in request) {
    cancelled.add(request.cancel);
    return;
  }
  const { id, text, share, of } = request;
  try {
    let started = performance.now();
    let index = 0;
    for (const source of documentSlices(text)) {
      if (cancelled.has(id)) return;
      if (index % of === share) post({ id, index, html: parseMarkdown(source), source });
      index++;
      if (performance.now() - started >= TURN_MS) {
        await nextTurn();
        started = performance.now();
      }
    }
    post({ id, done: true, slices: index });
  } catch (e) {
    post({ id, error: e instanceof Error ? e.message : String(e), range: e instanceof RangeError });
  } finally {
    cancelled.delete(id);
  }
}

// Only where this module is a worker's own script.
const scope = globalThis as unknown as {
  document?: unknown;
  postMessage?: (reply: DocumentReply) => void;
  addEventListener?: (type: 'message', listener: (e: MessageEvent<DocumentRequest>) => void) => void;
};
if (typeof scope.document === 'undefined' && scope.postMessage && scope.addEventListener) {
  const post = scope.postMessage.bind(scope);
  scope.addEventListener('message', (e) => void handleRequest(e.data, post));
}
