// The recent-projects list. Its file is saved whole: until it has been read once, nothing is
// saved over it.
import type { Bridge } from '../bridge';
import type { RecentProject } from '../records';

const RECENT_UNSTARRED_LIMIT = 10;

export function getProjectDisplayName(entry: { path: string; name?: string | null }): string {
  if (typeof entry.name === 'string' && entry.name !== '') return entry.name;
  const last = entry.path.split(/[/\\]/).pop();
  return last || entry.path;
}

export class RecentProjects {
  recentProjects = $state.raw<RecentProject[]>([]);
  #loaded = false;

  constructor(private readonly bridge: Bridge) {}

  loadRecentProjects = async (): Promise<void> => {
    try {
      this.recentProjects = await this.bridge.invoke('load_recent_projects');
      this.#loaded = true;
    } catch (e) {
      console.error('Failed to load recent projects:', e);
      this.recentProjects = [];
      this.#loaded = false;
    }
  };

  addRecentProject = (path: string): void => {
    const list = this.recentProjects;
    const old = list.find((p) => p.path === path);
    const entry: RecentProject = {
      path,
      name: old?.name ?? null,
      starred: old?.starred ?? false,
      // eslint-disable-next-line svelte/prefer-svelte-reactivity -- read once as text, never kept
      last_opened_at: new Date().toISOString()
    };
    let unstarred = 0;
    const kept = [entry, ...list.filter((p) => p.path !== path)].filter(
      (p) => p.starred || ++unstarred <= RECENT_UNSTARRED_LIMIT
    );
    const time = (p: RecentProject) => {
      const ms = Date.parse(p.last_opened_at);
      return Number.isNaN(ms) ? -Infinity : ms;
    };
    this.recentProjects = kept.sort((a, b) => time(b) - time(a));
  };

  saveRecentProjects = (): Promise<void> => {
    if (!this.#loaded) {
      console.error('Failed to save recent projects:', 'the list was never read from disk');
      return Promise.resolve();
    }
    return this.bridge.invoke('save_recent_projects', { projects: this.recentProjects }).then(
      () => {},
      (e) => console.error('Failed to save recent projects:', e)
    );
  };

  updateRecentProject = async (path: string, changes: { name?: string; starred?: boolean }): Promise<void> => {
    try {
      await this.bridge.invoke('update_recent_project', {
        path,
        name: changes.name ?? null,
        starred: changes.starred ?? null
      });
      await this.loadRecentProjects();
    } catch (e) {
      console.error('Failed to update recent project:', e);
      throw e;
    }
  };

  removeRecentProject = (path: string): Promise<void> => {
    this.recentProjects = this.recentProjects.filter((p) => p.path !== path);
    return this.saveRecentProjects();
  };

  toggleRecentStar = (path: string): Promise<void> => {
    const entry = this.recentProjects.find((p) => p.path === path);
    return this.updateRecentProject(path, { starred: !(entry?.starred ?? false) });
  };
}
