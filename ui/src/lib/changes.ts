// What the In Progress page shows about a change beyond its list record: the records of its
// delta specs, validation and archive preview, and the small rules the page derives from them.
import type { ArchivePreview, ChangeInfo, ChangeValidateResult } from './records';
import type { Translate } from './i18n';

export type { ArchivePreview, ChangeValidateResult, DeltaSpecInfo, SpecUpdateInfo } from './records';

export function progressOf(change: Pick<ChangeInfo, 'tasks_total' | 'tasks_done'>): number {
  return change.tasks_total === 0 ? 0 : Math.round((change.tasks_done / change.tasks_total) * 100);
}

/** The toast for a validation answer: passed; passed with warnings, each on its own line, so a
 *  warning is never shown as a plain pass; or failed with the error count in full-width parentheses. */
export function validationToast(
  result: ChangeValidateResult,
  t: Translate
): { kind: 'success' | 'warning' | 'error'; text: string } {
  const warnings = result.warnings ?? [];
  if (result.is_valid && warnings.length > 0) {
    const head =
      warnings.length === 1
        ? t('changes.validatePassedWithWarning')
        : t('changes.validatePassedWithWarnings', { n: warnings.length });
    return { kind: 'warning', text: [head, ...warnings.map((w) => `• ${w}`)].join('\n') };
  }
  if (result.is_valid) return { kind: 'success', text: t('changes.validatePassed') };
  return {
    kind: 'error',
    text: `${t('changes.validateFailed')}\uFF08${result.errors.length} ${t('changes.errors')}\uFF09`
  };
}

export function specWarningMessage(errors: readonly string[], t: Translate): string {
  return `${errors.join('\n')}\n\n${t('changes.specSaveAnyway')}`;
}

export function hasSpecChanges(preview: ArchivePreview | null | undefined): boolean {
  return !!preview && preview.spec_updates.some((u) => u.added > 0 || u.modified > 0 || u.removed > 0 || u.renamed > 0);
}

/** A question for the page's one confirmation dialog, with what to do on confirm. */
export interface Ask {
  title: string;
  message: string;
  variant: 'default' | 'danger';
  action: () => void;
}
