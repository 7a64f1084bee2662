// The open project and everything the pages show about it, and one small wrapper per native
// command. Pages read these stores reactively and call commands only through the wrappers.
//
// Every project-bound answer is checked against the generation of the open project it was
// asked for: an answer that arrives after another project was opened is dropped, so one
// project's lists never show under another's header and no follow-up runs with mixed paths.
import { derived, get, writable } from 'svelte/store';
import { tick } from 'svelte';
import { invoke, listen, type Unlisten } from '../bridge';
import { t } from '../i18n';
import { toast } from '../notify';
import { startNavTour } from './tour';
import type {
  AgentInfo, ArchivedInfo, ChangeInfo, CliCommandResult, CliStatus, OpenspecCliStatus, ProjectInfo,
  RecentProject, SearchDbStatus, SpecInfo, TodoItem
} from './types';
import type { SearchHit } from '../search';

export type * from './types';

export const NO_PROJECT = 'No project selected';
const STALE_DAYS_MS = 10080 * 60 * 1000;
const RECENT_UNSTARRED_LIMIT = 10;

export const currentProject = writable<ProjectInfo | null>(null);
export const specs = writable<SpecInfo[]>([]);
export const changes = writable<ChangeInfo[]>([]);
export const archived = writable<ArchivedInfo[]>([]);
export const isLoading = writable(false);
export const configContext = writable('');
export const recentProjects = writable<RecentProject[]>([]);
export const todos = writable<TodoItem[]>([]);
export const searchResults = writable<SearchHit[]>([]);
export const isSearching = writable(false);
export const searchDbStatus = writable<SearchDbStatus>('idle');
export const showInitModal = writable(false);
export const showMigrateModal = writable(false);
export const migrateTools = writable<string[]>([]);
export const openspecCliStatus = writable<OpenspecCliStatus | null>(null);
export const showRecentSidebar = writable(false);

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

