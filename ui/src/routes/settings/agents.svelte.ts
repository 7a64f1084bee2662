// The agents card's state: the open project's agents, the dialog that adds and removes them,
// and the skill refresh for the installed ones.
import { get } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { failureText, isStaleAnswer } from '$lib/failure';
import { t } from '$lib/i18n';
import { toast } from '$lib/notify';
import { addAgents, listInstalledAgents, removeAgents, type AgentInfo, type ProjectInfo } from '$lib/stores/project';

export class Agents {
  list = $state<AgentInfo[]>([]);
  loading = $state(false);
  showDialog = $state(false);
  refreshing = $state(false);
  installed = $derived(this.list.filter((a) => a.installed));

  /** `project` reads the open project at each action. */
  constructor(private readonly project: () => ProjectInfo | null) {}

  /** Reads the agents of a project with openspec/; none without. */
  follow(project: ProjectInfo | null): void {
    if (project?.has_openspec) {
      listInstalledAgents().then(
        (list) => (this.list = list),
        () => {}
      );
    } else {
      this.list = [];
    }
  }

  openDialog = async (): Promise<void> => {
    this.loading = true;
    try {
      this.list = await listInstalledAgents();
      this.showDialog = true;
    } catch (e) {
      if (!isStaleAnswer(e)) toast.error(failureText(get(t)('agents.loadFailed'), e));
    } finally {
      this.loading = false;
    }
  };

  apply = async (toAdd: string[], toRemove: string[]): Promise<void> => {
    try {
      if (toRemove.length > 0) await removeAgents(toRemove);
      if (toAdd.length > 0) await addAgents(toAdd);
      toast.success(get(t)('agents.updateSuccess'));
      listInstalledAgents().then(
        (list) => (this.list = list),
        () => {}
      );
    } catch (e) {
      if (isStaleAnswer(e)) return;
      console.error('Failed to update agents:', e);
      toast.error(failureText(get(t)('agents.updateFailed'), e));
    }
  };

  refreshSkills = async (): Promise<void> => {
    const project = this.project();
    const path = project?.path ?? null;
    if (project?.has_openspec !== true || this.refreshing || !path) return;
    this.refreshing = true;
    try {
      await invoke('refresh_openspec_skills', { projectPath: path, tools: this.installed.map((a) => a.id) });
      toast.success(get(t)('agents.refreshSuccess'));
    } catch (e) {
      console.error('Failed to refresh skills:', e);
      toast.error(failureText(get(t)('agents.refreshFailed'), e));
    } finally {
      this.refreshing = false;
    }
  };
}
