// The task list of a change's tasks.md: one item per line, parsed and written back whole. Only
// task lines are ever rewritten (their checkbox, and their text when edited); every other line
// goes back out exactly as it came in, in its place.

export interface TaskItem {
  id: number;
  done: boolean;
  text: string;
  isHeader: boolean;
  isEmptyLine: boolean;
  raw: string;
  /** The line ended with a carriage return before its line feed (a CRLF file); written back so. */
  cr?: boolean;
}

// The untrimmed line, its carriage return already taken off.
const TASK_LINE = /^(\s*)- \[([ xX])\]\s*(.*)$/;
const CHECKBOX = /\[[ xX]\]/;

function isBlank(line: string): boolean {
  return line.trim() === '';
}

/** Parses the file text. Lines that are neither tasks nor headers (prose, single-"#" titles,
 *  other lists, code) are hidden items flagged like blank lines: drawn as nothing, written as is. */
export function parseTasks(content: string): TaskItem[] {
  return content.split('\n').map((piece, id): TaskItem => {
    const cr = piece.endsWith('\r');
    const raw = cr ? piece.slice(0, -1) : piece;
    const other: TaskItem = { id, done: false, text: '', isHeader: false, isEmptyLine: true, raw };
    if (cr) other.cr = true;
    if (isBlank(raw)) return other;
    const trimmed = raw.trim();
    if (trimmed.startsWith('##')) {
      return { ...other, isEmptyLine: false, isHeader: true, text: trimmed.replace(/^#+\s*/, '') };
    }
    const m = TASK_LINE.exec(raw);
    if (m) return { ...other, isEmptyLine: false, done: m[2] !== ' ', text: m[3] };
    return other;
  });
}

export function isTask(item: TaskItem): boolean {
  return !item.isHeader && !item.isEmptyLine;
}

function taskLine(item: TaskItem): string {
  let line = item.raw;
  const m = TASK_LINE.exec(line);
  if (m && m[3] !== item.text) line = line.slice(0, line.length - m[3].length) + item.text;
  return line.replace(CHECKBOX, item.done ? '[x]' : '[ ]');
}

/** The file text: one line per item, each with its own line end, no line break added at the end. */
export function serializeTasks(items: readonly TaskItem[]): string {
  return items.map((item) => (isTask(item) ? taskLine(item) : item.raw) + (item.cr ? '\r' : '')).join('\n');
}

// ---- operations: each returns a new list and leaves the given one alone ----

export function toggleTask(items: readonly TaskItem[], id: number): TaskItem[] {
  return items.map((item) => (item.id === id && isTask(item) ? { ...item, done: !item.done } : item));
}

export function editTask(items: readonly TaskItem[], id: number, text: string): TaskItem[] {
  return items.map((item) => (item.id === id && isTask(item) ? { ...item, text } : item));
}

/** Adds a task after the last line that is not blank, so blank lines and the final line break
 *  stay at the end; answers null when the input is blank. The new line takes the file's line end. */
export function addTask(items: readonly TaskItem[], input: string, nowMs = Date.now()): TaskItem[] | null {
  const text = input.trim();
  if (!text) return null;
  const crlf = items.some((item) => item.cr);
  let at = items.length;
  while (at > 0 && isBlank(items[at - 1].raw)) at--;
  const added: TaskItem = { id: nowMs, done: false, text, isHeader: false, isEmptyLine: false, raw: `- [ ] ${text}` };
  const next = [...items];
  if (at < items.length) {
    if (crlf) added.cr = true;
  } else if (crlf && at > 0) {
    // The old last line now needs a line end of its own.
    next[at - 1] = { ...next[at - 1], cr: true };
  }
  next.splice(at, 0, added);
  return next;
}

export function deleteTask(items: readonly TaskItem[], id: number): TaskItem[] {
  return items.filter((item) => item.id !== id);
}

export function setAllDone(items: readonly TaskItem[], done: boolean): TaskItem[] {
  return items.map((item) => (isTask(item) ? { ...item, done } : item));
}

export function moveItem(items: readonly TaskItem[], from: number, to: number): TaskItem[] {
  const next = [...items];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