export const stats = derived([currentProject, specs, changes, archived, todos], ([p, s, c, a, td]): Stats => {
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

export function getCurrentProjectPath(): string | null {
  return get(currentProject)?.path ?? null;
}

// ---- generations ----

let openSeq = 0; // every openProject call; the newest one alone may replace the project
let generation = 0; // bumps each time currentProject is replaced

/** Rejection of an answer that belongs to a project that is no longer open; callers drop it. */
export class StaleAnswer extends Error {
  constructor() {
    super('The project changed while this was running');
    this.name = 'StaleAnswer';
  }
}
export const isStaleAnswer = (e: unknown): boolean => e instanceof StaleAnswer;

export function projectGeneration(): number {
  return generation;
}

function needProject(): { path: string; gen: number } {
  const p = get(currentProject);
  if (!p) throw new Error(NO_PROJECT);
  return { path: p.path, gen: generation };
}

async function forProject<T>(gen: number, call: Promise<T>): Promise<T> {
  const answer = await call;
  if (gen !== generation) throw new StaleAnswer();
  return answer;
}

// ---- project reading ----

/** Opens the project at `path`. Resolves true when it is still the open project at the end,
 *  false when a later open took over meanwhile (then that one owns every store). */
export async function openProject(path: string): Promise<boolean> {
  const seq = ++openSeq;
  isLoading.set(true);
  searchDbStatus.set('idle');
  let info: ProjectInfo;
  try {
    info = await invoke<ProjectInfo>('get_project_info', { path });
  } catch (e) {
    if (seq === openSeq) isLoading.set(false);
    throw e;
  }
  if (seq !== openSeq) return false;
  const gen = ++generation;
  if (get(currentProject)?.path !== info.path) {
    // Their actions were chosen for the project being left.
    showInitModal.set(false);
    showMigrateModal.set(false);
  }
  currentProject.set(info);
  todosLoadedFor = null;
  addRecentProject(path);
  if (info.frontmatter_updated) toast.success(get(t)('project.frontmatterUpdated'));

  if (info.has_openspec) {
    await Promise.all([refreshProjectData(path), loadTodos(), checkMigrationStatus(path), checkOpenspecCli()]);
    if (gen !== generation) return false;
    setTimeout(() => startSearchIndex(path, gen), 100);
    await tick();
    if (gen !== generation) return false;
    startNavTourAfterDialogs(gen);
  } else {
    specs.set([]);
    changes.set([]);
    archived.set([]);
    // Memos and context belong to a project; the previous project's must not stay on screen.
    configContext.set('');
    await loadTodos();
    if (gen !== generation) return false;
  }
  isLoading.set(false);
  return true;
}

// The native side runs index starts one at a time in call order, each ending with one
// "search-db-ready" that names no project. So the events are matched to the starts in order, and
// only the current project's own start may set the status: after a switch the previous project's
// late event must not say that the new project's index is ready.
const pendingIndexStarts: number[] = [];

function startSearchIndex(path: string, gen: number): void {
  if (gen !== generation) return;
  searchDbStatus.set('initializing');
  pendingIndexStarts.push(gen);
  invoke('init_search_db', { projectPath: path })
    .catch((e) => {
      // A start that was refused sends no event.
      const at = pendingIndexStarts.indexOf(gen);
      if (at >= 0) pendingIndexStarts.splice(at, 1);
      console.warn('Failed to initialize search database:', e);
      if (gen === generation) searchDbStatus.set('error');
    })
    .finally(() => void saveRecentProjects());
}

/** The "search-db-ready" event: the outcome of the oldest index start still waiting for one. */
export function onSearchDbReady(payload: string): void {
  const gen = pendingIndexStarts.shift();
  if (gen === undefined || gen !== generation) return;
  searchDbStatus.set(payload === 'ready' ? 'ready' : 'error');
}

export async function refreshProjectData(path?: string): Promise<void> {
  const target = path ?? getCurrentProjectPath();
  if (!target) return;
  const gen = generation;
  isLoading.set(true);
  const projectPath = target;
  const [s, c, a, ctx] = await Promise.allSettled([
    invoke<SpecInfo[]>('list_specs', { projectPath }),
    invoke<ChangeInfo[]>('list_changes', { projectPath }),
    invoke<ArchivedInfo[]>('list_archived', { projectPath }),
    invoke<string>('read_config_context', { projectPath })
  ]);
  if (gen !== generation) return;
  if (s.status === 'fulfilled' && c.status === 'fulfilled' && a.status === 'fulfilled') {
    specs.set(s.value);
    changes.set(c.value);
    archived.set(a.value);
    configContext.set(ctx.status === 'fulfilled' ? ctx.value : '');
  }
  isLoading.set(false);
}

export async function writeConfigContext(context: string): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('write_config_context', { projectPath: path, context }));
  configContext.set(context);
}

export const readFile = (filePath: string) => invoke<string>('read_file', { filePath });
export const writeFile = (filePath: string, content: string) => invoke<null>('write_file', { filePath, content });
export const getChangeDeltas = (changePath: string) => invoke<unknown[]>('get_change_deltas', { changePath });
export const getTracesForSpec = (specPath: string) => invoke<unknown[]>('get_spec_traces', { specPath });

export async function searchContent(query: string, scope?: string | null): Promise<SearchHit[]> {
  const p = get(currentProject);
  if (!p) return [];
  const gen = generation;
  isSearching.set(true);
  try {
    const hits = await invoke<SearchHit[]>('search_content', { projectPath: p.path, query, scope: scope ?? null });
    if (gen !== generation) return [];
    searchResults.set(hits);
    return hits;
  } finally {
    isSearching.set(false);
  }
}

// ---- change operations ----

export function validateChange(changeId: string): Promise<unknown> {
  const { path, gen } = needProject();
  return forProject(gen, invoke('validate_change_cmd', { projectPath: path, changeId }));
}

export const validateDeltaSpecContent = (content: string) => invoke<unknown>('validate_delta_spec_content', { content });

export function previewArchive(changeId: string): Promise<unknown> {
  const { path, gen } = needProject();
  return forProject(gen, invoke('preview_archive', { projectPath: path, changeId }));
}

export async function archiveChange(changeId: string, skipSpecs = false, markTasksComplete = false): Promise<unknown> {
  const { path, gen } = needProject();
  const result = await forProject(gen, invoke('archive_change_full', { projectPath: path, changeId, skipSpecs, markTasksComplete }));
  await refreshProjectData(path);
  return result;
}

