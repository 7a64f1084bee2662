import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import {
  deferred,
  installFakeBridge,
  projectInfo,
  type FakeBridge,
  deltaSpec as delta
} from '$lib/testing/fake-bridge';
import { expectInert, hostileMarkdown } from '$lib/testing/markdown-fixtures';

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

let fake: FakeBridge;
let app: AppState;
const day = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime() / 1000;
const entry = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  name: id,
  path: `/p/openspec/changes/archive/${id}`,
  archived_at: day(2025, 1, 5),
  has_tasks: false,
  tasks_total: 0,
  tasks_done: 0,
  ...over
});

// A row's head, a click anywhere on which opens it; its toggle is the name, a button.
const row = (c: HTMLElement, id: string) => c.querySelector<HTMLElement>(`[data-archived="${id}"] .entry-row`)!;
const toggle = (c: HTMLElement, id: string) => c.querySelector<HTMLElement>(`[data-archived="${id}"] [data-toggle]`)!;
const body = (c: HTMLElement) => c.querySelector<HTMLElement>('[data-expanded]');
const tabs = (c: HTMLElement) => [...c.querySelectorAll('[data-tab]')].map((e) => e.getAttribute('data-tab'));
const panel = (c: HTMLElement) => c.querySelector<HTMLElement>('[data-panel]')!;
const files = (map: Record<string, string>) => (args: Record<string, unknown>) => {
  const name = String(args.filePath).split('/').pop()!;
  if (!(name in map)) throw 'No such file or directory (os error 2)';
  return map[name];
};
const need = <T>(el: T | null | undefined): T => {
  if (!el) throw new Error('not there yet');
  return el;
};
const settle = () => new Promise((r) => setTimeout(r, 20));

beforeEach(() => {
  fake = installFakeBridge({
    can_unarchive: () => true,
    list_specs: () => [],
    list_changes: () => [],
    list_archived: () => [],
    read_config_context: () => ''
  });
  app = new AppState(fake.bridge);
  app.project.currentProject = projectInfo('/p');
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  delete window.__VELTRIX__;
});

describe('Archived page states and rows', () => {
  it.each([
    ['no-project', () => (app.project.currentProject = null), 'Open a project to get started.'],
    [
      'no-openspec',
      () => (app.project.currentProject = projectInfo('/p', { has_openspec: false })),
      "This project doesn't have an openspec/ directory."
    ],
    ['no-archived', () => {}, 'No archived changes yet.']
  ])('%s', (kind, arrange, text) => {
    arrange();
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector(`[data-empty=${kind}]`)?.textContent).toContain(text);
    expect(container.querySelector('[data-search]')).toBeNull();
  });

  it('shows name, task badge and archive date; unknown dates; the zh-TW date form', async () => {
    app.project.archived = [
      entry('2025-01-05-a', { has_tasks: true, tasks_total: 4, tasks_done: 3 }),
      entry('2025-01-06-b', { archived_at: null })
    ];
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector('[data-count]')?.textContent).toBe('2');
    expect(row(container, '2025-01-05-a').querySelector('[data-tasks]')?.textContent).toBe('3/4');
    expect(row(container, '2025-01-05-a').querySelector('[data-archived-at]')?.textContent).toBe(
      'Archived: Jan 5, 2025'
    );
    expect(row(container, '2025-01-06-b').querySelector('[data-tasks]')).toBeNull();
    expect(row(container, '2025-01-06-b').querySelector('[data-archived-at]')?.textContent).toBe('Archived: Unknown');
    app.locale.set('zh-TW');
    await tick();
    expect(row(container, '2025-01-05-a').querySelector('[data-archived-at]')?.textContent).toBe('封存於 2025年1月5日');
  });

  it('asks can_unarchive one entry at a time and shows Unarchive only where it answered true', async () => {
    app.project.archived = [entry('a'), entry('b'), entry('c')];
    const answers: Record<string, ReturnType<typeof deferred<boolean>>> = {
      a: deferred(),
      b: deferred(),
      c: deferred()
    };
    fake.handlers.can_unarchive = (args) => answers[String(args.archivedId)].promise;
    const { container } = render(Page, { context: appContext(app) });
    await settle();
    expect(fake.calls.map((c) => c.args)).toEqual([{ projectPath: '/p', archivedId: 'a' }]);
    answers.a.resolve(true);
    await settle();
    // No button before the pass ends.
    expect(container.querySelector('[data-action=unarchive]')).toBeNull();
    answers.b.resolve(false);
    await settle();
    answers.c.resolve(true);
    await vi.waitFor(() => expect(container.querySelectorAll('[data-action=unarchive]').length).toBe(2));
    expect(fake.names()).toEqual(['can_unarchive', 'can_unarchive', 'can_unarchive']);
    expect(row(container, 'b').querySelector('[data-action=unarchive]')).toBeNull();
    expect(row(container, 'b').querySelector('[data-action=delete]')).not.toBeNull();
    expect(row(container, 'a').querySelector('[data-action=unarchive]')?.getAttribute('title')).toBe('Unarchive');

    // A new list starts a new pass; a failing one leaves the map as it was.
    fake.handlers.can_unarchive = () => {
      throw 'boom';
    };
    app.project.archived = [entry('a'), entry('b'), entry('c')];
    await settle();
    expect(container.querySelectorAll('[data-action=unarchive]').length).toBe(2);
  });
});

