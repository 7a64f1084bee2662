import { describe, expect, it } from 'vitest';
import {
  addTask,
  deleteTask,
  editTask,
  isTask,
  moveItem,
  parseTasks,
  serializeTasks,
  setAllDone,
  toggleTask,
  type TaskItem
} from './tasks';

const kinds = (items: TaskItem[]) =>
  items.map((i) =>
    i.isHeader ? `H:${i.text}` : isTask(i) ? `${i.done ? 'x' : 'o'}:${i.text}` : i.raw.trim() === '' ? 'blank' : 'other'
  );

describe('parseTasks', () => {
  it.each<[string, string, string[]]>([
    [
      'header, open, ticked, final break',
      '## 1. Setup\n- [ ] open\n- [x] done\n',
      ['H:1. Setup', 'o:open', 'x:done', 'blank']
    ],
    ['capital X is done', '- [X] big', ['x:big']],
    ['indented task', '    - [ ] nested', ['o:nested']],
    ['blanks after the checkbox are not text', '- [ ]    spaced  ', ['o:spaced  ']],
    ['nothing after the checkbox', '- [ ]', ['o:']],
    ['deeper headers and a bare ##', '### Deep\n##\n#### ##x', ['H:Deep', 'H:', 'H:##x']],
    [
      'single # title, * list, numbered, prose, code',
      '# Title\n* [ ] star\n1. [ ] num\nprose\n```\n- [ ] in code\n```',
      ['other', 'other', 'other', 'other', 'other', 'o:in code', 'other']
    ],
    ['no blank after the dash', '-[ ] a\n- [] b\n- [y] c', ['other', 'other', 'other']],
    ['whitespace-only line is blank', '   \t', ['blank']],
    [
      'CRLF: the carriage return is no part of the line',
      '## H\r\n- [ ] a\r\n- [x] b \r\n',
      ['H:H', 'o:a', 'x:b ', 'blank']
    ],
    ['mixed line ends', '- [ ] a\r\n- [ ] b\n- [ ] c\r', ['o:a', 'o:b', 'o:c']]
  ])('%s', (_, text, expected) => {
    const items = parseTasks(text);
    expect(kinds(items)).toEqual(expected);
    expect(items.map((i) => i.id)).toEqual(items.map((_, n) => n));
    // Every line is kept as it stood, its line end included.
    expect(items.some((i) => i.raw.includes('\r'))).toBe(false);
    expect(items.map((i) => i.raw + (i.cr ? '\r' : '')).join('\n')).toBe(text);
  });

  it('other lines are hidden like blank lines', () => {
    const [title] = parseTasks('# Title');
    expect(title).toEqual({ id: 0, done: false, text: '', isHeader: false, isEmptyLine: true, raw: '# Title' });
  });
});

const FILE = [
  '# Tasks for x',
  '',
  '## 1. First',
  '  - [ ] one `code`',
  '* [ ] not a task',
  '- [x] two',
  '1. numbered',
  '## 2. Second',
  '```',
  'fenced',
  '```',
  '- [ ] three',
  ''
].join('\n');

const lines = (text: string) => text.split('\n');
const taskId = (items: TaskItem[], text: string) => items.find((i) => isTask(i) && i.text === text)!.id;

