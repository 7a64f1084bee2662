// Safe HTML for search hit lines: the index's own <mark> markers stay markup, every other
// character is escaped, and the query's literal matches are marked.

import { escapeHtml } from './html';

export { escapeHtml } from './html';

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const MARK_OPEN = '<mark class="px-0.5 rounded">';

function markRun(run: string, pattern: RegExp | null): string {
  if (!pattern) return escapeHtml(run);
  let out = '';
  let last = 0;
  for (const m of run.matchAll(pattern)) {
    const at = m.index ?? 0;
    out += escapeHtml(run.slice(last, at)) + MARK_OPEN + escapeHtml(m[0]) + '</mark>';
    last = at + m[0].length;
  }
  return out + escapeHtml(run.slice(last));
}

export function highlightMatches(line: string, query: string): string {
  const q = query.trim();
  // The query as typed (not trimmed) is what the user searched for; blanks only turn marking off.
  const pattern = q ? new RegExp(escapeRegExp(query), 'gi') : null;
  return line
    .split(/(<\/?mark>)/)
    .map((piece) => (piece === '<mark>' || piece === '</mark>' ? piece : markRun(piece, pattern)))
    .join('');
}