describe('Expanding an entry', () => {
  it('reads the three files, then the deltas, and shows the tabs and panels', async () => {
    app.project.archived = [entry('a', { has_tasks: true, tasks_total: 2, tasks_done: 2 })];
    const deltas = deferred<unknown>();
    fake.handlers.read_file = files({
      'proposal.md': '# Why\n\nBecause **reasons**.',
      'design.md': 'Design text',
      'tasks.md': '- [x] one\n- [x] two'
    });
    fake.handlers.get_change_deltas = () => deltas.promise;
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await vi.waitFor(() => expect(panel(container).querySelector('strong')?.textContent).toBe('reasons'));
    expect(fake.calls.filter((c) => c.name !== 'can_unarchive')).toEqual([
      { name: 'read_file', args: { filePath: '/p/openspec/changes/archive/a/proposal.md' } },
      { name: 'read_file', args: { filePath: '/p/openspec/changes/archive/a/design.md' } },
      { name: 'read_file', args: { filePath: '/p/openspec/changes/archive/a/tasks.md' } },
      { name: 'get_change_deltas', args: { changePath: '/p/openspec/changes/archive/a' } }
    ]);
    expect(tabs(container)).toEqual(['proposal', 'design', 'tasks', 'specs']);
    expect(container.querySelector('[data-tab=tasks] .tab-badge')?.textContent).toBe('2/2');
    await fireEvent.click(container.querySelector('[data-tab=specs]')!);
    expect(panel(container).textContent).toContain('Loading specs...');
    deltas.resolve([
      delta('auth', '## ADDED Requirements\n### Requirement: One', 2, 1),
      delta('notes', '## REMOVED Requirements', 0, 0, 1)
    ]);
    await vi.waitFor(() => expect(panel(container).querySelectorAll('.prose').length).toBe(2));
    expect(container.querySelector('[data-totals]')?.textContent?.replace(/\s+/g, '')).toBe('+2~1-1');
    await fireEvent.click(container.querySelector('[data-tab=tasks]')!);
    expect(panel(container).querySelectorAll('li').length).toBe(2);
    await fireEvent.click(container.querySelector('[data-tab=design]')!);
    expect(panel(container).textContent).toContain('Design text');
    await fireEvent.click(toggle(container, 'a'));
    expect(body(container)).toBeNull();
    expect(toggle(container, 'a').getAttribute('aria-expanded')).toBe('false');
  });

  it.each(['proposal', 'design', 'tasks', 'specs'])(
    'renders the %s tab without the classes and ids that would cover the window',
    async (tab) => {
      app.project.archived = [entry('a', { has_tasks: true })];
      fake.handlers.read_file = files({
        'proposal.md': hostileMarkdown,
        'design.md': hostileMarkdown,
        'tasks.md': hostileMarkdown
      });
      fake.handlers.get_change_deltas = () => [delta('auth', hostileMarkdown, 1)];
      const { container } = render(Page, { context: appContext(app) });
      await fireEvent.click(row(container, 'a'));
      await vi.waitFor(() => expect(container.querySelector(`[data-tab=${tab}]`)).not.toBeNull());
      await fireEvent.click(container.querySelector(`[data-tab=${tab}]`)!);
      await vi.waitFor(() => expect(panel(container).querySelector('[data-markdown]')).not.toBeNull());
      expectInert(panel(container));
    }
  );

  it('unreadable files: no Design tab, No proposal, No tasks, and a failed delta read gives No delta specs', async () => {
    app.project.archived = [entry('a')];
    fake.handlers.read_file = files({ 'design.md': '' });
    fake.handlers.get_change_deltas = () => {
      throw 'boom';
    };
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load delta specs:', 'boom'));
    expect(tabs(container)).toEqual(['proposal', 'tasks']);
    expect(panel(container).textContent).toContain('No proposal content');
    await fireEvent.click(container.querySelector('[data-tab=tasks]')!);
    expect(panel(container).textContent).toContain('No tasks');
  });

  it('shows only the entry expanded last, whichever answers last', async () => {
    app.project.archived = [entry('a'), entry('b')];
    const reads = { a: deferred<string>(), b: deferred<string>() };
    fake.handlers.read_file = (args) => {
      const id = String(args.filePath).split('/').at(-2) as 'a' | 'b';
      return String(args.filePath).endsWith('proposal.md') ? reads[id].promise : '';
    };
    fake.handlers.get_change_deltas = (args) => [
      delta(String(args.changePath).split('/').pop()!, `delta of ${String(args.changePath).split('/').pop()}`, 1)
    ];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await fireEvent.click(row(container, 'b'));
    reads.b.resolve('proposal of b');
    await vi.waitFor(() => expect(panel(container).textContent).toContain('proposal of b'));
    reads.a.resolve('proposal of a');
    await settle();
    expect(container.querySelectorAll('[data-expanded]').length).toBe(1);
    expect(panel(container).textContent).toContain('proposal of b');
    await fireEvent.click(container.querySelector('[data-tab=specs]')!);
    expect(panel(container).textContent).toContain('delta of b');
    expect(panel(container).textContent).not.toContain('delta of a');
  });
});

