import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  deferred,
  installFakeBridge,
  projectInfo,
  recentEntry as entry,
  type FakeBridge
} from '../testing/fake-bridge';

const { toastMock, navTour } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() },
  navTour: vi.fn()
}));
vi.mock('../notify', () => ({ toast: toastMock }));

import { isStaleAnswer } from '../failure';
import { AppState } from './app';
import { isStale } from './project.svelte';
import { getProjectDisplayName } from './recent.svelte';

let app: AppState;
let fake: FakeBridge;

const change = (id: string, modified: number | null) => ({
  id,
  path: `/p/openspec/changes/${id}`,
  name: id,
  modified,
  has_proposal: true,
  has_tasks: false,
  tasks_total: 0,
  tasks_done: 0
});
const spec = (id: string, requirements: number) => ({
  id,
  name: id,
  path: `/p/openspec/specs/${id}`,
  modified: 0,
  requirements
});
const todo = (id: string, completed = false, created_at = 1, order = 0) => ({
  id,
  text: id,
  completed,
  created_at,
  order
});

// A project with openspec/ whose every command answers from these lists.
function projectHandlers(
  lists: Record<string, { changes?: unknown[]; specs?: unknown[]; todos?: unknown[]; context?: string }>
) {
  const of = (a: Record<string, unknown>) => lists[(a.projectPath ?? a.path) as string] ?? {};
  return {
    get_project_info: (a: Record<string, unknown>) => projectInfo(a.path as string),
    list_specs: (a: Record<string, unknown>) => of(a).specs ?? [],
    list_changes: (a: Record<string, unknown>) => of(a).changes ?? [],
    list_archived: () => [],
    read_config_context: (a: Record<string, unknown>) => of(a).context ?? '',
    get_todos: (a: Record<string, unknown>) => of(a).todos ?? [],
    detect_legacy_openspec: () => false,
    detect_openspec_cli: () => ({ installed: true, version: '1.0.0', meets_minimum: true, minimum_version: '1.0.0' }),
    init_search_db: () => null,
    load_recent_projects: () => [],
    save_recent_projects: () => null,
    save_todos: () => null,
    start_file_watcher: () => null,
    stop_file_watcher: () => null
  } as Record<string, (a: Record<string, unknown>) => unknown>;
}

beforeEach(() => {
  fake = installFakeBridge();
  app = new AppState(fake.bridge);
  app.tour.startNavTour = navTour;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  toastMock.success.mockClear();
  toastMock.error.mockClear();
  navTour.mockClear();
  delete window.__VELTRIX__;
});

describe('stats', () => {
  it('is all zero without a project and counts lists, stale changes and open memos with one', () => {
    const now = Date.now();
    const sec = (ms: number) => Math.floor(ms / 1000);
    app.project.changes = [change('a', 1)];
    expect(app.project.stats).toEqual({
      specsCount: 0,
      requirementsCount: 0,
      changesCount: 0,
      archivedCount: 0,
      staleChangesCount: 0,
      incompleteTodosCount: 0
    });
    app.project.currentProject = projectInfo('/p');
    app.project.changes = [
      change('recent', sec(now - 86400_000)),
      change('old', sec(now - 8 * 86400_000)),
      change('none', null),
      change('zero', 0)
    ];
    app.memos.todos = [todo('a'), todo('b', true), todo('c')];
    app.project.specs = [spec('auth', 3), spec('notes', 4)];
    expect(app.project.stats).toEqual({
      specsCount: 2,
      requirementsCount: 7,
      changesCount: 4,
      archivedCount: 0,
      staleChangesCount: 1,
      incompleteTodosCount: 2
    });
  });

  it.each([
    [7 * 86400, false],
    [7 * 86400 + 1, true],
    [7 * 86400 - 1, false]
  ])('a change modified %i seconds ago is stale: %s', (ago, want) => {
    const now = 1_700_000_000_000;
    expect(isStale(now / 1000 - ago, now)).toBe(want);
    expect(isStale(null, now)).toBe(false);
    expect(isStale(0, now)).toBe(false);
  });
});

