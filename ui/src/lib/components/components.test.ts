import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet, tick } from 'svelte';
import { get, writable } from 'svelte/store';
import { installFakeBridge, projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';

const { toastMock, goto, headerTour, updateCheck } = vi.hoisted(() => {
  return {
    toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() },
    goto: vi.fn(async (_p: string) => {}),
    headerTour: vi.fn(),
    updateCheck: vi.fn(() => new Promise<boolean>(() => {}))
  };
});
vi.mock('$lib/notify', () => ({ toast: toastMock }));
vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$app/state', () => ({ page: { url: new URL('veltrix://localhost/') } }));
vi.mock('$lib/stores/tour', async () => {
  const { writable } = await import('svelte/store');
  return { isTourActive: writable(false), startHeaderTour: headerTour, startNavTour: vi.fn() };
});
vi.mock('$lib/stores/updater', async () => {
  const { writable, derived } = await import('svelte/store');
  const updateState = writable({ status: 'idle' });
  return {
    updateState,
    hasUpdate: derived(updateState, (s) => s.status === 'available'),
    checkForUpdate: updateCheck,
    startUpdateCheckInterval: () => () => {}
  };
});

import ConfirmDialog from './ConfirmDialog.svelte';
import Pagination from './Pagination.svelte';
import InitModal from './InitModal.svelte';
import MigrateModal from './MigrateModal.svelte';
import AppLayout from './AppLayout.svelte';
import * as store from '$lib/stores/project';
import { isTourActive } from '$lib/stores/tour';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  goto.mockClear();
  toastMock.success.mockClear();
  toastMock.error.mockClear();
  delete window.__VELTRIX__;
});

describe('ConfirmDialog', () => {
  it('confirms with Enter, cancels with Escape or a click outside, and falls back to the standard labels', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { container, rerender } = render(ConfirmDialog, {
      show: true,
      title: 'T',
      message: 'line 1\nline 2',
      onConfirm,
      onCancel
    });
    expect(screen.getByText('Confirm')).toBeTruthy();
    expect(screen.getByText('Cancel')).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(container.querySelector('[role=dialog]')).toBeNull();
    // Keys are heard only while shown.
    await fireEvent.keyDown(window, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledOnce();

    await rerender({ show: true, variant: 'danger', confirmText: 'Delete' });
    expect(screen.getByText('Delete').className).toContain('btn-danger');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    await rerender({ show: true });
    await fireEvent.click(container.querySelector('[role=dialog]')!);
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(onConfirm).toHaveBeenCalledOnce();
  });
});

