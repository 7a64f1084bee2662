// What the In Progress page shows about a change beyond its list record: the records of its
// delta specs, validation and archive preview, and the small rules the page derives from them.
import type { ChangeInfo } from './stores/types';
import type { Translate } from './i18n';

export interface RequirementBlock {
  name: string;
  [key: string]: unknown;
}

export interface DeltaPlan {
  added: RequirementBlock[];
  modified: RequirementBlock[];
  removed: string[];
  renamed: { from: string; to: string }[];
}

export interface DeltaSpecInfo {
  capability: string;
  path: string;
  content: string;
  plan: DeltaPlan;
}

export interface ChangeValidateResult {
  is_valid: boolean;
  errors: string[];
  warnings: string[];
}

export interface DeltaSpecValidationResult {
  is_valid: boolean;
  errors: string[];
  has_content: boolean;
}

export interface SpecUpdateInfo {
  capability: string;
  exists: boolean;
  added: number;
  modified: number;
  removed: number;
  renamed: number;
}

export interface ArchivePreview {
  change_id: string;
  spec_updates: SpecUpdateInfo[];
  incomplete_tasks: number;
  warnings: string[];
  has_delta_specs: boolean;
}

export function progressOf(change: Pick<ChangeInfo, 'tasks_total' | 'tasks_done'>): number {
  return change.tasks_total === 0 ? 0 : Math.round((change.tasks_done / change.tasks_total) * 100);
}

/** Requirement counts over all delta specs; renames are not counted. */
export function specTotals(deltas: readonly DeltaSpecInfo[]): { added: number; modified: number; removed: number } {
  const totals = { added: 0, modified: 0, removed: 0 };
  for (const d of deltas) {
    totals.added += d.plan?.added?.length ?? 0;
    totals.modified += d.plan?.modified?.length ?? 0;
    totals.removed += d.plan?.removed?.length ?? 0;
  }
  return totals;
}

/** The toast for a validation answer: passed, or failed with the error count in full-width parentheses. */
export function validationToast(result: ChangeValidateResult, t: Translate): { kind: 'success' | 'error'; text: string } {
  if (result.is_valid) return { kind: 'success', text: t('changes.validatePassed') };
  return { kind: 'error', text: `${t('changes.validateFailed')}\uFF08${result.errors.length} ${t('changes.errors')}\uFF09` };
}

export function specWarningMessage(errors: readonly string[], t: Translate): string {
  return `${errors.join('\n')}\n\n${t('changes.specSaveAnyway')}`;
}

export function hasSpecChanges(preview: ArchivePreview | null | undefined): boolean {
  return !!preview && preview.spec_updates.some((u) => u.added > 0 || u.modified > 0 || u.removed > 0 || u.renamed > 0);
}

/** The text of a rejected command: the bridge rejects with the native error text itself. */
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** A question for the page's one confirmation dialog, with what to do on confirm. */
export interface Ask {
  title: string;
  message: string;
  variant: 'default' | 'danger';
  action: () => void;
}