describe('openProject', () => {
  it('reads the lists, memos and checks, then starts the index 100 ms later and saves recents', async () => {
    vi.useFakeTimers();
    Object.assign(
      fake.handlers,
      projectHandlers({ '/p': { changes: [change('c1', null)], todos: [todo('t')], context: 'ctx' } })
    );
    await app.recent.loadRecentProjects();
    expect(await app.project.openProject('/p')).toBe(true);
    expect(app.project.currentProject?.path).toBe('/p');
    expect(app.project.changes.map((c) => c.id)).toEqual(['c1']);
    expect(app.memos.todos.map((x) => x.id)).toEqual(['t']);
    expect(app.project.configContext).toBe('ctx');
    expect(app.project.openspecCliStatus?.installed).toBe(true);
    expect(app.project.isLoading).toBe(false);
    expect(app.recent.recentProjects.map((r) => r.path)).toEqual(['/p']);
    expect(navTour).toHaveBeenCalledOnce();
    expect(fake.names()).not.toContain('init_search_db');
    await vi.advanceTimersByTimeAsync(100);
    expect(app.project.searchDbStatus).toBe('initializing');
    expect(fake.calls.find((c) => c.name === 'init_search_db')?.args).toEqual({ projectPath: '/p' });
    expect(fake.calls.find((c) => c.name === 'save_recent_projects')?.args.projects).toEqual(app.recent.recentProjects);
  });

  it("takes each index event as the outcome of the oldest start, and only the open project's sets the status", async () => {
    vi.useFakeTimers();
    Object.assign(fake.handlers, projectHandlers({}));
    const inits = () => fake.calls.filter((c) => c.name === 'init_search_db').map((c) => c.args.projectPath);
    await app.project.openProject('/a');
    await vi.advanceTimersByTimeAsync(100);
    await app.project.openProject('/b');
    await vi.advanceTimersByTimeAsync(100);
    expect(inits()).toEqual(['/a', '/b']);
    expect(app.project.searchDbStatus).toBe('initializing');
    app.project.onSearchDbReady('ready'); // /a's index, no longer shown
    expect(app.project.searchDbStatus).toBe('initializing');
    app.project.onSearchDbReady('error'); // /b's own
    expect(app.project.searchDbStatus).toBe('error');
    app.project.onSearchDbReady('ready'); // nothing waits for it
    expect(app.project.searchDbStatus).toBe('error');

    // A refused start sends no event, so it must not take the next start's event.
    let refuse = true;
    fake.handlers.init_search_db = () => {
      if (refuse) throw 'refused';
      return null;
    };
    await app.project.openProject('/c');
    await vi.advanceTimersByTimeAsync(100);
    expect(app.project.searchDbStatus).toBe('error');
    refuse = false;
    await app.project.openProject('/d');
    await vi.advanceTimersByTimeAsync(100);
    expect(app.project.searchDbStatus).toBe('initializing');
    app.project.onSearchDbReady('ready');
    expect(app.project.searchDbStatus).toBe('ready');
  });

  it('clears the lists of a project without openspec/ and runs no tour or index', async () => {
    vi.useFakeTimers();
    Object.assign(fake.handlers, projectHandlers({}));
    fake.handlers.get_project_info = (a) =>
      projectInfo(a.path as string, { has_openspec: false, frontmatter_updated: true });
    app.project.changes = [change('left-over', null)];
    app.project.configContext = 'old context';
    await app.project.openProject('/bare');
    expect(app.project.changes).toEqual([]);
    expect(app.project.configContext).toBe('');
    expect(toastMock.success).toHaveBeenCalledWith('Slash commands format updated');
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.names()).not.toContain('init_search_db');
    expect(fake.names()).not.toContain('list_changes');
    expect(navTour).not.toHaveBeenCalled();
  });

  it('rethrows a failed project read and changes only the loading flags', async () => {
    fake.handlers.get_project_info = () => {
      throw 'No such file or directory (os error 2)';
    };
    app.project.searchDbStatus = 'ready';
    await expect(app.project.openProject('/gone')).rejects.toBe('No such file or directory (os error 2)');
    expect(app.project.currentProject).toBeNull();
    expect(app.project.isLoading).toBe(false);
    expect(app.project.searchDbStatus).toBe('idle');
  });

  it('sets the upgrade dialog up for a legacy project', async () => {
    Object.assign(fake.handlers, projectHandlers({}));
    fake.handlers.detect_legacy_openspec = () => true;
    fake.handlers.list_installed_agents = () => [
      { id: 'cursor', installed: true },
      { id: 'codex', installed: false },
      { id: 'claude', installed: true }
    ];
    await app.project.openProject('/legacy');
    expect(app.project.migrateTools).toEqual(['cursor', 'claude']);
    expect(app.project.showMigrateModal).toBe(true);
  });
});

