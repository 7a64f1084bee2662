// The search filter the list pages share: a name rule run on every keystroke, plus the hits of
// the last native search that fall inside an item's folder.

import type { SearchHit } from './records';

export type { SearchHit } from './records';

export interface Listed {
  name: string;
  path: string;
}

export const SHOWN_HITS = 3;

export function hitsForItem(itemPath: string, hits: readonly SearchHit[], category: string): SearchHit[] {
  // The folder and a slash, so a change named like another plus a suffix never takes its hits.
  const prefix = itemPath + '/';
  return hits.filter((h) => h.category === category && h.file_path.startsWith(prefix));
}

export function filterBySearch<T extends Listed>(
  items: readonly T[],
  query: string,
  hits: readonly SearchHit[],
  category: string
): T[] {
  if (!query.trim()) return [...items];
  const q = query.toLowerCase();
  return items.filter(
    (item) => item.name.toLowerCase().includes(q) || hitsForItem(item.path, hits, category).length > 0
  );
}
