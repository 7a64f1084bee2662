// What the Archived page derives on its own: the archive date, the delta totals of the Specs tab,
// and the pass that asks, one entry at a time, which entries can be restored.
import { dateLocale, type Translate } from './i18n';
import type { DeltaSpecInfo } from './records';

export type { DeltaSpecInfo } from './records';

export function formatArchivedDate(time: number | null | undefined, locale: string, t: Translate): string {
  if (!time) return t('time.unknown');
  return new Date(time * 1000).toLocaleDateString(dateLocale(locale), {
    year: 'numeric',
    month: 'short',
    day: 'numeric'
  });
}

/** Added, modified and removed requirements over all delta specs; renames are not counted. */
export function deltaTotals(deltas: readonly DeltaSpecInfo[]): { added: number; modified: number; removed: number } {
  let added = 0;
  let modified = 0;
  let removed = 0;
  for (const d of deltas) {
    added += d.plan.added.length;
    modified += d.plan.modified.length;
    removed += d.plan.removed.length;
  }
  return { added, modified, removed };
}

/** Asks for each entry in list order, waiting for each answer before the next question. Resolves
 *  with the whole map, or null when a question failed (the caller then keeps its old map). */
export async function unarchivablePass(
  ids: readonly string[],
  ask: (id: string) => Promise<boolean>
): Promise<Map<string, boolean> | null> {
  const map = new Map<string, boolean>();
  for (const id of ids) {
    try {
      map.set(id, await ask(id));
    } catch {
      return null;
    }
  }
  return map;
}
