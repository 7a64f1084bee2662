// The agents card's state: the open project's agents, the dialog that adds and removes them,
// and the skill refresh for the installed ones, with what the last of those left as it was.
import { keptNotices } from '$lib/agents';
import type { Bridge } from '$lib/bridge';
import { failureText, isStaleAnswer } from '$lib/failure';
import { toast } from '$lib/notify';
import type { AgentInfo, ProjectInfo } from '$lib/records';
import type { ProjectState } from '$lib/state/project.svelte';

export class Agents {
  list = $state<AgentInfo[]>([]);
  loading = $state(false);
  showDialog = $state(false);
  refreshing = $state(false);
  /** The files and skills the last change or refresh left as they were, a sentence each. */
  notices = $state<string[]>([]);
  installed = $derived(this.list.filter((a) => a.installed));

  constructor(
    private readonly bridge: Bridge,
    private readonly state: ProjectState
  ) {}

  /** Reads the agents of a project with openspec/; none without. */
  follow(project: ProjectInfo | null): void {
    this.notices = [];
    if (project?.has_openspec) {
      this.state.listInstalledAgents().then(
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
      this.list = await this.state.listInstalledAgents();
      this.showDialog = true;
    } catch (e) {
      if (!isStaleAnswer(e)) toast.error(failureText(this.state.locale.t('agents.loadFailed'), e, this.state.locale.t));
    } finally {
      this.loading = false;
    }
  };

  apply = async (toAdd: string[], toRemove: string[]): Promise<void> => {
    const { t } = this.state.locale;
    this.notices = [];
    try {
      const removed = toRemove.length > 0 ? await this.state.removeAgents(toRemove) : null;
      const added = toAdd.length > 0 ? await this.state.addAgents(toAdd) : null;
      const left = removed ? keptNotices({ kept: [], openspec_files: removed.openspec_files }, t) : [];
      this.notices = [...(removed ? keptNotices(removed, t) : []), ...(added ? keptNotices(added, t) : [])];
      // An agent the openspec tool installed stays installed: that is not told as done.
      if (left.length > 0) left.forEach((notice) => toast.warning(notice));
      else toast.success(t('agents.updateSuccess'));
      this.state.listInstalledAgents().then(
        (list) => (this.list = list),
        () => {}
      );
    } catch (e) {
      if (isStaleAnswer(e)) return;
      console.error('Failed to update agents:', e);
      toast.error(failureText(this.state.locale.t('agents.updateFailed'), e, this.state.locale.t));
    }
  };

  refreshSkills = async (): Promise<void> => {
    const project = this.state.currentProject;
    const path = project?.path ?? null;
    if (project?.has_openspec !== true || this.refreshing || !path) return;
    this.refreshing = true;
    this.notices = [];
    try {
      const setUp = await this.bridge.invoke('refresh_openspec_skills', {
        projectPath: path,
        tools: this.installed.map((a) => a.id)
      });
      this.notices = keptNotices(setUp, this.state.locale.t);
      toast.success(this.state.locale.t('agents.refreshSuccess'));
    } catch (e) {
      console.error('Failed to refresh skills:', e);
      toast.error(failureText(this.state.locale.t('agents.refreshFailed'), e, this.state.locale.t));
    } finally {
      this.refreshing = false;
    }
  };
}