describe('Pagination', () => {
  it('renders nothing for one page and moves between pages within bounds', async () => {
    const onPageChange = vi.fn();
    const one = render(Pagination, { totalItems: 30 });
    expect(one.container.querySelector('.pagination')).toBeNull();
    one.unmount();
    const { container } = render(Pagination, { totalItems: 300, currentPage: 1, onPageChange });
    const labels = () => [...container.querySelectorAll('.pagination-pages > *')].map((e) => e.textContent);
    expect(labels()).toEqual(['1', '2', '3', '4', '5', '...', '10']);
    expect((container.querySelector('[aria-label=Previous]') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(screen.getByText('1'));
    expect(onPageChange).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByText('10'));
    expect(onPageChange).toHaveBeenLastCalledWith(10);
    expect((container.querySelector('[aria-label=Next]') as HTMLButtonElement).disabled).toBe(true);
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('10');
    await fireEvent.click(container.querySelector('[aria-label=Previous]')!);
    expect(onPageChange).toHaveBeenLastCalledWith(9);
  });

  it('falls back to the last page that exists when the list shrinks', async () => {
    const { container, rerender } = render(Pagination, { totalItems: 61, currentPage: 3 });
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('3');
    await rerender({ totalItems: 60 });
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('2');
    await rerender({ totalItems: 0 });
    expect(container.querySelector('.pagination')).toBeNull();
  });

  it('scrolls the list back to its top on Next and Previous', async () => {
    const scroller = document.createElement('div');
    scroller.style.overflowY = 'auto';
    const inner = document.createElement('div');
    scroller.append(inner);
    document.body.append(scroller);
    const tops: number[] = [];
    Object.defineProperty(scroller, 'scrollTop', {
      get: () => 500,
      set: (v: number) => tops.push(v),
      configurable: true
    });
    render(Pagination, { target: inner, props: { totalItems: 100, currentPage: 2 } });
    await fireEvent.click(screen.getByLabelText('Next'));
    expect(tops).toEqual([0]);
    await fireEvent.click(screen.getByLabelText('Previous'));
    expect(tops).toEqual([0, 0]);
    // A disabled end does not move or scroll.
    await fireEvent.click(screen.getByLabelText('Previous'));
    await fireEvent.click(screen.getByLabelText('Previous'));
    expect(tops).toEqual([0, 0, 0]);
    scroller.remove();
  });
});

describe('InitModal', () => {
  it('starts with Claude Code, keeps the selection order, and needs one agent', async () => {
    const onConfirm = vi.fn();
    const { container, rerender } = render(InitModal, { show: true, onConfirm });
    const row = (id: string) => container.querySelector(`[data-agent="${id}"]`)!;
    const confirm = () => screen.getByText('Initialize') as HTMLButtonElement;
    expect(container.querySelectorAll('[data-agent]')).toHaveLength(21);
    expect(row('claude').getAttribute('aria-checked')).toBe('true');
    await fireEvent.click(row('claude'));
    expect(confirm().disabled).toBe(true);
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('claude'));
    // Closing keeps the choice for the next opening.
    await fireEvent.click(screen.getByText('Cancel'));
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
    await rerender({ show: true });
    // The dialog takes the focus, so Escape closes it straight away.
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('data-dialog')).toBe('init'));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
    await rerender({ show: false });
    await rerender({ show: true });
    await fireEvent.click(confirm());
    expect(onConfirm).toHaveBeenCalledWith(['cursor', 'claude']);
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
  });
});

describe('MigrateModal', () => {
  it('shows a failure in the dialog and stays open; the backdrop does nothing while upgrading', async () => {
    let finish!: (v: unknown) => void;
    fake.handlers.migrate_to_opsx = () => {
      throw 'openspec/ is not writable';
    };
    const { container } = render(MigrateModal, { show: true, projectPath: '/p', tools: ['claude'] });
    await fireEvent.click(screen.getByText('Upgrade Now'));
    await vi.waitFor(() => expect(container.textContent).toContain('openspec/ is not writable'));
    expect(toastMock.error).toHaveBeenCalledWith('Upgrade failed');
    expect(fake.calls[0]).toEqual({ name: 'migrate_to_opsx', args: { projectPath: '/p', tools: ['claude'] } });

    fake.handlers.migrate_to_opsx = () => new Promise((r) => (finish = r));
    await fireEvent.click(screen.getByText('Upgrade Now'));
    expect(screen.getByText('Upgrading...')).toBeTruthy();
    await fireEvent.click(container.querySelector('[data-dialog=migrate]')!);
    expect(container.querySelector('[data-dialog=migrate]')).not.toBeNull();
    finish(null);
    await vi.waitFor(() => expect(container.querySelector('[data-dialog=migrate]')).toBeNull());
    expect(toastMock.success).toHaveBeenCalledWith('Upgrade complete');
  });
});

describe('MigrateModal focus', () => {
  it('takes the focus when it shows, takes it back after a navigation resets it, and closes on Escape', async () => {
    const { container } = render(MigrateModal, { show: true, projectPath: '/p', tools: [] });
    const dialog = container.querySelector<HTMLElement>('[data-dialog=migrate]')!;
    await vi.waitFor(() => expect(document.activeElement).toBe(dialog));
    // What a navigation's focus reset does: the focus leaves to the page itself.
    dialog.blur();
    expect(document.activeElement).toBe(document.body);
    await vi.waitFor(() => expect(document.activeElement).toBe(dialog));
    // A control inside keeps its focus.
    const later = screen.getByText('Later');
    later.focus();
    await tick();
    await Promise.resolve();
    expect(document.activeElement).toBe(later);
    await fireEvent.keyDown(later, { key: 'Escape' });
    expect(container.querySelector('[data-dialog=migrate]')).toBeNull();
  });
});

