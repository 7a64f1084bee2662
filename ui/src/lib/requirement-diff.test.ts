import { describe, expect, it } from 'vitest';
import { diffRows, type DiffLine, type DiffRow } from './requirement-diff';

// One row a line: marked words as [-old-] and {+new+}, a fold as "(n)" with its first line.
const showLine = (l: DiffLine) =>
  l.pieces
    .map((p) => (p.mark === 'added' ? `{+${p.text}+}` : p.mark === 'removed' ? `[-${p.text}-]` : p.text))
    .join('');
const show = (rows: DiffRow[]) =>
  rows.map((r) => (r.kind === 'fold' ? `(${r.lines.length}) ${showLine(r.lines[0])}` : showLine(r.line)));
const lines = (...ls: string[]) => ls.join('\n');

describe('diffRows', () => {
  it.each([
    ['no change, short', 'a\nb', 'a\nb', ['a', 'b']],
    ['no change, long: one fold', lines('1', '2', '3', '4', '5'), lines('1', '2', '3', '4', '5'), ['(5) 1']],
    [
      'one word changed',
      'The system SHALL log in users.',
      'The system SHALL sign in users.',
      ['The system SHALL [-log-]{+sign+} in users.']
    ],
    [
      'a long unchanged run between changes folds, keeping a line of context each side',
      lines('a', '1', '2', '3', '4', '5', 'z'),
      lines('A', '1', '2', '3', '4', '5', 'Z'),
      ['[-a-]{+A+}', '1', '(3) 2', '5', '[-z-]{+Z+}']
    ],
    [
      'three unchanged lines stay open',
      lines('a', '1', '2', '3', 'z'),
      lines('b', '1', '2', '3', 'y'),
      ['[-a-]{+b+}', '1', '2', '3', '[-z-]{+y+}']
    ],
    [
      'a long unchanged tail folds after one line of context',
      lines('x', '1', '2', '3', '4'),
      lines('y', '1', '2', '3', '4'),
      ['[-x-]{+y+}', '1', '(3) 2']
    ],
    [
      'a long unchanged head folds before one line of context',
      lines('1', '2', '3', '4', 'x'),
      lines('1', '2', '3', '4', 'y'),
      ['(3) 1', '4', '[-x-]{+y+}']
    ],
    ['an inserted line', 'a\nc', 'a\nb\nc', ['a', '{+b+}', 'c']],
    ['a dropped line', 'a\nb\nc', 'a\nc', ['a', '[-b-]', 'c']],
    ['CRLF and a missing last newline read as the same text', 'a\r\nb\r\n', 'a\nb', ['a', 'b']],
    ['empty before: every line added', null, 'x\ny', ['{+x+}', '{+y+}']],
    ['empty after: every line removed', 'x\ny', '', ['[-x-]', '[-y-]']],
    ['both empty', '', null, []]
  ])('%s', (_, before, after, want) => {
    expect(show(diffRows(before, after))).toEqual(want);
  });

  it.each([
    ['a dropped blank line', 'a\n\nb', 'a\nb', ['same', 'removed', 'same']],
    ['an added blank line', 'a\nb', 'a\n\nb', ['same', 'added', 'same']],
    [
      'a blank line dropped with the scenario under it',
      'a\nb\n\nc\nd',
      'a\nB',
      ['same', 'changed', 'removed', 'removed', 'removed']
    ]
  ])('an empty line takes the kind of its newline: %s', (_, before, after, want) => {
    expect(diffRows(before, after).map((r) => r.kind === 'line' && r.line.kind)).toEqual(want);
  });

  it('gives each line the kind its pieces have', () => {
    const kinds = diffRows('keep\nold words\ngone', 'keep\nnew words\n').map((r) => r.kind === 'line' && r.line.kind);
    expect(kinds).toEqual(['same', 'changed', 'removed']);
  });
});
