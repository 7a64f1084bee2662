// The open project and everything the pages show about it, and one small wrapper per native
// command. Pages read these fields reactively and call commands only through the wrappers.
//
// Built with the bridge it calls: the layout builds one over the shell's bridge, a test builds
// one over its fake. Memos, recent projects and the file watcher are their own classes; this
// one opens projects and reads their lists.
import { tick } from 'svelte';
import type { Bridge } from '../bridge';
import { toast } from '../notify';
import type { Locale } from './locale.svelte';
import type { Tour } from './tour.svelte';
import { Memos } from './memos.svelte';
import { RecentProjects } from './recent.svelte';
import { ProjectScope } from './scope.svelte';
import { createWatcher, type Watcher } from './watcher';
import type {
  AgentsAdded,
  AgentsRemoved,
  ArchivedInfo,
  ChangeInfo,
  OpenspecCliStatus,
  ProjectInfo,
  SearchDbStatus,
  SearchHit,
  SkillsSetUp,
  SpecInfo
} from '../records';

const STALE_DAYS_MS = 10080 * 60 * 1000;
const INDEX_START_DELAY_MS = 100;

export interface Stats {
  specsCount: number;
  /** Over all specs, as the archive's merge counts them. */
  requirementsCount: number;
  changesCount: number;
  archivedCount: number;
  staleChangesCount: number;
  incompleteTodosCount: number;
}

export function isStale(modified: number | null | undefined, nowMs: number): boolean {
  return !!modified && nowMs - modified * 1000 > STALE_DAYS_MS;
}

export class ProjectState {
  readonly memos: Memos;
  readonly recent: RecentProjects;
  readonly #scope = new ProjectScope();
  readonly #watcher: Watcher;
  readonly #invoke: Bridge['invoke'];
  readonly #tour: Tour;

  specs = $state.raw<SpecInfo[]>([]);
  changes = $state.raw<ChangeInfo[]>([]);
  archived = $state.raw<ArchivedInfo[]>([]);
  isLoading = $state(false);
  configContext = $state('');
  searchResults = $state.raw<SearchHit[]>([]);
  isSearching = $state(false);
  searchDbStatus = $state<SearchDbStatus>('idle');
  migrateTools = $state.raw<string[]>([]);
  openspecCliStatus = $state.raw<OpenspecCliStatus | null>(null);
  showRecentSidebar = $state(false);
  /** Bumps each time the lists are read from the project, even when they come back unchanged:
   *  an open change reads its files again on each. */
  listsRead = $state(0);
  #showInitModal = $state(false);
  #showMigrateModal = $state(false);

  readonly stats: Stats = $derived.by(() => {
    const p = this.currentProject;
    const c = this.changes;
    if (!p)
      return {
        specsCount: 0,
        requirementsCount: 0,
        changesCount: 0,
        archivedCount: 0,
        staleChangesCount: 0,
        incompleteTodosCount: 0
      };
    const now = Date.now();
    return {
      specsCount: this.specs.length,
      requirementsCount: this.specs.reduce((sum, s) => sum + s.requirements, 0),
      changesCount: c.length,
      archivedCount: this.archived.length,
      staleChangesCount: c.filter((ch) => isStale(ch.modified, now)).length,
      incompleteTodosCount: this.memos.todos.filter((item) => !item.completed).length
    };
  });

  /** The page's helpers that hold the project state tell their failures in this language. */
  readonly locale: Locale;