describe('AppLayout', () => {
  const children = createRawSnippet(() => ({ render: () => '<p data-child>page</p>' }));

  beforeEach(() => {
    store.currentProject.set(null);
    store.changes.set([]);
    store.todos.set([]);
    store.recentProjects.set([]);
    fake.handlers.load_recent_projects = () => [];
    fake.handlers.get_initial_project_path_cmd = () => null;
    fake.handlers['shell:set_badge_count'] = () => null;
    fake.handlers.stop_file_watcher = () => null;
  });

  it('disables the project tabs without a project and runs the header tour', async () => {
    const { container } = render(AppLayout, { children });
    const nav = [...container.querySelectorAll('[data-nav]')].map((e) => `${e.tagName} ${e.getAttribute('data-nav')}`);
    expect(nav).toEqual(['A /', 'SPAN /changes', 'SPAN /specs', 'SPAN /archive', 'SPAN /todos', 'A /settings']);
    expect(container.querySelector('[data-nav="/specs"]')?.getAttribute('data-tour')).toBe('nav-specs');
    await vi.waitFor(() => expect(headerTour).toHaveBeenCalled());
    expect(document.title).toBe('Veltrix');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('starts the header tour after the first frame, and not when a project opened before it', async () => {
    headerTour.mockClear();
    render(AppLayout, { children });
    expect(headerTour).not.toHaveBeenCalled();
    store.currentProject.set(projectInfo('/w/shop', { has_openspec: false }) as never);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    await frame();
    await frame();
    await frame();
    expect(headerTour).not.toHaveBeenCalled();
  });

  it('navigates on Ctrl or Cmd with 1, 2, 3, except in text fields or during the tour', async () => {
    render(AppLayout, { children });
    const key = (init: KeyboardEventInit, target: EventTarget = window) =>
      target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    key({ key: '1', ctrlKey: true });
    key({ key: '2', metaKey: true });
    key({ key: '3', ctrlKey: true });
    key({ key: '4', ctrlKey: true });
    key({ key: '1' });
    expect(goto.mock.calls.map((c) => c[0])).toEqual(['/changes', '/specs', '/archive']);
    const field = document.createElement('textarea');
    document.body.append(field);
    key({ key: '1', ctrlKey: true }, field);
    const editable = document.createElement('div');
    editable.contentEditable = 'true';
    Object.defineProperty(editable, 'isContentEditable', { value: true });
    document.body.append(editable);
    key({ key: '1', ctrlKey: true }, editable);
    (isTourActive as ReturnType<typeof writable<boolean>>).set(true);
    await tick();
    key({ key: '2', metaKey: true });
    (isTourActive as ReturnType<typeof writable<boolean>>).set(false);
    expect(goto).toHaveBeenCalledTimes(3);
    field.remove();
    editable.remove();
  });

  it('shows the project, its badges, title and Dock badge', async () => {
    const { container } = render(AppLayout, { children });
    store.currentProject.set(projectInfo('/w/shop', { has_openspec: false }) as never);
    store.recentProjects.set([
      { path: '/w/shop', name: 'My Shop', starred: false, last_opened_at: '2025-01-01T00:00:00.000Z' }
    ]);
    const c = (id: string) => ({
      id,
      path: `/w/shop/${id}`,
      name: id,
      modified: null,
      has_proposal: true,
      has_tasks: false,
      tasks_total: 0,
      tasks_done: 0
    });
    store.changes.set([c('a'), c('b'), c('c')]);
    store.todos.set([{ id: 't', text: 't', completed: false, created_at: 1, order: 0 }]);
    await tick();
    expect(container.querySelector('[data-project-name]')?.textContent).toContain('My Shop');
    expect(container.querySelector('[data-no-openspec]')?.textContent).toBe('No openspec/');
    expect(container.querySelector('[data-nav="/changes"] [data-badge]')?.textContent).toBe('3');
    expect(container.querySelector('[data-nav="/todos"] [data-badge]')?.textContent).toBe('1');
    expect(document.title).toBe('Veltrix - shop');
    const badges = () => fake.calls.filter((x) => x.name === 'shell:set_badge_count').map((x) => x.args.count);
    expect(badges().at(-1)).toBe(3);
    store.changes.set([]);
    await tick();
    expect(badges().at(-1)).toBeNull();
    expect(container.querySelector('[data-nav="/changes"] [data-badge]')).toBeNull();
  });

  it('opens the launch project without waiting for the update check, and an "open-project" path too', async () => {
    fake.handlers.get_initial_project_path_cmd = () => '/launch';
    Object.assign(fake.handlers, {
      get_project_info: (a: Record<string, unknown>) => projectInfo(a.path as string, { has_openspec: false }),
      get_todos: () => [],
      start_file_watcher: () => null
    });
    const { unmount } = render(AppLayout, { children });
    await vi.waitFor(() => expect(get(store.currentProject)?.path).toBe('/launch'));
    expect(updateCheck).toHaveBeenCalled();
    await vi.waitFor(() => expect(goto).toHaveBeenCalledWith('/'));
    expect(get(store.showInitModal)).toBe(true);
    expect(fake.calls.find((x) => x.name === 'start_file_watcher')?.args).toEqual({ projectPath: '/launch' });

    await vi.waitFor(() => expect(fake.listenerCount('open-project')).toBe(1));
    fake.emit('open-project', '');
    fake.emit('open-project', '/from/socket');
    await vi.waitFor(() => expect(get(store.currentProject)?.path).toBe('/from/socket'));
    expect(fake.calls.filter((x) => x.name === 'get_project_info').map((x) => x.args.path)).toEqual([
      '/launch',
      '/from/socket'
    ]);

    // Neither project has openspec/, so no index start waits: the event is not theirs.
    expect(fake.listenerCount('search-db-ready')).toBe(1);
    fake.emit('search-db-ready', 'ready');
    expect(get(store.searchDbStatus)).toBe('idle');
    unmount();
    expect(fake.listenerCount('open-project')).toBe(0);
    expect(fake.listenerCount('search-db-ready')).toBe(0);
    expect(get(store.searchDbStatus)).toBe('idle');
    expect(fake.names()).toContain('stop_file_watcher');
  });

  it('starts a window drag only from the header itself', async () => {
    fake.handlers['shell:start_dragging'] = () => null;
    const { container } = render(AppLayout, { children });
    const header = container.querySelector('header')!;
    await fireEvent.mouseDown(header.querySelector('span')!, { button: 0 });
    await fireEvent.mouseDown(header, { button: 2 });
    expect(fake.names()).not.toContain('shell:start_dragging');
    await fireEvent.mouseDown(header, { button: 0, detail: 1 });
    expect(fake.names().filter((n) => n.startsWith('shell:') && n !== 'shell:set_badge_count')).toEqual([
      'shell:start_dragging'
    ]);
  });

  it('toggles maximisation on the second press of a double click on the header itself', async () => {
    fake.handlers['shell:start_dragging'] = () => null;
    fake.handlers['shell:toggle_maximize'] = () => null;
    const { container } = render(AppLayout, { children });
    const header = container.querySelector('header')!;
    await fireEvent.mouseDown(header.querySelector('span')!, { button: 0, detail: 2 });
    expect(fake.names()).not.toContain('shell:toggle_maximize');
    await fireEvent.mouseDown(header, { button: 0, detail: 1 });
    await fireEvent.mouseDown(header, { button: 0, detail: 2 });
    expect(fake.names().filter((n) => n.startsWith('shell:') && n !== 'shell:set_badge_count')).toEqual([
      'shell:start_dragging',
      'shell:toggle_maximize'
    ]);
  });
});
