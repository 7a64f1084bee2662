// The open project and everything the pages show about it, and one small wrapper per native
// command. Pages read these stores reactively and call commands only through the wrappers.
//
// The stores are built by factories that take the bridge: the app builds one set at load, a
// test builds a fresh set for each case. Memos, recent projects and the file watcher are their
// own modules; this one opens projects and reads their lists, and puts the set together under
// the names the pages use.
import { derived, get, writable } from 'svelte/store';
import { tick } from 'svelte';
import { windowBridge, type Bridge } from '../bridge';
import { t } from '../i18n';
import { toast } from '../notify';
import { startNavTour } from './tour';
import { createMemos } from './memos';
import { createRecentProjects } from './recent';
import { createProjectScope } from './scope';
import { createWatcher } from './watcher';
import type {
  ArchivedInfo,
  ChangeInfo,
  OpenspecCliStatus,
  ProjectInfo,
  SearchDbStatus,
  SearchHit,
  SpecInfo
} from '../records';

export type * from './types';
export { isStaleAnswer } from '../failure';
export { getProjectDisplayName } from './recent';

const STALE_DAYS_MS = 10080 * 60 * 1000;
const INDEX_START_DELAY_MS = 100;

export interface Stats {
  specsCount: number;
  changesCount: number;
  archivedCount: number;
  staleChangesCount: number;
  incompleteTodosCount: number;
}

export function isStale(modified: number | null | undefined, nowMs: number): boolean {
  return !!modified && nowMs - modified * 1000 > STALE_DAYS_MS;
}