describe('Unarchive and delete', () => {
  it('unarchive asks first, restores, collapses the expanded entry and refreshes the lists', async () => {
    app.project.archived = [entry('2025-01-05-a')];
    fake.handlers.read_file = () => 'text';
    fake.handlers.get_change_deltas = () => [];
    const restore = deferred<string>();
    fake.handlers.unarchive_change = () => restore.promise;
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, '2025-01-05-a'));
    const button = await vi.waitFor(() =>
      need(row(container, '2025-01-05-a').querySelector<HTMLButtonElement>('[data-action=unarchive]'))
    );
    await fireEvent.click(button);
    // The button does not toggle the row.
    expect(body(container)).not.toBeNull();
    expect(screen.getByRole('dialog').textContent).toContain(
      'Unarchive "2025-01-05-a"? This will move it back to active changes and restore the specs that were modified.'
    );
    expect(fake.names()).not.toContain('unarchive_change');
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() =>
      expect(row(container, '2025-01-05-a').querySelector('[data-action=unarchive]')?.textContent).toBe(
        'Unarchiving...'
      )
    );
    expect(row(container, '2025-01-05-a').querySelector<HTMLButtonElement>('[data-action=unarchive]')!.disabled).toBe(
      true
    );
    restore.resolve('a');
    await vi.waitFor(() => expect(body(container)).toBeNull());
    expect(fake.calls.find((c) => c.name === 'unarchive_change')?.args).toEqual({
      projectPath: '/p',
      archivedId: '2025-01-05-a'
    });
    expect(fake.names()).toContain('list_archived');
    await vi.waitFor(() => expect(container.querySelector('[data-empty=no-archived]')).not.toBeNull());
  });

  it('a failed unarchive alerts with the error and keeps the entry expanded', async () => {
    app.project.archived = [entry('a')];
    fake.handlers.read_file = () => 'text';
    fake.handlers.get_change_deltas = () => [];
    fake.handlers.unarchive_change = () => {
      throw "Change 'a' already exists";
    };
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await fireEvent.click(await vi.waitFor(() => need(row(container, 'a').querySelector('[data-action=unarchive]'))));
    await fireEvent.keyDown(window, { key: 'Enter' });
    await vi.waitFor(() => expect(alert).toHaveBeenCalledWith("Failed to unarchive: Change 'a' already exists"));
    expect(body(container)).not.toBeNull();
    expect(row(container, 'a').querySelector('[data-action=unarchive]')?.textContent).not.toContain('Unarchiving');
    expect(fake.names()).not.toContain('list_archived');
  });

  it('delete asks with the danger style, and a cancel deletes nothing', async () => {
    app.project.archived = [entry('a')];
    fake.handlers.delete_archived = () => null;
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a').querySelector('[data-action=delete]')!);
    expect(body(container)).toBeNull();
    expect(screen.getByRole('dialog').textContent).toContain('Delete "a"? This cannot be undone.');
    expect(screen.getByText('Confirm').className).toContain('btn-danger');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await fireEvent.click(row(container, 'a').querySelector('[data-action=delete]')!);
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() =>
      expect(fake.calls.find((c) => c.name === 'delete_archived')?.args).toEqual({ projectPath: '/p', archivedId: 'a' })
    );
    expect(fake.calls.filter((c) => c.name === 'delete_archived').length).toBe(1);
  });

  it('after an unarchive the focus goes on to the row in its place; after the last row, to the heading', async () => {
    let listed = ['a', 'b', 'c', 'd'].map((id) => entry(id));
    app.project.archived = listed;
    fake.handlers.list_archived = () => listed;
    let hold = Promise.resolve();
    const leave = async ({ archivedId }: Record<string, unknown>) => {
      await hold;
      listed = listed.filter((e) => e.id !== archivedId);
      return 'x';
    };
    fake.handlers.unarchive_change = leave;
    fake.handlers.delete_archived = leave;
    const { container } = render(Page, { context: appContext(app) });
    const act = async (id: string, action: string, meanwhile = () => {}) => {
      const button = await vi.waitFor(() =>
        need(row(container, id).querySelector<HTMLElement>(`[data-action=${action}]`))
      );
      button.focus();
      await fireEvent.click(button);
      await fireEvent.click(screen.getByText('Confirm'));
      meanwhile();
      await vi.waitFor(() => expect(container.querySelector(`[data-archived="${id}"]`)).toBeNull());
      await tick();
    };
    // The middle row: the one below it takes its place.
    await act('b', 'unarchive');
    expect(document.activeElement).toBe(toggle(container, 'c'));
    // The last row: the one above it is now the last.
    await act('d', 'delete');
    expect(document.activeElement).toBe(toggle(container, 'c'));
    // A focus the user has moved on meanwhile stays where it is.
    const release = deferred<void>();
    hold = release.promise;
    const search = container.querySelector<HTMLElement>('[data-search]')!;
    await act('a', 'unarchive', () => {
      search.focus();
      release.resolve();
    });
    expect(document.activeElement).toBe(search);
    hold = Promise.resolve();
    // No row left: the page's heading.
    await act('c', 'delete');
    expect(document.activeElement).toBe(container.querySelector('h1'));
  });

  it('a failed delete alerts with the error text', async () => {
    app.project.archived = [entry('a')];
    fake.handlers.delete_archived = () => {
      throw 'Permission denied (os error 13)';
    };
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a').querySelector('[data-action=delete]')!);
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() => expect(alert).toHaveBeenCalledWith('Failed to delete: Permission denied (os error 13)'));
    expect(row(container, 'a').querySelector<HTMLButtonElement>('[data-action=delete]')!.disabled).toBe(false);
  });
});

