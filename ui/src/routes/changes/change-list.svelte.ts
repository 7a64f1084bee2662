// The In Progress list. The open row also holds the view of its change's detail, which goes
// when the row closes.
import { untrack } from 'svelte';
import { ListPage } from '$lib/list-page.svelte';
import type { ChangeInfo } from '$lib/records';
import type { ProjectState } from '$lib/state/project.svelte';
import { ChangeView } from './document.svelte';

export class ChangeList extends ListPage<ChangeInfo> {
  view = $state.raw<ChangeView | null>(null);

  /** Made while the page's component starts, whose end it follows. */
  constructor(private readonly project: ProjectState) {
    super(project, () => project.changes, { page: 'changes', category: 'change', scope: 'change', row: 'change' });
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
  }

  override collapse = (): void => {
    if (this.view) this.view.open = false;
    this.view = null;
    this.expandedId = null;
  };

  protected override open(change: ChangeInfo): void {
    this.view = new ChangeView(this.project, change.path);
    this.expandedId = change.id;
  }
}
