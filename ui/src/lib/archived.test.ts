import { describe, expect, it, vi } from 'vitest';
import { deltaTotals, formatArchivedDate, unarchivablePass, type DeltaSpecInfo } from './archived';
import { translator } from './i18n';

const delta = (added: number, modified: number, removed: number, renamed = 0): DeltaSpecInfo => ({
  capability: 'c',
  path: '/p',
  content: '',
  plan: {
    added: Array(added).fill({}),
    modified: Array(modified).fill({}),
    removed: Array(removed).fill({}),
    renamed: Array(renamed).fill({})
  }
});

describe('formatArchivedDate', () => {
  const local = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime() / 1000;
  it.each([
    [null, 'en', 'Unknown'],
    [0, 'en', 'Unknown'],
    [null, 'zh-TW', '未知'],
    [local(2025, 1, 5), 'en', 'Jan 5, 2025'],
    [local(2025, 1, 5), 'zh-TW', '2025年1月5日'],
    [local(2024, 12, 31), 'fr', 'Dec 31, 2024']
  ])('%s in %s', (time, locale, want) => {
    expect(formatArchivedDate(time, locale, translator(locale))).toBe(want);
  });
});

describe('deltaTotals', () => {
  it('sums added, modified and removed over all deltas, ignoring renames', () => {
    expect(deltaTotals([delta(2, 1, 0, 5), delta(1, 0, 3)])).toEqual({ added: 3, modified: 1, removed: 3 });
    expect(deltaTotals([])).toEqual({ added: 0, modified: 0, removed: 0 });
  });
});

describe('unarchivablePass', () => {
  it('asks one entry at a time in list order and answers the whole map', async () => {
    const order: string[] = [];
    let running = 0;
    const ask = vi.fn(async (id: string) => {
      expect(running).toBe(0);
      running++;
      order.push(id);
      await new Promise((r) => setTimeout(r, 1));
      running--;
      return id !== 'b';
    });
    const map = await unarchivablePass(['a', 'b', '__proto__'], ask);
    expect(order).toEqual(['a', 'b', '__proto__']);
    expect([...map!]).toEqual([
      ['a', true],
      ['b', false],
      ['__proto__', true]
    ]);
  });

  it('stops at the first failure and answers null', async () => {
    const ask = vi.fn(async (id: string) => {
      if (id === 'b') throw 'boom';
      return true;
    });
    expect(await unarchivablePass(['a', 'b', 'c'], ask)).toBeNull();
    expect(ask.mock.calls.map((c) => c[0])).toEqual(['a', 'b']);
  });
});