describe('serializeTasks', () => {
  it('writes an unchanged parse back byte for byte', () => {
    for (const text of [
      FILE,
      '',
      '\n\n',
      '## H\r\n- [ ] a\r\n',
      '- [ ] a\r\n- [ ] b\n- [x] c\r',
      '- [ ]',
      'no break at end'
    ]) {
      expect(serializeTasks(parseTasks(text))).toBe(text);
    }
  });

  it('writes a capital X back as a lower-case x, also after two toggles', () => {
    const items = parseTasks('- [X] big\n- [ ] other');
    expect(serializeTasks(toggleTask(toggleTask(items, 0), 0))).toBe('- [x] big\n- [ ] other');
    expect(serializeTasks(toggleTask(items, 0))).toBe('- [ ] big\n- [ ] other');
  });

  const ops: [string, (items: TaskItem[]) => TaskItem[], string[]][] = [
    [
      'toggle an open indented task',
      (i) => toggleTask(i, taskId(i, 'one `code`')),
      lines(FILE).map((l) => (l === '  - [ ] one `code`' ? '  - [x] one `code`' : l))
    ],
    [
      'toggle a ticked task twice',
      (i) => {
        const id = taskId(i, 'two');
        return toggleTask(toggleTask(i, id), id);
      },
      lines(FILE)
    ],
    [
      'edit keeps indentation and checkbox',
      (i) => editTask(i, taskId(i, 'one `code`'), 'renamed'),
      lines(FILE).map((l) => (l === '  - [ ] one `code`' ? '  - [ ] renamed' : l))
    ],
    [
      'edit a ticked task',
      (i) => editTask(i, taskId(i, 'two'), 'second'),
      lines(FILE).map((l) => (l === '- [x] two' ? '- [x] second' : l))
    ],
    [
      'add goes after the last line that is not blank',
      (i) => addTask(i, '  new task  ', 99)!,
      [...lines(FILE).slice(0, -1), '- [ ] new task', '']
    ],
    [
      'delete removes only that line',
      (i) => deleteTask(i, taskId(i, 'two')),
      lines(FILE).filter((l) => l !== '- [x] two')
    ],
    [
      'mark all complete',
      (i) => setAllDone(i, true),
      lines(FILE).map((l) => l.replace('- [ ] one', '- [x] one').replace('- [ ] three', '- [x] three'))
    ],
    ['reset all', (i) => setAllDone(i, false), lines(FILE).map((l) => l.replace('[x]', '[ ]'))],
    [
      'drop the last task above the first header',
      (i) =>
        moveItem(
          i,
          i.findIndex((x) => x.text === 'three'),
          2
        ),
      [
        '# Tasks for x',
        '',
        '- [ ] three',
        '## 1. First',
        '  - [ ] one `code`',
        '* [ ] not a task',
        '- [x] two',
        '1. numbered',
        '## 2. Second',
        '```',
        'fenced',
        '```',
        ''
      ]
    ]
  ];
  it.each(ops)('%s', (_, op, expected) => {
    const before = parseTasks(FILE);
    const snapshot = JSON.stringify(before);
    expect(lines(serializeTasks(op(before)))).toEqual(expected);
    expect(JSON.stringify(before)).toBe(snapshot);
  });

  it('a task whose edited text holds brackets keeps its own checkbox', () => {
    const items = parseTasks('- [ ] a');
    const edited = toggleTask(editTask(items, 0, 'see [ ] and [x]'), 0);
    expect(serializeTasks(edited)).toBe('- [x] see [ ] and [x]');
  });

  it('toggle, edit and the done flag leave headers and other lines alone', () => {
    const items = parseTasks('## H\n# T');
    expect(toggleTask(items, 0)).toEqual(items);
    expect(editTask(items, 1, 'x')).toEqual(items);
    expect(setAllDone(items, true)).toEqual(items);
  });
});

describe('CRLF files', () => {
  const CRLF = '## 1. Setup\r\n- [ ] open\r\n- [x] done\r\n';
  it.each<[string, (items: TaskItem[]) => TaskItem[], string]>([
    ['toggle', (i) => toggleTask(i, 1), '## 1. Setup\r\n- [x] open\r\n- [x] done\r\n'],
    ['edit', (i) => editTask(i, 2, 'finished'), '## 1. Setup\r\n- [ ] open\r\n- [x] finished\r\n'],
    ['add', (i) => addTask(i, 'new', 5)!, '## 1. Setup\r\n- [ ] open\r\n- [x] done\r\n- [ ] new\r\n'],
    ['delete', (i) => deleteTask(i, 1), '## 1. Setup\r\n- [x] done\r\n'],
    ['move', (i) => moveItem(i, 2, 1), '## 1. Setup\r\n- [x] done\r\n- [ ] open\r\n'],
    [
      'add without a final break',
      () => addTask(parseTasks('- [ ] a\r\n- [ ] b'), 'c', 5)!,
      '- [ ] a\r\n- [ ] b\r\n- [ ] c'
    ]
  ])('%s keeps every line end', (_, op, expected) => {
    expect(serializeTasks(op(parseTasks(CRLF)))).toBe(expected);
  });
});

describe('addTask', () => {
  it.each<[string, string, string]>([
    ['final line break kept', 'last task\n', 'last task\n- [ ] new\n'],
    ['blank lines stay at the end', '- [ ] a\n\n\n', '- [ ] a\n- [ ] new\n\n\n'],
    ['no final break', '- [ ] a', '- [ ] a\n- [ ] new'],
    ['after a hidden other line', '- [ ] a\n```\ncode\n```\n', '- [ ] a\n```\ncode\n```\n- [ ] new\n'],
    ['only blank lines', '\n', '- [ ] new\n\n']
  ])('%s', (_, text, expected) => {
    expect(serializeTasks(addTask(parseTasks(text), 'new', 7)!)).toBe(expected);
  });

  it('ignores blank input', () => {
    expect(addTask([], '   ')).toBeNull();
  });
  it('into an empty or missing file writes just that line', () => {
    const items = addTask([], 'only', 1234)!;
    expect(items).toEqual([
      { id: 1234, done: false, text: 'only', isHeader: false, isEmptyLine: false, raw: '- [ ] only' }
    ]);
    expect(serializeTasks(items)).toBe('- [ ] only');
  });
});
