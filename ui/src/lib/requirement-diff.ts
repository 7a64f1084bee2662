// A requirement's text before and after an archive as rows to show: lines compared first, then
// the words of each replaced stretch, so a one-word edit marks that word and not its paragraph.
// Long unchanged stretches become folds the reader can open.
import { diffLines, diffWordsWithSpace } from 'diff';

export type Mark = 'same' | 'added' | 'removed';

export interface Piece {
  text: string;
  mark: Mark;
}

export interface DiffLine {
  /** 'changed' holds both marked and unmarked pieces. */
  kind: Mark | 'changed';
  pieces: Piece[];
}

export type DiffRow = { kind: 'line'; line: DiffLine } | { kind: 'fold'; lines: DiffLine[] };

/** An unchanged stretch longer than this is folded, keeping CONTEXT lines next to each change. */
export const FOLD_OVER = 3;
export const CONTEXT = 1;

// Every text ends with one newline, so a missing last newline does not read as a changed line.
function normalise(text: string | null): string {
  const t = (text ?? '').replace(/\r\n?/g, '\n').replace(/\n+$/, '');
  return t === '' ? '' : `${t}\n`;
}

function splitLines(pieces: Piece[]): DiffLine[] {
  // Each line's pieces, and the mark of the newline that ends it: an empty line has nothing else
  // to tell whether it was added, removed or kept.
  const lines: { pieces: Piece[]; end: Mark | null }[] = [{ pieces: [], end: null }];
  for (const p of pieces) {
    const parts = p.text.split('\n');
    parts.forEach((part, i) => {
      if (i > 0) {
        lines[lines.length - 1].end = p.mark;
        lines.push({ pieces: [], end: null });
      }
      if (part !== '') lines[lines.length - 1].pieces.push({ text: part, mark: p.mark });
    });
  }
  // The text's final newline leaves an empty line behind it.
  const last = lines[lines.length - 1];
  if (lines.length > 1 && last.pieces.length === 0 && last.end === null) lines.pop();
  return lines.map(({ pieces: ps, end }) => {
    const marks = new Set(ps.map((p) => p.mark));
    if (marks.size === 0) return { kind: end ?? 'same', pieces: ps };
    return { kind: marks.size === 1 ? [...marks][0] : 'changed', pieces: ps };
  });
}

/** The lines of `before` turned into `after`, each with its changed words marked. */
export function diffLinesMarked(before: string | null, after: string | null): DiffLine[] {
  const a = normalise(before);
  const b = normalise(after);
  if (a === '' && b === '') return [];
  const parts = diffLines(a, b);
  const out: DiffLine[] = [];
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    const next = parts[i + 1];
    if (p.removed && next?.added) {
      // A replaced stretch: compare its words, then cut the result back into lines.
      const words = diffWordsWithSpace(p.value, next.value).map((w): Piece => ({
        text: w.value,
        mark: w.added ? 'added' : w.removed ? 'removed' : 'same'
      }));
      out.push(...splitLines(words));
      i++;
    } else {
      const mark: Mark = p.added ? 'added' : p.removed ? 'removed' : 'same';
      out.push(...splitLines([{ text: p.value, mark }]));
    }
  }
  return out;
}

/** The marked lines with each long unchanged stretch folded. */
export function foldLines(lines: DiffLine[]): DiffRow[] {
  const rows: DiffRow[] = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i].kind !== 'same') {
      rows.push({ kind: 'line', line: lines[i++] });
      continue;
    }
    let end = i;
    while (end < lines.length && lines[end].kind === 'same') end++;
    const run = lines.slice(i, end);
    if (run.length > FOLD_OVER) {
      const lead = i > 0 ? CONTEXT : 0;
      const tail = end < lines.length ? CONTEXT : 0;
      for (const line of run.slice(0, lead)) rows.push({ kind: 'line', line });
      rows.push({ kind: 'fold', lines: run.slice(lead, run.length - tail) });
      for (const line of run.slice(run.length - tail)) rows.push({ kind: 'line', line });
    } else {
      for (const line of run) rows.push({ kind: 'line', line });
    }
    i = end;
  }
  return rows;
}

export function diffRows(before: string | null, after: string | null): DiffRow[] {
  return foldLines(diffLinesMarked(before, after));
}