  constructor(bridge: Bridge, tour: Tour, locale: Locale) {
    this.#invoke = bridge.invoke.bind(bridge);
    this.#tour = tour;
    this.locale = locale;
    this.memos = new Memos(bridge, this.#scope, locale);
    this.recent = new RecentProjects(bridge);
    this.#watcher = createWatcher(bridge, () => void this.refreshProjectData());
  }

  /** Replaced by openProject alone; tests put a project in place directly. */
  get currentProject(): ProjectInfo | null {
    return this.#scope.current;
  }
  set currentProject(p: ProjectInfo | null) {
    this.#scope.current = p;
  }

  // Setting a dialog's flag, from a wrapper or a dialog's binding, may start a tour that waited
  // for the dialogs to close.
  get showInitModal(): boolean {
    return this.#showInitModal;
  }
  set showInitModal(v: boolean) {
    this.#showInitModal = v;
    this.#dialogsChanged();
  }
  get showMigrateModal(): boolean {
    return this.#showMigrateModal;
  }
  set showMigrateModal(v: boolean) {
    this.#showMigrateModal = v;
    this.#dialogsChanged();
  }

  projectGeneration = (): number => this.#scope.generation();
  startWatcher = (path: string): Promise<void> => this.#watcher.startWatcher(path);
  stopWatcher = (): Promise<unknown> => this.#watcher.stopWatcher();

  #openSeq = 0; // every openProject call; the newest one alone may replace the project

  /** Opens the project at `path`. Resolves true when it is still the open project at the end,
   *  false when a later open took over meanwhile (then that one owns every field). */
  openProject = async (path: string): Promise<boolean> => {
    const scope = this.#scope;
    const seq = ++this.#openSeq;
    this.isLoading = true;
    this.searchDbStatus = 'idle';
    let info: ProjectInfo;
    try {
      info = await this.#invoke('get_project_info', { path });
    } catch (e) {
      if (seq === this.#openSeq) this.isLoading = false;
      throw e;
    }
    if (seq !== this.#openSeq) return false;
    const gen = scope.advance();
    if (scope.current?.path !== info.path) {
      // Their actions were chosen for the project being left.
      this.showInitModal = false;
      this.showMigrateModal = false;
    }
    scope.current = info;
    this.memos.forgetLoaded();
    this.recent.addRecentProject(path);
    if (info.frontmatter_updated) toast.success(this.locale.t('project.frontmatterUpdated'));

    if (info.has_openspec) {
      await Promise.all([
        this.refreshProjectData(path),
        this.memos.loadTodos(),
        this.#checkMigrationStatus(path),
        this.#checkOpenspecCli()
      ]);
      if (gen !== scope.generation()) return false;
      setTimeout(() => this.#startSearchIndex(path, gen), INDEX_START_DELAY_MS);
      await tick();
      if (gen !== scope.generation()) return false;
      this.#startNavTourAfterDialogs(gen);
    } else {
      this.specs = [];
      this.changes = [];
      this.archived = [];
      // Memos and context belong to a project; the previous project's must not stay on screen.
      this.configContext = '';
      await this.memos.loadTodos();
      if (gen !== scope.generation()) return false;
    }
    this.isLoading = false;
    return true;
  };

  // The native side runs index starts one at a time in call order, each ending with one
  // "search-db-ready" that names no project. So the events are matched to the starts in order,
  // and only the current project's own start may set the status: after a switch the previous
  // project's late event must not say that the new project's index is ready.
  readonly #pendingIndexStarts: number[] = [];

  #startSearchIndex(path: string, gen: number): void {
    if (gen !== this.#scope.generation()) return;
    this.searchDbStatus = 'initializing';
    this.#pendingIndexStarts.push(gen);
    this.#invoke('init_search_db', { projectPath: path })
      .catch((e) => {
        // A start that was refused sends no event.
        const at = this.#pendingIndexStarts.indexOf(gen);
        if (at >= 0) this.#pendingIndexStarts.splice(at, 1);
        console.warn('Failed to initialize search database:', e);
        if (gen === this.#scope.generation()) this.searchDbStatus = 'error';
      })
      .finally(() => void this.recent.saveRecentProjects());
  }

  /** The "search-db-ready" event: the outcome of the oldest index start still waiting for one. */
  onSearchDbReady = (payload: string): void => {
    const gen = this.#pendingIndexStarts.shift();
    if (gen === undefined || gen !== this.#scope.generation()) return;
    this.searchDbStatus = payload === 'ready' ? 'ready' : 'error';
  };

  refreshProjectData = async (path?: string): Promise<void> => {
    const scope = this.#scope;
    const target = path ?? scope.currentPath();
    if (!target) return;
    const gen = scope.generation();
    this.isLoading = true;
    const projectPath = target;
    const [s, c, a, ctx] = await Promise.allSettled([
      this.#invoke('list_specs', { projectPath }),
      this.#invoke('list_changes', { projectPath }),
      this.#invoke('list_archived', { projectPath }),
      this.#invoke('read_config_context', { projectPath })
    ]);
    if (gen !== scope.generation()) return;
    if (s.status === 'fulfilled' && c.status === 'fulfilled' && a.status === 'fulfilled') {
      this.specs = s.value;
      this.changes = c.value;
      this.archived = a.value;
      this.configContext = ctx.status === 'fulfilled' ? ctx.value : '';
      this.listsRead++;
    }
    this.isLoading = false;
  };

  /** The call for the open project; rejects with StaleAnswer when another one opened meanwhile. */
  #inProject<T>(call: (projectPath: string) => Promise<T>): Promise<T> {
    const { path, gen } = this.#scope.needProject();
    return this.#scope.forProject(gen, call(path));
  }

  /** As #inProject, then reads the project's lists again. */
  async #changingProject<T>(call: (projectPath: string) => Promise<T>): Promise<T> {
    const { path, gen } = this.#scope.needProject();
    const result = await this.#scope.forProject(gen, call(path));
    await this.refreshProjectData(path);
    return result;
  }

  searchContent = async (query: string, scopeName?: string | null): Promise<SearchHit[]> => {
    const p = this.#scope.current;
    if (!p) return [];
    const gen = this.#scope.generation();
    this.isSearching = true;
    try {
      const hits = await this.#invoke('search_content', { projectPath: p.path, query, scope: scopeName ?? null });
      if (gen !== this.#scope.generation()) return [];
      this.searchResults = hits;
      return hits;
    } finally {
      this.isSearching = false;
    }
  };

  async #checkMigrationStatus(path: string): Promise<void> {
    const gen = this.#scope.generation();
    try {
      const legacy = await this.#invoke('detect_legacy_openspec', { projectPath: path });
      if (!legacy || gen !== this.#scope.generation()) return;
      const agents = await this.#invoke('list_installed_agents', { projectPath: path });
      if (gen !== this.#scope.generation()) return;
      this.migrateTools = agents.filter((a) => a.installed).map((a) => a.id);
      this.showMigrateModal = true;
    } catch (e) {
      console.warn('Failed to check migration status:', e);
    }
  }

  async #checkOpenspecCli(): Promise<void> {
    try {
      this.openspecCliStatus = await this.#invoke('detect_openspec_cli');
    } catch (e) {
      console.warn('Failed to check openspec CLI:', e);
      this.openspecCliStatus = null;
    }
  }

  // The tour's popovers point at tabs behind a dimmed dialog while one is open, so it waits for
  // the dialogs to close; a project opened meanwhile owns its own tour.
  #tourWaitsFor: number | null = null;

  #startNavTourAfterDialogs(gen: number): void {
    this.#tourWaitsFor = gen;
    this.#dialogsChanged();
  }

  #dialogsChanged(): void {
    const gen = this.#tourWaitsFor;
    if (gen === null || this.#showInitModal || this.#showMigrateModal) return;
    this.#tourWaitsFor = null;
    if (gen === this.#scope.generation()) this.#tour.startNavTour();
  }

  writeConfigContext = async (context: string): Promise<void> => {
    await this.#inProject((projectPath) => this.#invoke('write_config_context', { projectPath, context }));
    this.configContext = context;
  };

  readFile = (filePath: string) => this.#invoke('read_file', { filePath });
  /** With `createFolders`, the file's missing folders inside the project are made first. */
  writeFile = (filePath: string, content: string, createFolders = false) =>
    this.#invoke('write_file', { filePath, content, createFolders: createFolders || undefined });
  getChangeDeltas = (changePath: string) => this.#invoke('get_change_deltas', { changePath });
  getTracesForSpec = (specPath: string) => this.#invoke('get_spec_traces', { specPath });
  validateDeltaSpecContent = (content: string) => this.#invoke('validate_delta_spec_content', { content });

  // ---- change operations ----

  validateChange = (changeId: string) =>
    this.#inProject((projectPath) => this.#invoke('validate_change_cmd', { projectPath, changeId }));
  previewArchive = (changeId: string) =>
    this.#inProject((projectPath) => this.#invoke('preview_archive', { projectPath, changeId }));
  /** What an archive of the change would write, requirement by requirement. */
  changeDiff = (changeId: string) =>
    this.#inProject((projectPath) => this.#invoke('get_change_diff', { projectPath, changeId }));
  archiveChange = (changeId: string, skipSpecs = false, markTasksComplete = false) =>
    this.#changingProject((projectPath) =>
      this.#invoke('archive_change_full', { projectPath, changeId, skipSpecs, markTasksComplete })
    );
  deleteChange = async (changeId: string): Promise<void> => {
    await this.#changingProject((projectPath) => this.#invoke('delete_change', { projectPath, changeId }));
  };
  canUnarchive = async (archivedId: string): Promise<boolean> => {
    const p = this.#scope.current;
    if (!p) return false;
    return this.#scope.forProject(
      this.#scope.generation(),
      this.#invoke('can_unarchive', { projectPath: p.path, archivedId })
    );
  };
  unarchiveChange = (archivedId: string) =>
    this.#changingProject((projectPath) => this.#invoke('unarchive_change', { projectPath, archivedId }));
  deleteArchived = async (archivedId: string): Promise<void> => {
    await this.#changingProject((projectPath) => this.#invoke('delete_archived', { projectPath, archivedId }));
  };

  // ---- agents and tools ----

  /** Initialises OpenSpec, then opens the project again and watches it: the watcher started at
   *  the first open had no openspec/ folder to watch. */
  initOpenspec = async (tools: string[] = ['claude']): Promise<SkillsSetUp> => {
    const { path, gen } = this.#scope.needProject();
    const setUp = await this.#scope.forProject(gen, this.#invoke('init_openspec', { projectPath: path, tools }));
    if (await this.openProject(path)) await this.#watcher.startWatcher(path);
    return setUp;
  };
  listInstalledAgents = () => this.#inProject((projectPath) => this.#invoke('list_installed_agents', { projectPath }));
  addAgents = (agents: string[]): Promise<AgentsAdded> =>
    this.#inProject((projectPath) => this.#invoke('add_agents', { projectPath, agents }));
  removeAgents = (agents: string[]): Promise<AgentsRemoved> =>
    this.#inProject((projectPath) => this.#invoke('remove_agents', { projectPath, agents }));
  getCliStatus = () => this.#invoke('get_cli_status');
  installCliCommand = () => this.#invoke('install_cli_command');
  uninstallCliCommand = () => this.#invoke('uninstall_cli_command');
  openInitModal = (): void => {
    this.showInitModal = true;
  };
}
