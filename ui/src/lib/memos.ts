// Outline numbering of memos ("1.", "1.2.", "a." followed by blanks) and the renumbering that
// a drag in the memo list causes. Pure functions over the list; the page stores the result.
import type { TodoItem } from './records';

export type NumberingType = 'numeric' | 'alpha' | 'none';

export interface Numbering {
  prefix: string;
  /** Numbers for a numeric outline, the one letter for an alpha one. */
  segments: (number | string)[];
  level: number;
  type: NumberingType;
  rest: string;
}

const NUMERIC = /^(\d+(?:\.\d+)*)\.\s+/;
const ALPHA = /^([a-zA-Z])\.\s+/;

export function parseNumbering(text: string): Numbering {
  const num = NUMERIC.exec(text);
  if (num) {
    const segments = num[1].split('.').map((s) => parseInt(s, 10));
    return { prefix: num[1], segments, level: segments.length, type: 'numeric', rest: text.slice(num[0].length) };
  }
  const alpha = ALPHA.exec(text);
  if (alpha) {
    return { prefix: alpha[1], segments: [alpha[1]], level: 1, type: 'alpha', rest: text.slice(alpha[0].length) };
  }
  return { prefix: '', segments: [], level: 0, type: 'none', rest: text };
}

export function formatNumbering(n: Numbering): string {
  if (n.type === 'none') return n.rest;
  if (n.type === 'alpha') return `${n.segments[0]}. ${n.rest}`;
  return `${n.segments.join('.')}. ${n.rest}`;
}

export const isMainItem = (text: string): boolean => parseNumbering(text).level === 1;

const withOrder = (list: TodoItem[]): TodoItem[] => list.map((x, i) => ({ ...x, order: i }));

/** The list after dragging the memo at `from` to `to`. Main items never move; a sub-item keeps
 *  its parent and is renumbered, with every other parent group, by the new list order. */
export function renumberMemos(list: TodoItem[], from: number, to: number): TodoItem[] {
  if (from === to) return list;
  const parsed = list.map((x) => parseNumbering(x.text));
  if (parsed[from]?.level === 1) return list;

  const moved = [...list];
  const [item] = moved.splice(from, 1);
  moved.splice(to, 0, item);
  const movedNumbering = parsed[from];
  const numbering = moved.map((x) => parseNumbering(x.text));

  let main: Numbering | undefined;
  for (let i = Math.min(to, moved.length - 1); i >= 0; i--) {
    if (numbering[i].level === 1) {
      main = numbering[i];
      break;
    }
  }
  if (!main || (main.type !== movedNumbering.type && movedNumbering.type !== 'none')) return withOrder(moved);

  // Only sub-items are rewritten; each parent group counts its own from 1 in list order.
  const counters = new Map<string, number>();
  return moved.map((x, i) => {
    const n = numbering[i];
    if (n.type !== 'numeric' || n.level < 2) return { ...x, order: i };
    const parent = n.segments.slice(0, -1) as number[];
    const key = parent.join('.');
    const next = (counters.get(key) ?? 0) + 1;
    counters.set(key, next);
    return { ...x, text: formatNumbering({ ...n, segments: [...parent, next] }), order: i };
  });
}

export type DropOutcome = { kind: 'none' } | { kind: 'refused' } | { kind: 'moved'; list: TodoItem[] };

/** What a finished drag in the sorted list asks for. An open memo dropped among completed ones
 *  (or the other way round) is refused. */
export function dropMemo(sorted: TodoItem[], oldIndex: number | undefined, newIndex: number | undefined): DropOutcome {
  if (oldIndex === undefined || newIndex === undefined || oldIndex === newIndex) return { kind: 'none' };
  const dragged = sorted[oldIndex];
  const target = sorted[newIndex];
  if (!dragged || !target) return { kind: 'none' };
  if (dragged.completed !== target.completed) return { kind: 'refused' };
  return { kind: 'moved', list: renumberMemos(sorted, oldIndex, newIndex) };
}

export function sortByOrder(list: TodoItem[]): TodoItem[] {
  return [...list].sort((a, b) => a.order - b.order);
}
