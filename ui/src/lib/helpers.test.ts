import { describe, expect, it } from 'vitest';
import { escapeRegExp, highlightMatches } from './highlight';
import { formatRelativeTime } from './time';
import { DEFAULT_PAGE_SIZE, pageSlots, paginate, totalPages } from './pagination';
import { filterBySearch, hitsForItem, type SearchHit } from './search';
import { translator } from './i18n';

const M = (s: string) => `<mark class="px-0.5 rounded">${s}</mark>`;

describe('highlightMatches', () => {
  it.each([
    ['plain <b> & "q" \'s\'', '  ', 'plain &lt;b&gt; &amp; &quot;q&quot; &#39;s&#39;'],
    ['Foo foo FOO', 'foo', `${M('Foo')} ${M('foo')} ${M('FOO')}`],
    ['a.b axb', 'a.b', `${M('a.b')} axb`],
    ['f(x) (x', '(x', `f${M('(x')}) ${M('(x')}`],
    ['<script>alert(1)</script>', 'alert', `&lt;script&gt;${M('alert')}(1)&lt;/script&gt;`],
    ['see <mark>word</mark> here', '', 'see <mark>word</mark> here'],
    ['mark <mark>mark</mark>', 'mark', `${M('mark')} <mark>${M('mark')}</mark>`],
    ['a&b', '&', `a${M('&amp;')}b`],
    ['x\\y', '\\', `x${M('\\')}y`]
  ])('%s / %s', (line, query, want) => {
    expect(highlightMatches(line, query)).toBe(want);
  });

  it('escapes every regular-expression character', () => {
    const special = '.*+?^${}()|[]\\';
    expect(new RegExp(escapeRegExp(special)).test(`x${special}y`)).toBe(true);
    expect(new RegExp(`^${escapeRegExp('a.b')}$`).test('axb')).toBe(false);
  });
});

describe('formatRelativeTime', () => {
  const now = Date.UTC(2025, 0, 10, 12, 0, 0);
  const ago = (sec: number) => Math.floor(now / 1000) - sec;
  const en = translator('en');
  const zh = translator('zh-TW');
  it.each([
    [null, 'Unknown', '未知'],
    [0, 'Unknown', '未知'],
    [ago(30), 'Just now', '剛剛'],
    [ago(-3600), 'Just now', '剛剛'],
    [ago(60), '1 min ago', '1 分鐘前'],
    [ago(59 * 60 + 59), '59 mins ago', '59 分鐘前'],
    [ago(90 * 60), '1 hour ago', '1 小時前'],
    [ago(5 * 3600), '5 hours ago', '5 小時前'],
    [ago(36 * 3600), '1 day ago', '1 天前'],
    [ago(10 * 86400), '10 days ago', '10 天前']
  ])('%s', (time, wantEn, wantZh) => {
    expect(formatRelativeTime(time, en, now)).toBe(wantEn);
    expect(formatRelativeTime(time, zh, now)).toBe(wantZh);
  });
});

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

describe('search filter', () => {
  const hit = (file_path: string, category = 'change'): SearchHit => ({
    file_path,
    file_name: file_path.split('/').pop()!,
    category,
    line_number: 1,
    line_content: 'x'
  });
  const items = [
    { name: 'add-auth', path: '/p/openspec/changes/add-auth' },
    { name: 'add-auth-v2', path: '/p/openspec/changes/add-auth-v2' },
    { name: 'Fix.Bug', path: '/p/openspec/changes/Fix.Bug' }
  ];
  const hits = [
    hit('/p/openspec/changes/add-auth-v2/tasks.md'),
    hit('/p/openspec/changes/add-auth/proposal.md', 'spec')
  ];

  it('keeps names containing the query in any case, literally, and items with hits of its category', () => {
    expect(filterBySearch(items, '   ', hits, 'change')).toEqual(items);
    expect(filterBySearch(items, 'fix.b', [], 'change').map((i) => i.name)).toEqual(['Fix.Bug']);
    expect(filterBySearch(items, 'add.auth', [], 'change')).toEqual([]);
    expect(filterBySearch(items, 'zzz', hits, 'change').map((i) => i.name)).toEqual(['add-auth-v2']);
    expect(filterBySearch(items, 'zzz', hits, 'spec').map((i) => i.name)).toEqual(['add-auth']);
  });

  it('gives an item only the hits below its own folder', () => {
    expect(hitsForItem('/p/openspec/changes/add-auth', hits, 'change')).toEqual([]);
    expect(hitsForItem('/p/openspec/changes/add-auth-v2', hits, 'change')).toEqual([hits[0]]);
  });
});
