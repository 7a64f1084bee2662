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
import { expectInert, hostileInline, hostileMarkdown } from '$lib/testing/markdown-fixtures';

const { toastMock } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import type { ChangeInfo } from '$lib/records';
import { HOSTILE, sampleDiff } from '$lib/testing/diff-fixtures';

let fake: FakeBridge;
let app: AppState;
let files: Record<string, string>;
let container: HTMLElement;
const alertMock = vi.fn();
const errorLog = vi.spyOn(console, 'error').mockImplementation(() => {});

const change = (id: string, over: Partial<ChangeInfo> = {}): ChangeInfo => ({
  id,
  path: `/p/openspec/changes/${id}`,
  name: id,
  modified: null,
  has_proposal: true,
  has_tasks: true,
  tasks_total: 0,
  tasks_done: 0,
  ...over
});

function setup(list: ChangeInfo[], fileMap: Record<string, string> = {}, deltas: Record<string, unknown[]> = {}) {
  files = { ...fileMap };
  fake.handlers.read_file = ({ filePath }) => {
    const f = files[filePath as string];
    if (f === undefined) throw 'No such file or directory (os error 2)';
    return f;
  };
  fake.handlers.write_file = ({ filePath, content }) => {
    files[filePath as string] = content as string;
    return null;
  };
  fake.handlers.get_change_deltas = ({ changePath }) => deltas[changePath as string] ?? [];
  fake.handlers.list_specs = () => [];
  fake.handlers.list_changes = () => list;
  fake.handlers.list_archived = () => [];
  fake.handlers.read_config_context = () => '';
  app.project.currentProject = projectInfo('/p');
  app.project.changes = list;
  container = render(Page, { context: appContext(app) }).container;
}

const q = (sel: string) => container.querySelector<HTMLElement>(sel);
const qa = (sel: string) => [...container.querySelectorAll<HTMLElement>(sel)];
const row = (id: string) => q(`[data-change="${id}"] .change-row`)!;
const tabs = () => qa('[data-tab]').map((b) => b.dataset.tab);
const path = (id: string, file: string) => `/p/openspec/changes/${id}/${file}`;
const settle = () => vi.waitFor(() => expect(q('[data-tasks-editor]')?.textContent).not.toContain('Loading...'));
async function expand(id: string) {
  await fireEvent.click(row(id));
  await settle();
  await vi.waitFor(() => expect(q('[data-panel]')).not.toBeNull());
}

beforeEach(() => {
  fake = installFakeBridge();
  app = new AppState(fake.bridge);
  window.alert = alertMock;
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  delete window.__VELTRIX__;
});

describe('the list', () => {
  it.each([
    ['no project', null, 'Open a project to get started.'],
    ['no openspec/', { has_openspec: false }, "This project doesn't have an openspec/ directory."],
    ['no changes', {}, 'No active changes.']
  ])('%s shows its empty text', (_, over, text) => {
    if (over) app.project.currentProject = projectInfo('/p', over);
    container = render(Page, { context: appContext(app) }).container;
    expect(screen.getByText(text)).toBeTruthy();
    expect(q('[data-search]')).toBeNull();
    expect(q('[data-count]')).toBeNull();
  });

  it('offers Initialize OpenSpec without openspec/', async () => {
    app.project.currentProject = projectInfo('/p', { has_openspec: false });
    container = render(Page, { context: appContext(app) }).container;
    await fireEvent.click(screen.getByText('Initialize OpenSpec'));
    expect(app.project.showInitModal).toBe(true);
  });

  it('rows show time, task counts, progress and the ready Archive button', () => {
    const now = Math.floor(Date.now() / 1000);
    setup([
      change('none', { has_tasks: false }),
      change('half', { modified: now - 2 * 86400, tasks_total: 3, tasks_done: 1 }),
      change('full', { tasks_total: 7, tasks_done: 7 })
    ]);
    expect(q('[data-count]')?.textContent).toBe('3');
    const sub = (id: string) => q(`[data-change="${id}"] [data-subtitle]`)!.textContent!.replace(/\s+/g, ' ').trim();
    expect(sub('none')).toBe('Unknown');
    expect(sub('half')).toBe('2 days ago • 1/3 tasks');
    const progress = (id: string) => q(`[data-change="${id}"] [data-progress]`)!.textContent!.trim();
    expect([progress('none'), progress('half'), progress('full')]).toEqual(['0%', '33%', '100%']);
    const ready = qa('[data-action=archive]').map((b) => b.classList.contains('archive-ready'));
    expect(ready).toEqual([false, false, true]);
  });

  it('filters by name and by hits under the change folder, and says when nothing matches', async () => {
    setup([change('add-tags'), change('add-tags-v2'), change('fix-login')]);
    app.project.searchResults = [
      {
        file_path: '/p/openspec/changes/add-tags/tasks.md',
        file_name: 'tasks.md',
        category: 'change',
        line_number: 4,
        line_content: 'login <mark>flow</mark>'
      }
    ];
    const box = q('[data-search]') as HTMLInputElement;
    await fireEvent.input(box, { target: { value: 'LOGIN' } });
    expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['add-tags', 'fix-login']);
    expect(q('[data-count]')?.textContent).toBe('2 of 3');
    expect(q('[data-change="add-tags"] [data-hits]')?.innerHTML).toContain('<mark');
    expect(q('[data-action=clear-search]')?.textContent?.trim()).toBe('Clear');
    // The stored hits are those of the last search, whatever the query is now.
    app.project.searchResults = [];
    await fireEvent.input(box, { target: { value: 'zzz' } });
    expect(screen.getByText('No results found')).toBeTruthy();
    expect(q('[data-count]')?.textContent).toBe('0 of 3');
    await fireEvent.click(q('[data-action=clear-search]')!);
    expect(q('[data-count]')?.textContent).toBe('3');
  });
});

