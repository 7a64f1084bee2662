// The Overview page's rules that do not depend on rendering.
import type { OpenspecCliStatus, TodoItem } from './records';

export const CONTEXT_PREVIEW_LINES = 8;
export const OVERVIEW_MEMO_LIMIT = 5;

/** Open memos, newest first by creation time whatever their order, at most `limit`. */
export function openMemos(list: readonly TodoItem[], limit = OVERVIEW_MEMO_LIMIT): TodoItem[] {
  return list
    .filter((item) => !item.completed)
    .sort((a, b) => b.created_at - a.created_at)
    .slice(0, limit);
}

export function contextLines(text: string): string[] {
  return text.split('\n');
}

/** The first lines of a long context, or null when it is short enough to show whole. */
export function contextPreview(text: string, max = CONTEXT_PREVIEW_LINES): string | null {
  const lines = contextLines(text);
  return lines.length > max ? lines.slice(0, max).join('\n') : null;
}

export type CliWarning = { kind: 'missing' | 'outdated'; command: string };

export function cliWarning(status: OpenspecCliStatus | null, hasOpenspec: boolean): CliWarning | null {
  if (!status || !hasOpenspec) return null;
  if (!status.installed) return { kind: 'missing', command: 'npm install -g @fission-ai/openspec' };
  if (!status.meets_minimum) return { kind: 'outdated', command: 'npm update -g @fission-ai/openspec' };
  return null;
}
