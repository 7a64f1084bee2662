import { describe, expect, it } from 'vitest';
import { buildTree, linkedFiles, treeLines, type TraceInfo } from './specs';

const block = (code: string[], tests: string[] = []) => ({ source: 'c', updated: '2026-01-01', code, tests });
const lines = (paths: string[]) =>
  treeLines(buildTree(paths)).map((l) => `${'  '.repeat(l.depth)}${l.isFile ? '' : '+'}${l.name}`);

describe('linkedFiles', () => {
  it('takes distinct paths over all blocks of all requirements, sorted by character code', () => {
    const traces: TraceInfo[] = [
      { requirement: 'A', traces: [block(['src/b.ts', 'src/a.ts'], ['tests/a.test.ts']), block(['Src/z.ts'])] },
      { requirement: 'B', traces: [block(['src/a.ts', 'lib/x.ts'], ['tests/a.test.ts', 'tests/b.test.ts'])] },
      { requirement: 'C', traces: [] }
    ];
    expect(linkedFiles(traces)).toEqual({
      code: ['Src/z.ts', 'lib/x.ts', 'src/a.ts', 'src/b.ts'],
      tests: ['tests/a.test.ts', 'tests/b.test.ts']
    });
  });

  it.each([
    [[] as TraceInfo[], { code: [], tests: [] }],
    [[{ requirement: 'R', traces: [block([], [])] }], { code: [], tests: [] }],
    // An astral character sorts after U+FFxx by its code point.
    [
      [{ requirement: 'R', traces: [block(['\u{1F600}.md', '\uFF21.md'])] }],
      { code: ['\uFF21.md', '\u{1F600}.md'], tests: [] }
    ]
  ])('edge case %#', (traces, want) => {
    expect(linkedFiles(traces)).toEqual(want);
  });
});

describe('buildTree and treeLines', () => {
  it.each([
    // One code file named twice and a second file in the same folder: one folder, two files.
    [
      ['src/a.ts', 'src/b.ts'],
      ['+src', '  a.ts', '  b.ts']
    ],
    [
      ['a/b/c.ts', 'a/d.ts', 'e.ts'],
      ['+a', '  +b', '    c.ts', '  d.ts', 'e.ts']
    ],
    // A segment first seen as a file stays a file; the longer path's last segment goes under it.
    [
      ['src/x', 'src/x/y.ts'],
      ['+src', '  x', '    y.ts']
    ],
    // ...and one first seen as a folder stays a folder.
    [
      ['src/x/y.ts', 'src/x'],
      ['+src', '  +x', '    y.ts']
    ],
    [['README.md'], ['README.md']],
    [[], []]
  ])('%j', (paths, want) => {
    expect(lines(paths)).toEqual(want);
  });

  it('keeps siblings in insertion order and gives every line a distinct key', () => {
    const drawn = treeLines(buildTree(['b/x', 'a/x', 'b/y']));
    expect(drawn.map((l) => l.name)).toEqual(['b', 'x', 'y', 'a', 'x']);
    expect(new Set(drawn.map((l) => l.key)).size).toBe(drawn.length);
    expect(buildTree(['a']).name).toBe('');
    expect(buildTree(['a']).isFile).toBe(false);
  });
});
