// The recent-projects list. Its file is saved whole: until it has been read once, nothing is
// saved over it.
import { get, writable } from 'svelte/store';
import type { Bridge } from '../bridge';
import type { RecentProject } from '../records';

const RECENT_UNSTARRED_LIMIT = 10;

export function getProjectDisplayName(entry: { path: string; name?: string | null }): string {
  if (typeof entry.name === 'string' && entry.name !== '') return entry.name;
  const last = entry.path.split(/[/\\]/).pop();
  return last || entry.path;
}

export function createRecentProjects(bridge: Bridge) {
  const recentProjects = writable<RecentProject[]>([]);
  let loaded = false;

  async function loadRecentProjects(): Promise<void> {
    try {
      recentProjects.set(await bridge.invoke('load_recent_projects'));
      loaded = true;
    } catch (e) {
      console.error('Failed to load recent projects:', e);
      recentProjects.set([]);
      loaded = false;
    }
  }

  function addRecentProject(path: string): void {
    const list = get(recentProjects);
    const old = list.find((p) => p.path === path);
    const entry: RecentProject = {
      path,
      name: old?.name ?? null,
      starred: old?.starred ?? false,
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
    recentProjects.set(kept.sort((a, b) => time(b) - time(a)));
  }

  function saveRecentProjects(): Promise<void> {
    if (!loaded) {
      console.error('Failed to save recent projects:', 'the list was never read from disk');
      return Promise.resolve();
    }
    return bridge.invoke('save_recent_projects', { projects: get(recentProjects) }).then(
      () => {},
      (e) => console.error('Failed to save recent projects:', e)
    );
  }

  async function updateRecentProject(path: string, changes: { name?: string; starred?: boolean }): Promise<void> {
    try {
      await bridge.invoke('update_recent_project', {
        path,
        name: changes.name ?? null,
        starred: changes.starred ?? null
      });
      await loadRecentProjects();
    } catch (e) {
      console.error('Failed to update recent project:', e);
      throw e;
    }
  }

  return {
    recentProjects,
    loadRecentProjects,
    addRecentProject,
    saveRecentProjects,
    updateRecentProject,
    removeRecentProject(path: string): Promise<void> {
      recentProjects.update((list) => list.filter((p) => p.path !== path));
      return saveRecentProjects();
    },
    toggleRecentStar(path: string): Promise<void> {
      const entry = get(recentProjects).find((p) => p.path === path);
      return updateRecentProject(path, { starred: !(entry?.starred ?? false) });
    }
  };
}

export type RecentProjects = ReturnType<typeof createRecentProjects>;