export async function deleteChange(changeId: string): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('delete_change', { projectPath: path, changeId }));
  await refreshProjectData(path);
}

export async function canUnarchive(archivedId: string): Promise<boolean> {
  const p = get(currentProject);
  if (!p) return false;
  return forProject(generation, invoke<boolean>('can_unarchive', { projectPath: p.path, archivedId }));
}

export async function unarchiveChange(archivedId: string): Promise<string> {
  const { path, gen } = needProject();
  const id = await forProject(gen, invoke<string>('unarchive_change', { projectPath: path, archivedId }));
  await refreshProjectData(path);
  return id;
}

export async function deleteArchived(archivedId: string): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('delete_archived', { projectPath: path, archivedId }));
  await refreshProjectData(path);
}

// ---- agents and tools ----

/** Initialises OpenSpec, then opens the project again and watches it: the watcher started at
 *  the first open had no openspec/ folder to watch. */
export async function initOpenspec(tools: string[] = ['claude']): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('init_openspec', { projectPath: path, tools }));
  if (await openProject(path)) await startWatcher(path);
}

export function listInstalledAgents(): Promise<AgentInfo[]> {
  const { path, gen } = needProject();
  return forProject(gen, invoke<AgentInfo[]>('list_installed_agents', { projectPath: path }));
}

export async function addAgents(agents: string[]): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('add_agents', { projectPath: path, agents }));
}

export async function removeAgents(agents: string[]): Promise<void> {
  const { path, gen } = needProject();
  await forProject(gen, invoke('remove_agents', { projectPath: path, agents }));
}

export async function checkMigrationStatus(path: string): Promise<void> {
  const gen = generation;
  try {
    const legacy = await invoke<boolean>('detect_legacy_openspec', { projectPath: path });
    if (!legacy || gen !== generation) return;
    const agents = await invoke<AgentInfo[]>('list_installed_agents', { projectPath: path });
    if (gen !== generation) return;
    migrateTools.set(agents.filter((a) => a.installed).map((a) => a.id));
    showMigrateModal.set(true);
  } catch (e) {
    console.warn('Failed to check migration status:', e);
  }
}

export async function checkOpenspecCli(): Promise<void> {
  try {
    openspecCliStatus.set(await invoke<OpenspecCliStatus>('detect_openspec_cli'));
  } catch (e) {
    console.warn('Failed to check openspec CLI:', e);
    openspecCliStatus.set(null);
  }
}

export const getCliStatus = () => invoke<CliStatus>('get_cli_status');
export const installCliCommand = () => invoke<CliCommandResult>('install_cli_command');
export const uninstallCliCommand = () => invoke<CliCommandResult>('uninstall_cli_command');

// The tour's popovers point at tabs behind a dimmed dialog while one is open, so it waits for the
// dialogs to close; a project opened meanwhile owns its own tour.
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
    if (gen === generation) startNavTour();
  });
  if (done) stop();
  else pendingTour = cancel;
}

export function openInitModal(): void {
  showInitModal.set(true);
}

// ---- memos ----

// The project whose memo file was last read successfully. Memos are saved whole, so saving a
// list that was never read from the file would replace the user's memos with it.
let todosLoadedFor: string | null = null;
const TODOS_NOT_LOADED = 'The memo list could not be read, so it is not saved over';

export async function loadTodos(): Promise<void> {
  const p = get(currentProject);
  if (!p) {
    todos.set([]);
    return;
  }
  const gen = generation;
  try {
    const list = await invoke<TodoItem[]>('get_todos', { projectPath: p.path });
    if (gen !== generation) return;
    todos.set(list);
    todosLoadedFor = p.path;
  } catch (e) {
    if (gen !== generation) return;
    console.error('Failed to load todos:', e);
    todos.set([]);
    todosLoadedFor = null;
  }
}

export async function saveTodos(list: TodoItem[]): Promise<void> {
  const { path, gen } = needProject();
  if (todosLoadedFor !== path) throw new Error(TODOS_NOT_LOADED);
  await forProject(gen, invoke('save_todos', { projectPath: path, todos: list }));
}

