import { describe, expect, it } from 'vitest';
import { dropMemo, formatNumbering, parseNumbering, renumberMemos, sortByOrder } from './memos';
import type { TodoItem } from './records';

const memos = (...texts: string[]): TodoItem[] =>
  texts.map((text, i) => ({ id: `m${i}`, text, completed: false, created_at: 1, order: i }));
const texts = (list: TodoItem[]) => list.map((x) => x.text);

describe('parseNumbering', () => {
  it.each([
    ['1. Setup', { prefix: '1', segments: [1], level: 1, type: 'numeric', rest: 'Setup' }],
    ['1.2.3.  deep', { prefix: '1.2.3', segments: [1, 2, 3], level: 3, type: 'numeric', rest: 'deep' }],
    ['01.007. zeros', { prefix: '01.007', segments: [1, 7], level: 2, type: 'numeric', rest: 'zeros' }],
    ['B. Letters', { prefix: 'B', segments: ['B'], level: 1, type: 'alpha', rest: 'Letters' }],
    ['1.2 no final dot', { prefix: '', segments: [], level: 0, type: 'none', rest: '1.2 no final dot' }],
    ['1.no blank', { prefix: '', segments: [], level: 0, type: 'none', rest: '1.no blank' }],
    ['ab. two letters', { prefix: '', segments: [], level: 0, type: 'none', rest: 'ab. two letters' }],
    ['plain', { prefix: '', segments: [], level: 0, type: 'none', rest: 'plain' }]
  ])('%s', (text, expected) => {
    expect(parseNumbering(text)).toEqual(expected);
  });

  it('writes one blank back whatever stood before', () => {
    expect(formatNumbering(parseNumbering('1.2.   x'))).toBe('1.2. x');
    expect(formatNumbering(parseNumbering('a.\t y'))).toBe('a. y');
    expect(formatNumbering(parseNumbering('free text'))).toBe('free text');
  });
});

describe('renumberMemos', () => {
  const outline = () => memos('1. Setup', '1.1. a', '1.2. b', '2. Build');

  it.each([
    [
      'a sub-item dragged above its sibling swaps the numbers',
      outline(),
      2,
      1,
      ['1. Setup', '1.1. b', '1.2. a', '2. Build']
    ],
    [
      'a sub-item dragged under another main item keeps its parent',
      outline(),
      1,
      3,
      ['1. Setup', '1.1. b', '2. Build', '1.2. a']
    ],
    ['no main item above: only the order changes', outline(), 1, 0, ['1.1. a', '1. Setup', '1.2. b', '2. Build']],
    [
      'a numeric item under an alpha main item: only the order changes',
      memos('1. Setup', '1.1. a', 'a. Letters'),
      1,
      2,
      ['1. Setup', 'a. Letters', '1.1. a']
    ],
    [
      'a plain memo moved below a main item renumbers every group',
      memos('plain', '1. Main', '1.1. a', '1.3. c', '2. Two', '2.5.   x'),
      0,
      2,
      ['1. Main', '1.1. a', 'plain', '1.2. c', '2. Two', '2.1. x']
    ],
    [
      'deeper items count within their own parent',
      memos('1. M', '1.1. a', '1.1.4. deep', '1.1.9. deeper', 'note'),
      4,
      1,
      ['1. M', 'note', '1.1. a', '1.1.1. deep', '1.1.2. deeper']
    ]
  ])('%s', (_, list, from, to, expected) => {
    const out = renumberMemos(list, from, to);
    expect(texts(out)).toEqual(expected);
    expect(out.map((x) => x.order)).toEqual(out.map((_, i) => i));
  });

  it('never moves a main item, and leaves the list alone for an empty move', () => {
    const list = outline();
    expect(renumberMemos(list, 0, 2)).toBe(list);
    expect(renumberMemos(list, 3, 0)).toBe(list);
    expect(renumberMemos(list, 1, 1)).toBe(list);
  });
});

describe('dropMemo', () => {
  it('refuses to mix open and completed memos, ignores empty drops, else renumbers', () => {
    const list = memos('1. Setup', '1.1. a', '1.2. b', 'done');
    list[3].completed = true;
    expect(dropMemo(list, 1, 3)).toEqual({ kind: 'refused' });
    expect(dropMemo(list, undefined, 2)).toEqual({ kind: 'none' });
    expect(dropMemo(list, 2, 2)).toEqual({ kind: 'none' });
    const moved = dropMemo(list, 2, 1);
    expect(moved.kind).toBe('moved');
    if (moved.kind === 'moved') expect(texts(moved.list)).toEqual(['1. Setup', '1.1. b', '1.2. a', 'done']);
  });

  it('sortByOrder is stable and leaves its input alone', () => {
    const list = memos('c', 'a', 'b');
    list[0].order = 1;
    list[1].order = 0;
    list[2].order = 1;
    expect(texts(sortByOrder(list))).toEqual(['a', 'c', 'b']);
    expect(texts(list)).toEqual(['c', 'a', 'b']);
  });
});