describe('the navigation tour', () => {
  it('starts at once without a dialog, and waits for every dialog to close', async () => {
    Object.assign(fake.handlers, projectHandlers({}));
    await app.project.openProject('/plain');
    expect(navTour).toHaveBeenCalledTimes(1);

    navTour.mockClear();
    fake.handlers.detect_legacy_openspec = () => true;
    fake.handlers.list_installed_agents = () => [{ id: 'claude', installed: true }];
    await app.project.openProject('/legacy');
    expect(app.project.showMigrateModal).toBe(true);
    expect(navTour).not.toHaveBeenCalled();
    app.project.showInitModal = true;
    app.project.showMigrateModal = false;
    expect(navTour).not.toHaveBeenCalled();
    app.project.showInitModal = false;
    expect(navTour).toHaveBeenCalledTimes(1);
    app.project.showMigrateModal = true;
    app.project.showMigrateModal = false;
    expect(navTour).toHaveBeenCalledTimes(1);
  });

  it('of a project left while its dialog was open never starts', async () => {
    Object.assign(fake.handlers, projectHandlers({}));
    fake.handlers.detect_legacy_openspec = (a) => a.projectPath === '/legacy';
    fake.handlers.list_installed_agents = () => [{ id: 'claude', installed: true }];
    await app.project.openProject('/legacy');
    expect(navTour).not.toHaveBeenCalled();
    // Opening another project closes the dialog and runs that project's tour, once.
    await app.project.openProject('/other');
    expect(navTour).toHaveBeenCalledTimes(1);
    app.project.showMigrateModal = true;
    app.project.showMigrateModal = false;
    expect(navTour).toHaveBeenCalledTimes(1);
  });
});

describe('answers for a project that is no longer open', () => {
  it('are dropped, whichever step they come from', async () => {
    Object.assign(
      fake.handlers,
      projectHandlers({ '/b': { changes: [change('b-change', null)], todos: [todo('b-memo')] } })
    );
    const slowInfo = deferred();
    const slowChanges = deferred();
    const base = fake.handlers;
    fake.handlers = {
      ...base,
      get_project_info: (a) => (a.path === '/a' ? slowInfo.promise : base.get_project_info!(a)),
      list_changes: (a) => (a.projectPath === '/c' ? slowChanges.promise : base.list_changes!(a))
    };
    // /a's project read answers after /b was opened.
    const openA = app.project.openProject('/a');
    expect(await app.project.openProject('/b')).toBe(true);
    slowInfo.resolve(projectInfo('/a'));
    expect(await openA).toBe(false);
    expect(app.project.currentProject?.path).toBe('/b');

    // /c's list answers after /b was opened again.
    const openC = app.project.openProject('/c');
    await vi.waitFor(() =>
      expect(fake.calls.some((c) => c.name === 'list_changes' && c.args.projectPath === '/c')).toBe(true)
    );
    expect(await app.project.openProject('/b')).toBe(true);
    slowChanges.resolve([change('c-change', null)]);
    expect(await openC).toBe(false);
    expect(app.project.currentProject?.path).toBe('/b');
    expect(app.project.changes.map((c) => c.id)).toEqual(['b-change']);
    expect(app.memos.todos.map((x) => x.id)).toEqual(['b-memo']);
  });

  it('reject a wrapper with StaleAnswer and skip its follow-up refresh', async () => {
    Object.assign(fake.handlers, projectHandlers({}));
    await app.project.openProject('/a');
    const slowDelete = deferred();
    fake.handlers.delete_change = () => slowDelete.promise;
    const del = app.project.deleteChange('x');
    await app.project.openProject('/b');
    const listsBefore = fake.calls.filter((c) => c.name === 'list_changes').length;
    slowDelete.resolve(null);
    const err = await del.catch((e) => e);
    expect(isStaleAnswer(err)).toBe(true);
    expect(fake.calls.filter((c) => c.name === 'list_changes').length).toBe(listsBefore);
  });

  it('close the project dialogs when another project opens', async () => {
    Object.assign(fake.handlers, projectHandlers({}));
    await app.project.openProject('/a');
    app.project.showInitModal = true;
    app.project.showMigrateModal = true;
    await app.project.openProject('/a');
    expect(app.project.showInitModal).toBe(true);
    await app.project.openProject('/b');
    expect(app.project.showInitModal).toBe(false);
    expect(app.project.showMigrateModal).toBe(false);
  });
});

