import { describe, expect, it } from 'vitest';
import { DEFAULT_PAGE_SIZE, pageSlots, paginate, totalPages } from './pagination';

describe('pagination', () => {
  it.each([
    [1, 10, '1 2 3 4 5 … 10'],
    [4, 10, '1 2 3 4 5 … 10'],
    [5, 10, '1 … 3 4 5 6 7 … 10'],
    [6, 10, '1 … 4 5 6 7 8 … 10'],
    [7, 10, '1 … 6 7 8 9 10'],
    [10, 10, '1 … 6 7 8 9 10'],
    [5, 9, '1 … 3 4 5 6 7 … 9'],
    [3, 7, '1 2 3 4 5 6 7'],
    [1, 1, '1'],
    [1, 0, '']
  ])('page %i of %i', (current, total, want) => {
    expect(
      pageSlots(current, total)
        .map((s) => (s === 'ellipsis' ? '…' : s))
        .join(' ')
    ).toBe(want);
  });

  it('slices and counts pages', () => {
    const items = Array.from({ length: 31 }, (_, i) => i);
    expect(DEFAULT_PAGE_SIZE).toBe(30);
    expect(totalPages(31)).toBe(2);
    expect(totalPages(30)).toBe(1);
    expect(totalPages(0)).toBe(0);
    expect(paginate(items, 1)).toEqual(items.slice(0, 30));
    expect(paginate(items, 2)).toEqual([30]);
    expect(paginate(items.slice(0, 30), 2)).toEqual([]);
    expect(paginate(items, 2, 10)).toEqual(items.slice(10, 20));
  });
});
