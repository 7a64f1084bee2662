import { describe, expect, it } from 'vitest';
import { filterBySearch, hitsForItem, type SearchHit } from './search';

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