/** Every store and wrapper of the app, over one bridge. */
export function createAppStores(bridge: Bridge) {
  const { invoke } = bridge;
  const scope = createProjectScope();
  const { currentProject } = scope;
  const memos = createMemos(bridge, scope);
  const recent = createRecentProjects(bridge);
  const watcher = createWatcher(bridge, () => void refreshProjectData());
  const { todos, loadTodos } = memos;

  const specs = writable<SpecInfo[]>([]);
  const changes = writable<ChangeInfo[]>([]);
  const archived = writable<ArchivedInfo[]>([]);
  const isLoading = writable(false);
  const configContext = writable('');
  const searchResults = writable<SearchHit[]>([]);
  const isSearching = writable(false);
  const searchDbStatus = writable<SearchDbStatus>('idle');
  const showInitModal = writable(false);
  const showMigrateModal = writable(false);
  const migrateTools = writable<string[]>([]);
  const openspecCliStatus = writable<OpenspecCliStatus | null>(null);
  const showRecentSidebar = writable(false);

  const stats = derived([currentProject, specs, changes, archived, todos], ([p, s, c, a, td]): Stats => {
    if (!p) return { specsCount: 0, changesCount: 0, archivedCount: 0, staleChangesCount: 0, incompleteTodosCount: 0 };
    const now = Date.now();
    return {
      specsCount: s.length,
      changesCount: c.length,
      archivedCount: a.length,
      staleChangesCount: c.filter((ch) => isStale(ch.modified, now)).length,
      incompleteTodosCount: td.filter((item) => !item.completed).length
    };
  });

  let openSeq = 0; // every openProject call; the newest one alone may replace the project

  /** Opens the project at `path`. Resolves true when it is still the open project at the end,
   *  false when a later open took over meanwhile (then that one owns every store). */
  async function openProject(path: string): Promise<boolean> {
    const seq = ++openSeq;
    isLoading.set(true);
    searchDbStatus.set('idle');
    let info: ProjectInfo;
    try {
      info = await invoke('get_project_info', { path });
    } catch (e) {
      if (seq === openSeq) isLoading.set(false);
      throw e;
    }
    if (seq !== openSeq) return false;
    const gen = scope.advance();
    if (get(currentProject)?.path !== info.path) {
      // Their actions were chosen for the project being left.
      showInitModal.set(false);
      showMigrateModal.set(false);
    }
    currentProject.set(info);
    memos.forgetLoaded();
    recent.addRecentProject(path);
    if (info.frontmatter_updated) toast.success(get(t)('project.frontmatterUpdated'));

    if (info.has_openspec) {
      await Promise.all([refreshProjectData(path), loadTodos(), checkMigrationStatus(path), checkOpenspecCli()]);
      if (gen !== scope.generation()) return false;
      setTimeout(() => startSearchIndex(path, gen), INDEX_START_DELAY_MS);
      await tick();
      if (gen !== scope.generation()) return false;
      startNavTourAfterDialogs(gen);
    } else {
      specs.set([]);
      changes.set([]);
      archived.set([]);
      // Memos and context belong to a project; the previous project's must not stay on screen.
      configContext.set('');
      await loadTodos();
      if (gen !== scope.generation()) return false;
    }
    isLoading.set(false);
    return true;
  }

  // The native side runs index starts one at a time in call order, each ending with one
  // "search-db-ready" that names no project. So the events are matched to the starts in order,
  // and only the current project's own start may set the status: after a switch the previous
  // project's late event must not say that the new project's index is ready.
  const pendingIndexStarts: number[] = [];

  function startSearchIndex(path: string, gen: number): void {
    if (gen !== scope.generation()) return;
    searchDbStatus.set('initializing');
    pendingIndexStarts.push(gen);
    invoke('init_search_db', { projectPath: path })
      .catch((e) => {
        // A start that was refused sends no event.
        const at = pendingIndexStarts.indexOf(gen);
        if (at >= 0) pendingIndexStarts.splice(at, 1);
        console.warn('Failed to initialize search database:', e);
        if (gen === scope.generation()) searchDbStatus.set('error');
      })
      .finally(() => void recent.saveRecentProjects());
  }

  /** The "search-db-ready" event: the outcome of the oldest index start still waiting for one. */
  function onSearchDbReady(payload: string): void {
    const gen = pendingIndexStarts.shift();
    if (gen === undefined || gen !== scope.generation()) return;
    searchDbStatus.set(payload === 'ready' ? 'ready' : 'error');
  }

  async function refreshProjectData(path?: string): Promise<void> {
    const target = path ?? scope.currentPath();
    if (!target) return;
    const gen = scope.generation();
    isLoading.set(true);
    const projectPath = target;
    const [s, c, a, ctx] = await Promise.allSettled([
      invoke('list_specs', { projectPath }),
      invoke('list_changes', { projectPath }),
      invoke('list_archived', { projectPath }),
      invoke('read_config_context', { projectPath })
    ]);
    if (gen !== scope.generation()) return;
    if (s.status === 'fulfilled' && c.status === 'fulfilled' && a.status === 'fulfilled') {
      specs.set(s.value);
      changes.set(c.value);
      archived.set(a.value);
      configContext.set(ctx.status === 'fulfilled' ? ctx.value : '');
    }
    isLoading.set(false);
  }

  /** The call for the open project; rejects with StaleAnswer when another one opened meanwhile. */
  function inProject<T>(call: (projectPath: string) => Promise<T>): Promise<T> {
    const { path, gen } = scope.needProject();
    return scope.forProject(gen, call(path));
  }

  /** As inProject, then reads the project's lists again. */
  async function changingProject<T>(call: (projectPath: string) => Promise<T>): Promise<T> {
    const { path, gen } = scope.needProject();
    const result = await scope.forProject(gen, call(path));
    await refreshProjectData(path);
    return result;
  }

  async function searchContent(query: string, scopeName?: string | null): Promise<SearchHit[]> {
    const p = get(currentProject);
    if (!p) return [];
    const gen = scope.generation();
    isSearching.set(true);
    try {
      const hits = await invoke('search_content', { projectPath: p.path, query, scope: scopeName ?? null });
      if (gen !== scope.generation()) return [];
      searchResults.set(hits);
      return hits;
    } finally {
      isSearching.set(false);
    }
  }

  async function checkMigrationStatus(path: string): Promise<void> {
    const gen = scope.generation();
    try {
      const legacy = await invoke('detect_legacy_openspec', { projectPath: path });
      if (!legacy || gen !== scope.generation()) return;
      const agents = await invoke('list_installed_agents', { projectPath: path });
      if (gen !== scope.generation()) return;
      migrateTools.set(agents.filter((a) => a.installed).map((a) => a.id));
      showMigrateModal.set(true);
    } catch (e) {
      console.warn('Failed to check migration status:', e);
    }
  }

  async function checkOpenspecCli(): Promise<void> {
    try {
      openspecCliStatus.set(await invoke('detect_openspec_cli'));
    } catch (e) {
      console.warn('Failed to check openspec CLI:', e);
      openspecCliStatus.set(null);
    }
  }

  // The tour's popovers point at tabs behind a dimmed dialog while one is open, so it waits for
  // the dialogs to close; a project opened meanwhile owns its own tour.
  let pendingTour: (() => void) | null = null;
  function startNavTourAfterDialogs(gen: number): void {
    pendingTour?.();
    pendingTour = null;
    const open = derived([showInitModal, showMigrateModal], ([i, m]) => i || m);
    let stop: (() => void) | null = null;
    let done = false;
    const cancel = () => {
      done = true;
      stop?.();
      if (pendingTour === cancel) pendingTour = null;
    };
    stop = open.subscribe((dialogOpen) => {
      if (done || dialogOpen) return;
      cancel();
      if (gen === scope.generation()) startNavTour();
    });
    if (done) stop();
    else pendingTour = cancel;
  }

  return {
    currentProject,
    specs,
    changes,
    archived,
    isLoading,
    configContext,
    searchResults,
    isSearching,
    searchDbStatus,
    showInitModal,
    showMigrateModal,
    migrateTools,
    openspecCliStatus,
    showRecentSidebar,
    stats,
    ...memos,
    ...recent,
    ...watcher,

    projectGeneration: scope.generation,
    openProject,
    onSearchDbReady,
    refreshProjectData,
    searchContent,

    async writeConfigContext(context: string): Promise<void> {
      await inProject((projectPath) => invoke('write_config_context', { projectPath, context }));
      configContext.set(context);
    },

    readFile: (filePath: string) => invoke('read_file', { filePath }),
    writeFile: (filePath: string, content: string) => invoke('write_file', { filePath, content }),
    getChangeDeltas: (changePath: string) => invoke('get_change_deltas', { changePath }),
    getTracesForSpec: (specPath: string) => invoke('get_spec_traces', { specPath }),
    validateDeltaSpecContent: (content: string) => invoke('validate_delta_spec_content', { content }),

    // ---- change operations ----

    validateChange: (changeId: string) =>
      inProject((projectPath) => invoke('validate_change_cmd', { projectPath, changeId })),
    previewArchive: (changeId: string) =>
      inProject((projectPath) => invoke('preview_archive', { projectPath, changeId })),
    archiveChange: (changeId: string, skipSpecs = false, markTasksComplete = false) =>
      changingProject((projectPath) =>
        invoke('archive_change_full', { projectPath, changeId, skipSpecs, markTasksComplete })
      ),
    async deleteChange(changeId: string): Promise<void> {
      await changingProject((projectPath) => invoke('delete_change', { projectPath, changeId }));
    },
    async canUnarchive(archivedId: string): Promise<boolean> {
      const p = get(currentProject);
      if (!p) return false;
      return scope.forProject(scope.generation(), invoke('can_unarchive', { projectPath: p.path, archivedId }));
    },
    unarchiveChange: (archivedId: string) =>
      changingProject((projectPath) => invoke('unarchive_change', { projectPath, archivedId })),
    async deleteArchived(archivedId: string): Promise<void> {
      await changingProject((projectPath) => invoke('delete_archived', { projectPath, archivedId }));
    },

    // ---- agents and tools ----

    /** Initialises OpenSpec, then opens the project again and watches it: the watcher started at
     *  the first open had no openspec/ folder to watch. */
    async initOpenspec(tools: string[] = ['claude']): Promise<void> {
      const { path, gen } = scope.needProject();
      await scope.forProject(gen, invoke('init_openspec', { projectPath: path, tools }));
      if (await openProject(path)) await watcher.startWatcher(path);
    },
    listInstalledAgents: () => inProject((projectPath) => invoke('list_installed_agents', { projectPath })),
    async addAgents(agents: string[]): Promise<void> {
      await inProject((projectPath) => invoke('add_agents', { projectPath, agents }));
    },
    async removeAgents(agents: string[]): Promise<void> {
      await inProject((projectPath) => invoke('remove_agents', { projectPath, agents }));
    },
    getCliStatus: () => invoke('get_cli_status'),
    installCliCommand: () => invoke('install_cli_command'),
    uninstallCliCommand: () => invoke('uninstall_cli_command'),
    openInitModal(): void {
      showInitModal.set(true);
    }
  };
}

export type AppStores = ReturnType<typeof createAppStores>;

export const {
  currentProject,
  specs,
  changes,
  archived,
  isLoading,
  configContext,
  searchResults,
  isSearching,
  searchDbStatus,
  showInitModal,
  showMigrateModal,
  migrateTools,
  openspecCliStatus,
  showRecentSidebar,
  stats,
  todos,
  loadTodos,
  addTodo,
  toggleTodo,
  deleteTodo,
  updateTodo,
  reorderTodos,
  recentProjects,
  loadRecentProjects,
  removeRecentProject,
  updateRecentProject,
  toggleRecentStar,
  startWatcher,
  stopWatcher,
  projectGeneration,
  openProject,
  onSearchDbReady,
  refreshProjectData,
  searchContent,
  writeConfigContext,
  readFile,
  writeFile,
  getChangeDeltas,
  getTracesForSpec,
  validateDeltaSpecContent,
  validateChange,
  previewArchive,
  archiveChange,
  deleteChange,
  canUnarchive,
  unarchiveChange,
  deleteArchived,
  initOpenspec,
  listInstalledAgents,
  addAgents,
  removeAgents,
  getCliStatus,
  installCliCommand,
  uninstallCliCommand,
  openInitModal
} = createAppStores(windowBridge);