describe('an expanded change', () => {
  const A = 'alpha';
  const full = {
    [path(A, 'proposal.md')]: '# Why\n\nBecause.',
    [path(A, 'design.md')]: '# Design',
    [path(A, 'tasks.md')]: '## 1. Do\n- [ ] first\n- [x] second\n'
  };

  it('reads its files and shows the tabs, the spec totals and every delta spec', async () => {
    setup([change(A, { tasks_total: 2, tasks_done: 1 })], full, {
      [`/p/openspec/changes/${A}`]: [
        delta('auth', '## ADDED Requirements\n\nAuth text', 2, 1),
        delta('notes', 'Notes text', 1, 0, 3)
      ]
    });
    await expand(A);
    expect(tabs()).toEqual(['tasks', 'proposal', 'design', 'specs', 'diff']);
    expect(q('[data-tab=tasks] .tab-badge')?.textContent).toBe('1/2');
    expect(q('[data-spec-totals]')?.textContent?.replace(/\s+/g, '')).toBe('+3~1-3');
    expect(qa('[data-task-id]').map((e) => e.tagName + ':' + e.textContent?.trim())).toEqual([
      'H2:1. Do',
      'DIV:first',
      'DIV:✓ second',
      'DIV:'
    ]);
    await fireEvent.click(q('[data-tab=specs]')!);
    expect(qa('[data-delta]').map((e) => e.dataset.delta)).toEqual(['auth', 'notes']);
    expect(q('[data-panel=specs]')?.textContent).toContain('Notes text');
    // Clicking again collapses it.
    await fireEvent.click(row(A));
    expect(q('[data-panel]')).toBeNull();
  });

  it.each(['proposal', 'design', 'specs', 'tasks'])(
    'renders the %s tab without the classes and ids that would cover the window',
    async (tab) => {
      setup(
        [change(A)],
        {
          [path(A, 'proposal.md')]: hostileMarkdown,
          [path(A, 'design.md')]: hostileMarkdown,
          [path(A, 'tasks.md')]: `## 1. Do\n- [ ] ${hostileInline}\n`
        },
        { [`/p/openspec/changes/${A}`]: [delta('auth', hostileMarkdown, 1)] }
      );
      await expand(A);
      await fireEvent.click(q(`[data-tab=${tab}]`)!);
      await vi.waitFor(() => expect(q(`[data-panel=${tab}] [data-markdown]`)).not.toBeNull());
      expectInert(q(`[data-panel=${tab}]`)!);
    }
  );

  it('shows the whole name of a change on hover', async () => {
    const long = 'a-very-long-change-name-that-the-row-cuts-off-with-an-ellipsis-at-its-end';
    setup([change(long)]);
    expect(q(`[data-change="${long}"] [data-name]`)?.getAttribute('title')).toBe(long);
  });

  it('falls back to Tasks when design.md disappears while its tab is shown', async () => {
    setup([change(A)], full);
    await expand(A);
    await fireEvent.click(q('[data-tab=design]')!);
    expect(q('[data-panel]')?.dataset.panel).toBe('design');
    delete files[path(A, 'design.md')];
    app.project.changes = [change(A)];
    await vi.waitFor(() => expect(tabs()).toEqual(['tasks', 'proposal', 'diff']));
    expect(q('.tab-active')?.dataset.tab).toBe('tasks');
    expect(q('[data-panel]')?.dataset.panel).toBe('tasks');
    expect(qa('[data-task-id]').length).toBeGreaterThan(0);
  });

  it('without design.md, or with an empty one, has no Design tab; without proposal.md says so and offers no Edit', async () => {
    setup([change(A), change('b')], { [path('b', 'design.md')]: '' });
    await expand(A);
    expect(tabs()).toEqual(['tasks', 'proposal', 'diff']);
    await fireEvent.click(q('[data-tab=proposal]')!);
    expect(screen.getByText('No proposal content')).toBeTruthy();
    expect(q('[data-action=edit]')).toBeNull();
    await expand('b');
    expect(tabs()).toEqual(['tasks', 'proposal', 'diff']);
    expect(screen.getByText('No tasks')).toBeTruthy();
  });

  it('expanding B while A still loads shows only B', async () => {
    setup(
      [change(A), change('b')],
      { ...full, [path('b', 'proposal.md')]: 'B proposal' },
      {
        [`/p/openspec/changes/${A}`]: [delta('auth', 'A delta', 1)]
      }
    );
    const held = deferred<string>();
    const read = fake.handlers.read_file;
    fake.handlers.read_file = (args) => (args.filePath === path(A, 'proposal.md') ? held.promise : read!(args));
    await fireEvent.click(row(A));
    await fireEvent.click(row('b'));
    await settle();
    held.resolve('A proposal');
    await new Promise((r) => setTimeout(r, 20));
    await fireEvent.click(q('[data-tab=proposal]')!);
    expect(q('[data-panel=proposal]')?.textContent).toContain('B proposal');
    expect(container.textContent).not.toContain('A proposal');
    // A's design, tasks and delta specs answer after B's: none of them reach B.
    expect(tabs()).toEqual(['tasks', 'proposal', 'diff']);
    await fireEvent.click(q('[data-tab=tasks]')!);
    expect(screen.getByText('No tasks')).toBeTruthy();
  });

  it('a list refresh re-reads the expanded change, keeps editor text, and keeps the tasks when their re-read fails', async () => {
    setup([change(A)], full);
    await expand(A);
    await fireEvent.click(q('[data-tab=proposal]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    await fireEvent.input(q('textarea')!, { target: { value: 'typing' } });
    files[path(A, 'proposal.md')] = 'changed on disk';
    const read = fake.handlers.read_file;
    fake.handlers.read_file = (args) => {
      if (args.filePath === path(A, 'tasks.md')) throw 'Permission denied (os error 13)';
      return read!(args);
    };
    app.project.changes = [change(A)];
    await vi.waitFor(() =>
      expect(errorLog).toHaveBeenCalledWith('Failed to reload tasks:', 'Permission denied (os error 13)')
    );
    expect((q('textarea') as HTMLTextAreaElement).value).toBe('typing');
    await fireEvent.click(q('[data-action=cancel-edit]')!);
    expect(q('[data-panel=proposal]')?.textContent).toContain('changed on disk');
    await fireEvent.click(q('[data-tab=tasks]')!);
    expect(screen.getAllByLabelText(/Mark as/)).toHaveLength(2);
  });

  it('a search that hides the open change for a while keeps its tab and the text being edited', async () => {
    setup([change(A), change('beta')], full);
    await expand(A);
    await fireEvent.click(q('[data-tab=proposal]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    await fireEvent.input(q('textarea')!, { target: { value: 'half-typed draft' } });
    const box = q('[data-search]') as HTMLInputElement;
    await fireEvent.input(box, { target: { value: 'beta' } });
    expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['beta']);
    await fireEvent.input(box, { target: { value: '' } });
    await vi.waitFor(() => expect(q('[data-panel=proposal] textarea')).not.toBeNull());
    expect((q('textarea') as HTMLTextAreaElement).value).toBe('half-typed draft');
    // Closing the row is what ends the draft.
    await fireEvent.click(row(A));
    await fireEvent.click(row(A));
    await settle();
    expect(q('[data-panel]')?.getAttribute('data-panel')).toBe('tasks');
    expect(q('textarea')).toBeNull();
  });

  it.each([
    ['proposal', 'proposal.md'],
    ['design', 'design.md']
  ])(
    'a change deleted on disk while its %s is edited keeps its row, place and draft; Save writes it back',
    async (tab, file) => {
      setup([change('first'), change(A), change('last')], full);
      await expand(A);
      await fireEvent.click(q(`[data-tab=${tab}]`)!);
      await fireEvent.click(q('[data-action=edit]')!);
      await fireEvent.input(q('textarea')!, { target: { value: 'kept draft' } });
      // Deleted on disk: its files go, and the refresh lists it no more.
      for (const f of Object.keys(files)) if (f.startsWith(`/p/openspec/changes/${A}/`)) delete files[f];
      app.project.changes = [change('first'), change('last')];
      await vi.waitFor(() => expect(q(`[data-change=${A}] [data-gone]`)?.textContent).toContain('deleted on disk'));
      expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['first', A, 'last']);
      expect(q('[data-count]')?.textContent).toBe('3');
      expect(q(`[data-tab=${tab}]`)).not.toBeNull();
      expect((q('textarea') as HTMLTextAreaElement).value).toBe('kept draft');

      fake.handlers.list_changes = () => [change('first'), change(A), change('last')];
      await fireEvent.click(q('[data-action=save-edit]')!);
      await vi.waitFor(() => expect(files[path(A, file)]).toBe('kept draft'));
      expect(fake.calls.filter((c) => c.name === 'write_file').map((c) => c.args)).toEqual([
        { filePath: path(A, file), content: 'kept draft', createFolders: true }
      ]);
      await vi.waitFor(() => expect(q('textarea')).toBeNull());
      expect(q('[data-gone]')).toBeNull();
      expect(q(`[data-change=${A}] [data-panel=${tab}]`)?.textContent).toContain('kept draft');
      expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['first', A, 'last']);
    }
  );

  it('a change deleted on disk goes once its draft is discarded, and at once without a draft', async () => {
    setup([change(A), change('beta')], full, { [`/p/openspec/changes/${A}`]: [delta('auth', 'auth text')] });
    await expand(A);
    await fireEvent.click(q('[data-tab=specs]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    await fireEvent.input(q('textarea')!, { target: { value: 'delta draft' } });
    fake.handlers.get_change_deltas = () => [];
    app.project.changes = [change('beta')];
    await vi.waitFor(() => expect(q('[data-gone]')).not.toBeNull());
    // The delta specs read as none now; the editor stays with its text.
    await vi.waitFor(() => expect(fake.names().filter((n) => n === 'get_change_deltas')).toHaveLength(2));
    await tick();
    expect((q('[data-panel=specs] textarea') as HTMLTextAreaElement).value).toBe('delta draft');
    await fireEvent.click(q('[data-action=cancel-edit]')!);
    await vi.waitFor(() => expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['beta']));
    expect(fake.names()).not.toContain('write_file');
    // Back on disk later, it comes back closed.
    app.project.changes = [change(A), change('beta')];
    await tick();
    expect(q(`[data-change=${A}] [data-panel]`)).toBeNull();

    // Without a draft the row closes with the folder.
    await expand('beta');
    app.project.changes = [change(A)];
    await tick();
    expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual([A]);
    app.project.changes = [change(A), change('beta')];
    await tick();
    expect(q('[data-change=beta] [data-panel]')).toBeNull();
  });

  it('opening another project collapses the change, even when the new one has a change of that name', async () => {
    setup([change(A)], full);
    await expand(A);
    app.project.currentProject = projectInfo('/other');
    app.project.changes = [{ ...change(A), path: '/other/openspec/changes/alpha' }];
    await tick();
    expect(q('[data-panel]')).toBeNull();
    expect(qa('[data-change]')).toHaveLength(1);
  });

  it('choosing another page collapses the expanded change', async () => {
    setup(Array.from({ length: 31 }, (_, i) => change(`c${String(i).padStart(2, '0')}`)));
    expect(qa('[data-change]')).toHaveLength(30);
    await expand('c00');
    await fireEvent.click(screen.getByText('2'));
    expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['c30']);
    await fireEvent.click(screen.getByText('1'));
    expect(q('[data-panel]')).toBeNull();
  });

  it('ticking a task writes tasks.md with only that checkbox changed, then refreshes and re-reads', async () => {
    setup([change(A)], full);
    await expand(A);
    await fireEvent.click(screen.getByLabelText('Mark as complete'));
    await vi.waitFor(() => expect(files[path(A, 'tasks.md')]).toBe('## 1. Do\n- [x] first\n- [x] second\n'));
    await vi.waitFor(() => expect(fake.names().filter((n) => n === 'list_changes')).toHaveLength(1));
    await vi.waitFor(() =>
      expect(fake.calls.filter((c) => c.name === 'read_file' && c.args.filePath === path(A, 'tasks.md'))).toHaveLength(
        2
      )
    );
    expect(screen.getAllByLabelText('Mark as incomplete')).toHaveLength(2);
  });

  it('does not save over a tasks.md that exists but could not be read', async () => {
    setup([change(A, { has_tasks: true })], {});
    const read = fake.handlers.read_file;
    fake.handlers.read_file = (args) => {
      if (args.filePath === path(A, 'tasks.md')) throw 'stream did not contain valid UTF-8';
      return read!(args);
    };
    await expand(A);
    expect(errorLog).toHaveBeenCalledWith('Failed to load tasks:', 'stream did not contain valid UTF-8');
    const add = q('[data-add-task]') as HTMLInputElement;
    await fireEvent.input(add, { target: { value: 'new' } });
    await fireEvent.keyDown(add, { key: 'Enter' });
    await vi.waitFor(() => expect(errorLog).toHaveBeenCalledWith('Failed to save tasks:', expect.anything()));
    expect(fake.names()).not.toContain('write_file');
  });

  it('does not save tasks before tasks.md has been read', async () => {
    setup([change(A)], full);
    const held = deferred<string>();
    const read = fake.handlers.read_file;
    fake.handlers.read_file = (args) => (args.filePath === path(A, 'tasks.md') ? held.promise : read!(args));
    await fireEvent.click(row(A));
    const add = await vi.waitFor(() => q('[data-add-task]') as HTMLInputElement);
    await fireEvent.input(add, { target: { value: 'typed early' } });
    await fireEvent.keyDown(add, { key: 'Enter' });
    await vi.waitFor(() => expect(errorLog).toHaveBeenCalledWith('Failed to save tasks:', expect.anything()));
    expect(fake.names()).not.toContain('write_file');
    held.resolve(full[path(A, 'tasks.md')]);
    await settle();
    expect(files[path(A, 'tasks.md')]).toBe(full[path(A, 'tasks.md')]);
    expect(screen.getAllByLabelText(/Mark as/)).toHaveLength(2);
  });

  it('adds the first task of a change without tasks.md', async () => {
    setup([change(A, { has_tasks: false })], {});
    await expand(A);
    const add = q('[data-add-task]') as HTMLInputElement;
    await fireEvent.input(add, { target: { value: '  write docs ' } });
    await fireEvent.click(q('[data-action=add-task]')!);
    await vi.waitFor(() => expect(files[path(A, 'tasks.md')]).toBe('- [ ] write docs'));
  });

  it.each([
    ['saves', true, 'Proposal saved', 'new text'],
    [
      'fails, keeping the editor open with the draft and showing the error',
      false,
      'Failed to save proposal: Permission denied (os error 13)',
      '# Why\n\nBecause.'
    ]
  ])('the proposal editor %s', async (_, ok, toastText, onDisk) => {
    setup([change(A)], full);
    await expand(A);
    await fireEvent.click(q('[data-tab=proposal]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    const area = q('textarea') as HTMLTextAreaElement;
    expect(area.value).toBe('# Why\n\nBecause.');
    await fireEvent.input(area, { target: { value: 'new text' } });
    if (!ok)
      fake.handlers.write_file = () => {
        throw 'Permission denied (os error 13)';
      };
    await fireEvent.click(q('[data-action=save-edit]')!);
    await vi.waitFor(() => expect(ok ? toastMock.success : toastMock.error).toHaveBeenCalledWith(toastText));
    expect(files[path(A, 'proposal.md')]).toBe(onDisk);
    if (ok) {
      expect(q('textarea')).toBeNull();
      expect(q('[data-panel=proposal]')?.textContent).toContain('new text');
    } else {
      expect((q('textarea') as HTMLTextAreaElement | null)?.value).toBe('new text');
      expect(errorLog).toHaveBeenCalledWith('Failed to save proposal:', 'Permission denied (os error 13)');
      // The kept draft is saved once the write goes through.
      fake.handlers.write_file = ({ filePath, content }) => ((files[filePath as string] = content as string), null);
      await fireEvent.click(q('[data-action=save-edit]')!);
      await vi.waitFor(() => expect(files[path(A, 'proposal.md')]).toBe('new text'));
      expect(q('textarea')).toBeNull();
    }
  });

  it('a refused delta-spec or design write keeps its editor open with the draft and shows the error', async () => {
    setup([change(A)], full, { [`/p/openspec/changes/${A}`]: [delta('auth', 'auth text')] });
    fake.handlers.validate_delta_spec_content = () => ({ is_valid: true, errors: [], has_content: true });
    fake.handlers.write_file = () => {
      throw 'No space left on device (os error 28)';
    };
    await expand(A);
    for (const [tab, label] of [
      ['specs', 'Failed to save spec'],
      ['design', 'Failed to save design']
    ]) {
      await fireEvent.click(q(`[data-tab=${tab}]`)!);
      await fireEvent.click(q('[data-action=edit]')!);
      await fireEvent.input(q('textarea')!, { target: { value: `my ${tab} draft` } });
      await fireEvent.click(q('[data-action=save-edit]')!);
      await vi.waitFor(() =>
        expect(toastMock.error).toHaveBeenCalledWith(`${label}: No space left on device (os error 28)`)
      );
      expect((q('textarea') as HTMLTextAreaElement | null)?.value).toBe(`my ${tab} draft`);
    }
    expect(toastMock.success).not.toHaveBeenCalled();
  });

  it.each([
    ['a tick', () => fireEvent.click(screen.getByLabelText('Mark as complete'))],
    ['a deletion', () => fireEvent.click(screen.getAllByLabelText('Delete task')[0])],
    [
      'an addition',
      async () => {
        const add = q('[data-add-task]') as HTMLInputElement;
        await fireEvent.input(add, { target: { value: 'third' } });
        await fireEvent.keyDown(add, { key: 'Enter' });
      }
    ]
  ])('a refused tasks.md write of %s shows the error and shows the file again', async (_, act) => {
    const tasks = '## 1. Do\n- [ ] first\n- [x] second\n';
    setup([change(A)], { ...full, [path(A, 'tasks.md')]: tasks });
    await expand(A);
    fake.handlers.write_file = () => {
      throw 'Permission denied (os error 13)';
    };
    await act();
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Failed to save tasks: Permission denied (os error 13)')
    );
    expect(files[path(A, 'tasks.md')]).toBe(tasks);
    await vi.waitFor(() =>
      expect(screen.getAllByLabelText(/Mark as/).map((b) => b.getAttribute('aria-label'))).toEqual([
        'Mark as complete',
        'Mark as incomplete'
      ])
    );
    expect(q('[data-task-list]')?.textContent).not.toContain('third');
  });

  it('saves the design to design.md', async () => {
    setup([change(A)], full);
    await expand(A);
    await fireEvent.click(q('[data-tab=design]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    await fireEvent.input(q('textarea')!, { target: { value: '# Design 2' } });
    await fireEvent.click(q('[data-action=save-edit]')!);
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Design saved'));
    expect(files[path(A, 'design.md')]).toBe('# Design 2');
  });

  it('asks before saving a delta spec the validator rejects, and writes only the first spec', async () => {
    const deltas = { [`/p/openspec/changes/${A}`]: [delta('auth', 'auth text'), delta('notes', 'notes text')] };
    setup([change(A)], full, deltas);
    fake.handlers.validate_delta_spec_content = () => ({
      is_valid: false,
      errors: ['No delta sections found', 'Second'],
      has_content: true
    });
    await expand(A);
    await fireEvent.click(q('[data-tab=specs]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    const area = q('textarea') as HTMLTextAreaElement;
    expect(area.value).toBe('auth text');
    await fireEvent.input(area, { target: { value: 'bad delta' } });
    await fireEvent.click(q('[data-action=save-edit]')!);
    await vi.waitFor(() => expect(screen.getByText('Spec Format Warning')).toBeTruthy());
    expect(q('[role=dialog] p')?.textContent).toBe('No delta sections found\nSecond\n\nSave anyway?');
    // Cancelling leaves the editor open and writes nothing.
    await fireEvent.click(screen.getByText('Cancel', { selector: '[role=dialog] button' }));
    expect(q('textarea')).not.toBeNull();
    expect(fake.names()).not.toContain('write_file');
    await fireEvent.click(q('[data-action=save-edit]')!);
    await vi.waitFor(() => expect(screen.getByText('Spec Format Warning')).toBeTruthy());
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Spec saved'));
    expect(fake.calls.filter((c) => c.name === 'write_file').map((c) => c.args)).toEqual([
      { filePath: path(A, 'specs/auth/spec.md'), content: 'bad delta' }
    ]);
    expect(q('textarea')).toBeNull();
  });

  it('saves a valid delta spec without asking', async () => {
    setup([change(A)], full, { [`/p/openspec/changes/${A}`]: [delta('auth', 'auth text')] });
    fake.handlers.validate_delta_spec_content = () => ({ is_valid: true, errors: [], has_content: true });
    await expand(A);
    await fireEvent.click(q('[data-tab=specs]')!);
    await fireEvent.click(q('[data-action=edit]')!);
    await fireEvent.click(q('[data-action=save-edit]')!);
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Spec saved'));
    expect(q('[role=dialog]')).toBeNull();
  });
});

describe('the Diff tab', () => {
  const A = 'alpha';
  const text = (el: Element | null | undefined) => el?.textContent?.replace(/\s+/g, ' ').trim();

  it('asks for the diff only when shown, then shows each requirement with its kind and marked words', async () => {
    setup([change(A)], { [path(A, 'tasks.md')]: '- [ ] t' });
    fake.handlers.get_change_diff = () => sampleDiff();
    await expand(A);
    expect(fake.calls.some((c) => c.name === 'get_change_diff')).toBe(false);
    await fireEvent.click(q('[data-tab=diff]')!);
    await vi.waitFor(() => expect(q('[data-change-diff]')).not.toBeNull());
    expect(fake.calls.find((c) => c.name === 'get_change_diff')?.args).toEqual({ projectPath: '/p', changeId: A });

    const reqs = qa('[data-requirement]');
    expect(reqs.map((r) => [r.dataset.kind, text(r.querySelector('[data-kind-badge]'))])).toEqual([
      ['modified', 'Modified'],
      ['renamed', 'Renamed'],
      ['added', 'Added'],
      ['removed', 'Removed']
    ]);
    const login = q('[data-requirement="Login"]')!;
    expect([...login.querySelectorAll('del')].map((e) => e.textContent)).toContain('log');
    expect([...login.querySelectorAll('ins')].map((e) => e.textContent)).toEqual(['sign']);
    expect(text(q('[data-requirement="Sign out"] [data-from]'))).toBe('from Log out');
    expect(text(q('[data-requirement="Old"] [data-line=removed]'))).toContain('Requirement: Old');
    // Project text stays text.
    expect(q(`[data-requirement="${HOSTILE}"]`)?.textContent).toContain(HOSTILE);
    expect(q('[data-panel] img, [data-panel] b')).toBeNull();

    expect(text(q('[data-diff-notes=change-warnings]'))).toContain('two deltas name "Login"');
    expect(text(q('[data-diff-unapplied]'))).toContain('auth · Requirement: Login · Scenario: Good password');
    expect(text(q('[data-diff-capability=auth] [data-diff-notes=warnings]'))).toContain('"Good password"');
    expect(text(q('[data-diff-capability=notes] [data-diff-notes=refusals]'))).toContain('"Missing"');
  });

  it('says why when the diff cannot be read', async () => {
    setup([change(A)], { [path(A, 'tasks.md')]: '- [ ] t' });
    fake.handlers.get_change_diff = () => {
      throw 'openspec/changes/alpha not found';
    };
    await expand(A);
    await fireEvent.click(q('[data-tab=diff]')!);
    await vi.waitFor(() =>
      expect(text(q('[data-diff-error]'))).toBe('Failed to load the diff: openspec/changes/alpha not found')
    );
    expect(q('[data-change-diff]')).toBeNull();
  });
});

describe('row actions', () => {
  it.each([
    ['passes', () => ({ is_valid: true, errors: [], warnings: [] }), 'success', 'Validation Passed'],
    [
      'passes with warnings',
      () => ({ is_valid: true, errors: [], warnings: ['auth: <b>no</b> scenario', 'notes: empty purpose'] }),
      'warning',
      'Validation passed with 2 warnings\n• auth: <b>no</b> scenario\n• notes: empty purpose'
    ],
    [
      'passes with one warning',
      () => ({ is_valid: true, errors: [], warnings: ['auth: drops a scenario'] }),
      'warning',
      'Validation passed with 1 warning\n• auth: drops a scenario'
    ],
    [
      'fails, its warnings aside',
      () => ({ is_valid: false, errors: ['a'], warnings: ['w'] }),
      'error',
      'Validation Failed\uFF081 Errors\uFF09'
    ],
    [
      'fails with errors',
      () => ({ is_valid: false, errors: ['a', 'b'], warnings: [] }),
      'error',
      'Validation Failed\uFF082 Errors\uFF09'
    ],
    [
      'cannot run',
      () => {
        throw 'openspec/changes/a not found';
      },
      'error',
      'Validation Failed: openspec/changes/a not found'
    ]
  ])('validation %s', async (_, handler, kind, text) => {
    setup([change('a')]);
    fake.handlers.validate_change_cmd = handler;
    await fireEvent.click(q('[data-action=validate]')!);
    await vi.waitFor(() => expect(toastMock[kind as 'success' | 'warning' | 'error']).toHaveBeenCalledWith(text));
    for (const other of ['success', 'warning', 'error'] as const) {
      if (other !== kind) expect(toastMock[other]).not.toHaveBeenCalled();
    }
    expect(fake.calls.find((c) => c.name === 'validate_change_cmd')?.args).toEqual({
      projectPath: '/p',
      changeId: 'a'
    });
    expect(q('[data-panel]')).toBeNull();
  });

  it('delete asks, deletes, refreshes and collapses the expanded change', async () => {
    setup([change('a'), change('b')], { [path('a', 'tasks.md')]: '- [ ] t' });
    fake.handlers.delete_change = () => {
      fake.handlers.list_changes = () => [change('b')];
      return null;
    };
    await expand('a');
    await fireEvent.click(q('[data-change="a"] [data-action=delete]')!);
    expect(q('[role=dialog]')?.textContent).toContain('Delete "a"? This cannot be undone.');
    await fireEvent.click(q('[role=dialog] .btn-danger')!);
    await vi.waitFor(() => expect(qa('[data-change]').map((e) => e.dataset.change)).toEqual(['b']));
    expect(fake.calls.find((c) => c.name === 'delete_change')?.args).toEqual({ projectPath: '/p', changeId: 'a' });
    expect(q('[data-panel]')).toBeNull();
  });

  it('a failed deletion alerts and leaves the change expanded', async () => {
    setup([change('a')], { [path('a', 'tasks.md')]: '- [ ] t' });
    fake.handlers.delete_change = () => {
      throw 'Change not found: a';
    };
    await expand('a');
    await fireEvent.click(q('[data-action=delete]')!);
    await fireEvent.click(q('[role=dialog] .btn-danger')!);
    await vi.waitFor(() => expect(alertMock).toHaveBeenCalledWith('Failed to delete: Change not found: a'));
    expect(q('[data-panel]')).not.toBeNull();
  });
});

describe('the archive flow', () => {
  const preview = (over = {}) => ({
    change_id: 'a',
    spec_updates: [],
    incomplete_tasks: 0,
    warnings: [],
    has_delta_specs: false,
    unapplied: [],
    ...over
  });

  it('previews, then archives with the chosen options and collapses the change', async () => {
    setup([change('a')], { [path('a', 'tasks.md')]: '- [ ] t' });
    fake.handlers.preview_archive = () => preview({ incomplete_tasks: 1 });
    fake.handlers.archive_change_full = () => ({ archived_id: 'x' });
    await expand('a');
    await fireEvent.click(q('[data-action=archive]')!);
    await vi.waitFor(() => expect(q('[data-incomplete-tasks]')).not.toBeNull());
    await fireEvent.click(q('[data-option=mark-tasks]')!);
    await fireEvent.click(q('[data-action=confirm-archive]')!);
    await vi.waitFor(() => expect(fake.names()).toContain('archive_change_full'));
    expect(fake.calls.find((c) => c.name === 'archive_change_full')?.args).toEqual({
      projectPath: '/p',
      changeId: 'a',
      skipSpecs: false,
      markTasksComplete: true
    });
    expect(q('[data-dialog=archive-preview]')).toBeNull();
    await vi.waitFor(() => expect(q('[data-panel]')).toBeNull());
    expect(alertMock).not.toHaveBeenCalled();
  });

  it('an archive whose recovery had something to say shows it once it is done', async () => {
    setup([change('a')]);
    fake.handlers.preview_archive = () => preview();
    fake.handlers.archive_change_full = () => ({
      archived_id: 'x',
      warnings: ["The interrupted archive '2025-01-01-b' was undone, but these files were changed since", 'second']
    });
    await fireEvent.click(q('[data-action=archive]')!);
    await vi.waitFor(() => expect(q('[data-no-deltas]')).not.toBeNull());
    await fireEvent.click(q('[data-action=confirm-archive]')!);
    await vi.waitFor(() => expect(alertMock).toHaveBeenCalledTimes(1));
    expect(alertMock).toHaveBeenCalledWith(
      'The change was archived. Before it, an earlier archive or unarchive needed attention:\n\n' +
        "The interrupted archive '2025-01-01-b' was undone, but these files were changed since\n\nsecond"
    );
    expect(q('[data-dialog=archive-preview]')).toBeNull();
  });

  it.each([
    [
      'preview',
      {
        preview_archive: () => {
          throw 'Change not found: a';
        }
      }
    ],
    [
      'archive',
      {
        preview_archive: () => preview(),
        archive_change_full: () => {
          throw 'Change not found: a';
        }
      }
    ]
  ])('a failed %s alerts and closes the dialog', async (step, handlers) => {
    setup([change('a')]);
    Object.assign(fake.handlers, handlers);
    await fireEvent.click(q('[data-action=archive]')!);
    if (step === 'archive') {
      await vi.waitFor(() => expect(q('[data-no-deltas]')).not.toBeNull());
      await fireEvent.click(q('[data-action=confirm-archive]')!);
    }
    await vi.waitFor(() => expect(alertMock).toHaveBeenCalledWith('Failed to archive: Change not found: a'));
    expect(q('[data-dialog=archive-preview]')).toBeNull();
    expect(q('[data-action=archive]')?.textContent?.trim()).toBe('Archive');
  });

  it('a preview that answers after its dialog was cancelled and another opened is dropped', async () => {
    setup([change('a'), change('b')]);
    const held = deferred();
    fake.handlers.preview_archive = ({ changeId }) =>
      changeId === 'a' ? held.promise : preview({ change_id: 'b', warnings: ['for b'] });
    fake.handlers.archive_change_full = () => ({});
    await fireEvent.click(q('[data-change="a"] [data-action=archive]')!);
    await fireEvent.click(q('[data-dialog=archive-preview] [data-action=cancel]')!);
    await fireEvent.click(q('[data-change="b"] [data-action=archive]')!);
    await vi.waitFor(() => expect(q('[data-warnings]')?.textContent).toContain('for b'));
    held.resolve(preview({ warnings: ['for a'] }));
    await tick();
    await new Promise((r) => setTimeout(r, 10));
    expect(q('[data-warnings]')?.textContent).toContain('for b');
    await fireEvent.click(q('[data-action=confirm-archive]')!);
    await vi.waitFor(() => expect(fake.calls.find((c) => c.name === 'archive_change_full')?.args.changeId).toBe('b'));
  });
});
