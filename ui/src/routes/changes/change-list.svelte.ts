// The In Progress list. The open row also holds the view of its change's detail, which goes
// when the row closes.
import { onDestroy } from 'svelte';
import { get } from 'svelte/store';
import { ListPage } from '$lib/list-page.svelte';
import { changes, currentProject, type ChangeInfo } from '$lib/stores/project';
import { ChangeView } from './document.svelte';

export class ChangeList extends ListPage<ChangeInfo> {
  view = $state.raw<ChangeView | null>(null);

  /** Made while the page's component starts, whose end it follows. */
  constructor() {
    super(changes, { page: 'changes', category: 'change', scope: 'change', row: 'change' });
    // The open change's folder belongs to the project it was read from: once another project is
    // open, a change of the same name there must not show, or be saved into, the old folder.
    let projectPath = get(currentProject)?.path ?? null;
    const unsubscribeProject = currentProject.subscribe((p) => {
      const next = p?.path ?? null;
      if (next !== projectPath && this.expandedId !== null) this.collapse();
      projectPath = next;
    });
    onDestroy(unsubscribeProject);
  }

  override collapse = (): void => {
    if (this.view) this.view.open = false;
    this.view = null;
    this.expandedId = null;
  };

  protected override open(change: ChangeInfo): void {
    this.view = new ChangeView(change.path);
    this.expandedId = change.id;
  }
}
