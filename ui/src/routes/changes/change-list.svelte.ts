// The In Progress list. The open row also holds the view of its change's detail, which goes
// when the row closes. A change deleted on disk while one of its editors holds a draft stays
// listed where it was, from its last record, until the draft is saved (which writes the change
// back) or discarded; without a draft its row closes.
import { untrack } from 'svelte';
import { ListPage } from '$lib/list-page.svelte';
import type { ChangeInfo } from '$lib/records';
import type { ProjectState } from '$lib/state/project.svelte';
import { ChangeView } from './document.svelte';

interface Listed {
  change: ChangeInfo;
  index: number;
}

export class ChangeList extends ListPage<ChangeInfo> {
  view = $state.raw<ChangeView | null>(null);
  /** The open change as the list last held it, and where. */
  #last = $state.raw<Listed | null>(null);
  /** The open change while it is gone from disk and a draft keeps it on screen. */
  readonly gone: Listed | null = $derived.by(() => {
    const last = this.#last;
    if (!last || this.expandedId !== last.change.id || !this.view?.hasDraft) return null;
    return this.project.changes.some((c) => c.id === last.change.id) ? null : last;
  });

  /** Made while the page's component starts, whose end it follows. */
  constructor(private readonly project: ProjectState) {
    super(project, () => this.#shown(), { page: 'changes', category: 'change', scope: 'change', row: 'change' });
    // The open change's folder belongs to the project it was read from: once another project is
    // open, a change of the same name there must not show, or be saved into, the old folder.
    let projectPath = project.currentProject?.path ?? null;
    $effect.pre(() => {
      const next = project.currentProject?.path ?? null;
      untrack(() => {
        if (next !== projectPath && this.expandedId !== null) this.collapse();
      });
      projectPath = next;
    });
    $effect.pre(() => {
      const changes = project.changes;
      const id = this.expandedId;
      const draft = this.view?.hasDraft ?? false;
      untrack(() => {
        if (id === null) return;
        const index = changes.findIndex((c) => c.id === id);
        if (index >= 0) this.#last = { change: changes[index], index };
        else if (!draft) this.collapse();
      });
    });
  }

  #shown(): ChangeInfo[] {
    const changes = this.project.changes;
    const gone = this.gone;
    if (!gone) return changes;
    const at = Math.min(gone.index, changes.length);
    return [...changes.slice(0, at), gone.change, ...changes.slice(at)];
  }

  override collapse = (): void => {
    if (this.view) this.view.open = false;
    this.view = null;
    this.expandedId = null;
    this.#last = null;
  };

  protected override open(change: ChangeInfo): void {
    this.view = new ChangeView(this.project, change.path);
    this.expandedId = change.id;
  }
}