/** Saves and, on failure, tells the user and shows what the file really holds. Never rejects. */
async function persistTodos(list: TodoItem[]): Promise<void> {
  try {
    await saveTodos(list);
  } catch (e) {
    if (isStaleAnswer(e)) return;
    console.error('Failed to save todos:', e);
    toast.error(get(t)('settings.saveFailed'));
    await loadTodos();
  }
}

function updateTodos(fn: (list: TodoItem[]) => TodoItem[]): void {
  const next = fn(get(todos));
  todos.set(next);
  void persistTodos(next);
}

export function addTodo(text: string): void {
  const trimmed = text.trim();
  if (!trimmed) return;
  const item: TodoItem = {
    id: crypto.randomUUID(),
    text: trimmed,
    completed: false,
    created_at: Math.floor(Date.now() / 1000),
    order: 0
  };
  updateTodos((list) => [item, ...list.map((x) => ({ ...x, order: x.order + 1 }))]);
}

export function toggleTodo(id: string): void {
  updateTodos((list) => list.map((x) => (x.id === id ? { ...x, completed: !x.completed } : x)));
}

export function deleteTodo(id: string): void {
  updateTodos((list) => list.filter((x) => x.id !== id));
}

export function updateTodo(id: string, text: string): void {
  const trimmed = text.trim();
  if (!trimmed) return;
  updateTodos((list) => list.map((x) => (x.id === id ? { ...x, text: trimmed } : x)));
}

export async function reorderTodos(list: TodoItem[]): Promise<void> {
  const next = list.map((x, i) => ({ ...x, order: i }));
  todos.set(next);
  await persistTodos(next);
}

// ---- recent projects ----

// The recent-projects file is also saved whole: until it has been read once, nothing is saved.
let recentLoaded = false;

export async function loadRecentProjects(): Promise<void> {
  try {
    recentProjects.set(await invoke<RecentProject[]>('load_recent_projects'));
    recentLoaded = true;
  } catch (e) {
    console.error('Failed to load recent projects:', e);
    recentProjects.set([]);
    recentLoaded = false;
  }
}

export function addRecentProject(path: string): void {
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

export function saveRecentProjects(): Promise<void> {
  if (!recentLoaded) {
    console.error('Failed to save recent projects:', 'the list was never read from disk');
    return Promise.resolve();
  }
  return invoke('save_recent_projects', { projects: get(recentProjects) }).then(
    () => {},
    (e) => console.error('Failed to save recent projects:', e)
  );
}

export function removeRecentProject(path: string): Promise<void> {
  recentProjects.update((list) => list.filter((p) => p.path !== path));
  return saveRecentProjects();
}

export async function updateRecentProject(path: string, changes: { name?: string; starred?: boolean }): Promise<void> {
  try {
    await invoke('update_recent_project', { path, name: changes.name ?? null, starred: changes.starred ?? null });
    await loadRecentProjects();
  } catch (e) {
    console.error('Failed to update recent project:', e);
    throw e;
  }
}

export function toggleRecentStar(path: string): Promise<void> {
  const entry = get(recentProjects).find((p) => p.path === path);
  return updateRecentProject(path, { starred: !(entry?.starred ?? false) });
}

export function getProjectDisplayName(entry: { path: string; name?: string | null }): string {
  if (typeof entry.name === 'string' && entry.name !== '') return entry.name;
  const last = entry.path.split(/[/\\]/).pop();
  return last || entry.path;
}

// ---- file watching ----

let changedUnlisten: Unlisten | null = null;
let refreshTimer: ReturnType<typeof setTimeout> | null = null;
let watchToken = 0;

function dropWatchListener(): void {
  changedUnlisten?.();
  changedUnlisten = null;
  if (refreshTimer !== null) clearTimeout(refreshTimer);
  refreshTimer = null;
}

export async function startWatcher(path: string): Promise<void> {
  dropWatchListener();
  const token = ++watchToken;
  await invoke('start_file_watcher', { projectPath: path });
  const unlisten = await listen('openspec-changed', () => {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      void refreshProjectData();
    }, 300);
  });
  // A later start or a stop came in while this one was registering.
  if (token !== watchToken) unlisten();
  else changedUnlisten = unlisten;
}

export function stopWatcher(): Promise<unknown> {
  watchToken++;
  dropWatchListener();
  return invoke('stop_file_watcher');
}
