// A change's proposal.md or design.md as the detail shows it: the text read from the file and,
// while the user edits it, the draft.
import { failureText } from '$lib/failure';
import { toast } from '$lib/notify';
import type { ProjectState } from '$lib/state/project.svelte';

export type DocumentKind = 'proposal' | 'design';
export type Tab = 'tasks' | 'proposal' | 'design' | 'specs' | 'diff';

const TEXTS = {
  proposal: { saved: 'changes.proposalSaved', failed: 'changes.proposalSaveFailed', log: 'Failed to save proposal:' },
  design: { saved: 'changes.designSaved', failed: 'changes.designSaveFailed', log: 'Failed to save design:' }
} as const;

/** Whether a change folder has left the project's list of changes (deleted on disk). */
export function folderGone(project: ProjectState, folder: string): boolean {
  return !project.changes.some((c) => c.path === folder);
}

export class EditableDocument {
  text = $state('');
  editing = $state(false);
  draft = $state('');

  /** `alive` is false once the detail that owns the document is gone. */
  constructor(
    private readonly project: ProjectState,
    readonly kind: DocumentKind,
    private readonly folder: string,
    private readonly alive: () => boolean
  ) {}

  start = (): void => {
    this.editing = true;
    this.draft = this.text;
  };

  cancel = (): void => {
    this.editing = false;
    this.draft = '';
  };

  save = async (): Promise<void> => {
    const text = this.draft;
    const texts = TEXTS[this.kind];
    // A change deleted on disk while its editor was open is written back whole by its save.
    const gone = folderGone(this.project, this.folder);
    try {
      await this.project.writeFile(`${this.folder}/${this.kind}.md`, text, gone);
      // Listed again before the editor closes: the row stays on screen only while a draft holds it.
      if (gone) await this.project.refreshProjectData();
    } catch (e) {
      // The editor stays open with the draft: the user's text is not lost to a refused write.
      console.error(texts.log, e);
      const { t } = this.project.locale;
      toast.error(failureText(t(texts.failed), e, t));
      return;
    }
    if (this.alive()) {
      this.text = text;
      this.cancel();
    }
    toast.success(this.project.locale.t(texts.saved));
  };
}

// What the user chose or typed in an open change. It lives as long as the row stays open, not
// as long as the row is on screen: a search that hides the row for a while must not drop a draft.
export class ChangeView {
  activeTab = $state<Tab>('tasks');
  specEditCap = $state<string | null>(null);
  specEdit = $state('');
  open = true;
  readonly proposal: EditableDocument;
  readonly design: EditableDocument;

  /** Whether an editor holds text the user has not saved. */
  get hasDraft(): boolean {
    return this.proposal.editing || this.design.editing || this.specEditCap !== null;
  }

  constructor(project: ProjectState, folder: string) {
    this.proposal = new EditableDocument(project, 'proposal', folder, () => this.open);
    this.design = new EditableDocument(project, 'design', folder, () => this.open);
  }
}
