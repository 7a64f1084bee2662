// Paging of the list pages: slices, page counts and the numbered slots of the pager.

export const DEFAULT_PAGE_SIZE = 30;
export type PageSlot = number | 'ellipsis';

export function paginate<T>(items: readonly T[], page: number, pageSize = DEFAULT_PAGE_SIZE): T[] {
  const start = (page - 1) * pageSize;
  return items.slice(start, start + pageSize);
}

export function totalPages(totalItems: number, pageSize = DEFAULT_PAGE_SIZE): number {
  return Math.ceil(totalItems / pageSize);
}

export function pageSlots(current: number, total: number, maxVisible = 7): PageSlot[] {
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  if (total <= maxVisible) return range(1, total);
  const side = Math.floor((maxVisible - 3) / 2);
  if (current <= side + 2) return [1, ...range(2, 5), 'ellipsis', total];
  if (current >= total - side - 1) return [1, 'ellipsis', ...range(total - 4, total)];
  return [1, 'ellipsis', ...range(current - 2, current + 2), 'ellipsis', total];
}