describe('wrappers', () => {
  it('need an open project where marked, and send the exact keys', async () => {
    const needs: [string, () => Promise<unknown>][] = [
      ['validateChange', () => app.project.validateChange('c')],
      ['previewArchive', () => app.project.previewArchive('c')],
      ['archiveChange', () => app.project.archiveChange('c')],
      ['deleteChange', () => app.project.deleteChange('c')],
      ['unarchiveChange', () => app.project.unarchiveChange('a')],
      ['deleteArchived', () => app.project.deleteArchived('a')],
      ['writeConfigContext', () => app.project.writeConfigContext('x')],
      ['initOpenspec', () => app.project.initOpenspec()],
      ['listInstalledAgents', () => app.project.listInstalledAgents()],
      ['addAgents', () => app.project.addAgents(['claude'])],
      ['removeAgents', () => app.project.removeAgents(['claude'])],
      ['saveTodos', () => app.memos.saveTodos([])]
    ];
    for (const [name, call] of needs) {
      await expect(Promise.resolve().then(call), name).rejects.toThrow('No project selected');
    }
    expect(await app.project.canUnarchive('a')).toBe(false);
    app.project.searchResults = [{ file_path: 'kept', file_name: '', category: '', line_number: 1, line_content: '' }];
    expect(await app.project.searchContent('q')).toEqual([]);
    expect(app.project.searchResults[0].file_path).toBe('kept');
    expect(fake.calls).toEqual([]);

    Object.assign(fake.handlers, projectHandlers({}), {
      archive_change_full: () => ({ archived_id: 'x' }),
      search_content: () => [{ file_path: '/p/f.md' }],
      init_openspec: () => null,
      write_config_context: () => null
    });
    await app.project.openProject('/p');
    fake.calls.length = 0;
    await app.project.archiveChange('c1');
    await app.project.searchContent('q');
    await app.project.searchContent('q', 'spec');
    await app.project.initOpenspec();
    await app.project.writeConfigContext('new');
    const args = (name: string) => fake.calls.filter((c) => c.name === name).map((c) => c.args);
    expect(args('archive_change_full')).toEqual([
      { projectPath: '/p', changeId: 'c1', skipSpecs: false, markTasksComplete: false }
    ]);
    expect(args('list_changes')[0]).toEqual({ projectPath: '/p' });
    expect(args('search_content')).toEqual([
      { projectPath: '/p', query: 'q', scope: null },
      { projectPath: '/p', query: 'q', scope: 'spec' }
    ]);
    expect(app.project.isSearching).toBe(false);
    expect(args('init_openspec')).toEqual([{ projectPath: '/p', tools: ['claude'] }]);
    expect(args('get_project_info')).toEqual([{ path: '/p' }]);
    expect(args('start_file_watcher')).toEqual([{ projectPath: '/p' }]);
    expect(app.project.configContext).toBe('new');
  });

  it('keep the lists when one list fails, and treat a failed context read as empty', async () => {
    Object.assign(fake.handlers, projectHandlers({ '/p': { changes: [change('c', null)], context: 'ctx' } }));
    await app.project.openProject('/p');
    fake.handlers.list_specs = () => {
      throw 'boom';
    };
    fake.handlers.list_changes = () => [];
    await app.project.refreshProjectData();
    expect(app.project.changes.map((c) => c.id)).toEqual(['c']);
    expect(app.project.configContext).toBe('ctx');
    fake.handlers.list_specs = () => [];
    fake.handlers.read_config_context = () => {
      throw 'unreadable';
    };
    await app.project.refreshProjectData();
    expect(app.project.changes).toEqual([]);
    expect(app.project.configContext).toBe('');
  });
});