describe('Search and pages', () => {
  it('searches with scope archive and keeps entries with archived hits', async () => {
    app.project.archived = [entry('2025-01-05-login'), entry('2025-01-06-tags')];
    fake.handlers.search_content = () => [
      {
        file_path: '/p/openspec/changes/archive/2025-01-06-tags/proposal.md',
        file_name: 'proposal.md',
        category: 'archived',
        line_number: 2,
        line_content: 'session'
      },
      {
        file_path: '/p/openspec/changes/archive/2025-01-06-tags/x.md',
        file_name: 'x.md',
        category: 'change',
        line_number: 1,
        line_content: 'session'
      }
    ];
    const { container } = render(Page, { context: appContext(app) });
    const input = container.querySelector<HTMLInputElement>('[data-search]')!;
    expect(input.placeholder).toBe('Search archived changes...');
    await fireEvent.input(input, { target: { value: 'session' } });
    expect(container.querySelector('[data-empty=no-results]')?.textContent).toContain('No results found for "session"');
    await vi.waitFor(() => expect(container.querySelectorAll('[data-archived]').length).toBe(1));
    expect(fake.calls.find((c) => c.name === 'search_content')?.args).toEqual({
      projectPath: '/p',
      query: 'session',
      scope: 'archive'
    });
    expect([...container.querySelectorAll('[data-hit]')].map((e) => e.textContent)).toEqual(['proposal.md:2 session']);
  });

  it('changing the page collapses the expanded entry', async () => {
    app.project.archived = Array.from({ length: 31 }, (_, i) => entry(`e${String(i).padStart(2, '0')}`));
    fake.handlers.read_file = () => 'text';
    fake.handlers.get_change_deltas = () => [];
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelectorAll('[data-archived]').length).toBe(30);
    await fireEvent.click(row(container, 'e00'));
    await fireEvent.click(screen.getByText('2'));
    await fireEvent.click(screen.getByText('1'));
    expect(body(container)).toBeNull();
  });

  it('falls back to the last page that exists when a deletion empties the last page', async () => {
    const all = Array.from({ length: 31 }, (_, i) => entry(`e${String(i).padStart(2, '0')}`));
    app.project.archived = all;
    fake.handlers.delete_archived = () => null;
    fake.handlers.list_archived = () => all.slice(0, 30);
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(screen.getByText('2'));
    expect(container.querySelectorAll('[data-archived]').length).toBe(1);
    await fireEvent.click(row(container, 'e30').querySelector('[data-action=delete]')!);
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() => expect(container.querySelector('[data-count]')?.textContent).toBe('30'));
    // Page 1 of 30 items: every row, no pager, no empty card.
    await vi.waitFor(() => expect(container.querySelectorAll('[data-archived]').length).toBe(30));
    expect(container.querySelector('.pagination')).toBeNull();
    expect(container.querySelector('[data-empty]')).toBeNull();
    expect(row(container, 'e00')).not.toBeNull();
  });
});
