// The archive flow of the In Progress page: the preview dialog for one change, then the archive
// itself with the options chosen there.
import { alertFailure } from '$lib/failure';
import type { ProjectState } from '$lib/state/project.svelte';
import type { ArchivePreview } from '$lib/records';

export class ArchiveFlow {
  show = $state(false);
  loading = $state(false);
  preview = $state<ArchivePreview | null>(null);
  archivingId = $state<string | null>(null);
  #pendingId: string | null = null;
  #previewSeq = 0;

  /** `leaving` is called with the id of a change about to be archived; what it answers runs once
   *  the change has left the list. */
  constructor(
    private readonly project: ProjectState,
    private readonly leaving: (id: string) => () => Promise<void>
  ) {}

  start = async (id: string): Promise<void> => {
    if (this.archivingId !== null) return;
    const seq = ++this.#previewSeq;
    this.#pendingId = id;
    this.preview = null;
    this.loading = true;
    this.show = true;
    try {
      const preview = await this.project.previewArchive(id);
      // A preview asked for before the dialog was cancelled or reopened belongs to no dialog.
      if (seq === this.#previewSeq) this.preview = preview;
    } catch (e) {
      if (seq === this.#previewSeq && this.#alert(e)) this.show = false;
    } finally {
      if (seq === this.#previewSeq) this.loading = false;
    }
  };

  #alert(e: unknown): boolean {
    const { t } = this.project.locale;
    return alertFailure(t('changes.archiveFailed'), e, t);
  }

  cancel = (): void => {
    this.#previewSeq++;
    this.#pendingId = null;
    this.preview = null;
    this.loading = false;
  };

  confirm = async (skipSpecs: boolean, markTasksComplete: boolean): Promise<void> => {
    if (this.#pendingId === null) return;
    const id = this.#pendingId;
    this.archivingId = id;
    const left = this.leaving(id);
    try {
      const result = await this.project.archiveChange(id, skipSpecs, markTasksComplete);
      await left();
      // A journal set aside or a file kept as the user changed it must reach the user, not a log.
      const notes = result?.warnings ?? [];
      if (notes.length > 0) alert([this.project.locale.t('changes.archivedWithNotes'), ...notes].join('\n\n'));
    } catch (e) {
      this.#alert(e);
    } finally {
      this.archivingId = null;
      this.#pendingId = null;
      this.preview = null;
    }
  };
}