describe('memos', () => {
  beforeEach(async () => {
    Object.assign(fake.handlers, projectHandlers({ '/p': { todos: [todo('old', false, 5, 0)] } }));
    await app.project.openProject('/p');
  });

  it('adds a trimmed memo at the front and ignores blank text', async () => {
    app.memos.addTodo('   ');
    expect(app.memos.todos).toHaveLength(1);
    app.memos.addTodo('  buy milk  ');
    const [first, second] = app.memos.todos;
    expect(first).toMatchObject({ text: 'buy milk', completed: false, order: 0 });
    expect(first.created_at).toBe(Math.floor(first.created_at));
    expect(second).toMatchObject({ id: 'old', order: 1 });
    await vi.waitFor(() => expect(fake.names()).toContain('save_todos'));
    expect(fake.calls.find((c) => c.name === 'save_todos')?.args).toEqual({
      projectPath: '/p',
      todos: app.memos.todos
    });
  });

  it('tells the user about a failed save and shows the file again', async () => {
    fake.handlers.save_todos = () => {
      throw 'Permission denied (os error 13)';
    };
    app.memos.toggleTodo('old');
    expect(app.memos.todos[0].completed).toBe(true);
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Failed to save: Permission denied (os error 13)')
    );
    await vi.waitFor(() => expect(app.memos.todos[0].completed).toBe(false));
  });

  it('never saves over a memo file it could not read', async () => {
    fake.handlers.get_todos = () => {
      throw 'stream did not contain valid UTF-8';
    };
    await app.memos.loadTodos();
    expect(app.memos.todos).toEqual([]);
    app.memos.addTodo('new');
    await vi.waitFor(() => expect(toastMock.error).toHaveBeenCalled());
    expect(fake.names()).not.toContain('save_todos');
    fake.handlers.get_todos = () => [todo('disk')];
    await app.memos.loadTodos();
    app.memos.addTodo('now it saves');
    await vi.waitFor(() => expect(fake.names()).toContain('save_todos'));
  });

  it('numbers a reordered list by position and waits for its save', async () => {
    const list = [todo('x', false, 1, 5), todo('y', false, 2, 9)];
    await app.memos.reorderTodos(list);
    expect(app.memos.todos.map((x) => x.order)).toEqual([0, 1]);
    expect(fake.calls.at(-1)?.args.todos).toEqual(app.memos.todos);
  });
});

describe('recent projects', () => {
  it('moves a reopened project to the front with its name and star', () => {
    app.recent.recentProjects = [
      entry('/a', '2025-01-02T00:00:00.000Z'),
      entry('/b', '2025-01-01T00:00:00.000Z', true, 'Bee')
    ];
    app.recent.addRecentProject('/b');
    const [first, second] = app.recent.recentProjects;
    expect(first).toMatchObject({ path: '/b', name: 'Bee', starred: true });
    expect(first.last_opened_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(second.path).toBe('/a');
  });

  it('keeps every starred entry and the ten newest unstarred ones', () => {
    const list = [
      ...Array.from({ length: 3 }, (_, i) => entry(`/s${i}`, `2024-01-0${i + 1}T00:00:00.000Z`, true)),
      ...Array.from({ length: 10 }, (_, i) =>
        entry(`/u${i}`, `2025-01-${String(20 - i).padStart(2, '0')}T00:00:00.000Z`)
      )
    ];
    app.recent.recentProjects = list;
    app.recent.addRecentProject('/new');
    const now = app.recent.recentProjects;
    expect(now.filter((p) => p.starred)).toHaveLength(3);
    expect(now.filter((p) => !p.starred).map((p) => p.path)).toEqual(['/new', ...list.slice(3, 12).map((p) => p.path)]);
    expect(now.map((p) => p.path).slice(-3)).toEqual(['/s2', '/s1', '/s0']);
  });

  it('saves nothing until the file was read once', async () => {
    fake.handlers.load_recent_projects = () => {
      throw 'expected value at line 1 column 1';
    };
    fake.handlers.save_recent_projects = () => null;
    await app.recent.loadRecentProjects();
    app.recent.addRecentProject('/p');
    await app.recent.saveRecentProjects();
    await app.recent.removeRecentProject('/p');
    expect(fake.names()).not.toContain('save_recent_projects');
    fake.handlers.load_recent_projects = () => [entry('/kept', '2025-01-01T00:00:00.000Z')];
    await app.recent.loadRecentProjects();
    await app.recent.removeRecentProject('/other');
    expect(fake.calls.at(-1)).toEqual({
      name: 'save_recent_projects',
      args: { projects: [entry('/kept', '2025-01-01T00:00:00.000Z')] }
    });
  });

  it('sends absent changes as null and an empty name as the empty string', async () => {
    fake.handlers.update_recent_project = () => null;
    fake.handlers.load_recent_projects = () => [entry('/p', '2025-01-01T00:00:00.000Z', true)];
    await app.recent.loadRecentProjects();
    await app.recent.updateRecentProject('/p', { name: '' });
    await app.recent.toggleRecentStar('/p');
    await app.recent.toggleRecentStar('/unknown');
    expect(fake.calls.filter((c) => c.name === 'update_recent_project').map((c) => c.args)).toEqual([
      { path: '/p', name: '', starred: null },
      { path: '/p', name: null, starred: false },
      { path: '/unknown', name: null, starred: true }
    ]);
    fake.handlers.update_recent_project = (a) => {
      throw `Project not found: ${a.path}`;
    };
    await expect(app.recent.updateRecentProject('/x', { starred: true })).rejects.toBe('Project not found: /x');
  });

  it.each([
    [{ path: '/a/b/proj', name: 'Custom' }, 'Custom'],
    [{ path: '/a/b/proj', name: '' }, 'proj'],
    [{ path: 'C:\\work\\proj', name: null }, 'proj'],
    [{ path: '/a/b/', name: null }, '/a/b/']
  ])('display name of %o is %s', (e, want) => {
    expect(getProjectDisplayName(e)).toBe(want);
  });
});

describe('file watcher', () => {
  it('refreshes once, 300 ms after the last of a burst of change events', async () => {
    vi.useFakeTimers();
    Object.assign(fake.handlers, projectHandlers({}));
    await app.project.openProject('/p');
    await app.project.startWatcher('/p');
    await app.project.startWatcher('/p');
    expect(fake.listenerCount('openspec-changed')).toBe(1);
    const lists = () => fake.calls.filter((c) => c.name === 'list_specs').length;
    const before = lists();
    for (let i = 0; i < 10; i++) {
      fake.emit('openspec-changed');
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(lists()).toBe(before);
    await vi.advanceTimersByTimeAsync(199);
    expect(lists()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(lists()).toBe(before + 1);
    fake.emit('openspec-changed');
    await app.project.stopWatcher();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lists()).toBe(before + 1);
    expect(fake.listenerCount('openspec-changed')).toBe(0);
    expect(fake.names()).toContain('stop_file_watcher');
  });
});
