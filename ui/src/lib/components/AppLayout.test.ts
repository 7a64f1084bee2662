import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import { createRawSnippet, tick } from 'svelte';
import { projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';
import { useFakeBridge } from '$lib/testing/component-setup';

const { toastMock, goto, afterNavigate, headerTour, updateCheck } = vi.hoisted(() => {
  return {
    toastMock: { push: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() },
    goto: vi.fn(async (_p: string) => {}),
    afterNavigate: vi.fn<(fn: (nav: { type: string }) => void) => void>(),
    headerTour: vi.fn(),
    updateCheck: vi.fn(() => new Promise<boolean>(() => {}))
  };
});
vi.mock('$lib/notify', () => ({ toast: toastMock, quietToasts: () => {} }));
vi.mock('$app/navigation', () => ({ goto, afterNavigate }));
vi.mock('$app/state', () => ({ page: { url: new URL('veltrix://localhost/') } }));

import AppLayout from './AppLayout.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { announcer } from '$lib/live.svelte';

let fake: FakeBridge;
let app: AppState;
useFakeBridge((f, a) => {
  fake = f;
  app = a;
  app.updater.checkForUpdate = updateCheck;
  app.updater.startUpdateCheckInterval = () => () => {};
  app.tour.startHeaderTour = headerTour;
  app.tour.startNavTour = vi.fn();
});
afterEach(() => {
  localStorage.clear();
  goto.mockClear();
  toastMock.success.mockClear();
  toastMock.warning.mockClear();
  toastMock.error.mockClear();
});

describe('AppLayout', () => {
  const children = createRawSnippet(() => ({ render: () => '<p data-child>page</p>' }));

  beforeEach(() => {
    fake.handlers.load_recent_projects = () => [];
    fake.handlers.get_initial_project_path_cmd = () => null;
    fake.handlers['shell:set_badge_count'] = () => null;
    fake.handlers.stop_file_watcher = () => null;
  });

  it('disables the project tabs without a project and runs the header tour', async () => {
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
    const nav = [...container.querySelectorAll('[data-nav]')].map((e) => `${e.tagName} ${e.getAttribute('data-nav')}`);
    expect(nav).toEqual(['A /', 'SPAN /changes', 'SPAN /specs', 'SPAN /archive', 'SPAN /todos', 'A /settings']);
    expect(container.querySelector('[data-nav="/specs"]')?.getAttribute('data-tour')).toBe('nav-specs');
    await vi.waitFor(() => expect(headerTour).toHaveBeenCalled());
    expect(document.title).toBe('Veltrix');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('starts the header tour after the first frame, and not when a project opened before it', async () => {
    headerTour.mockClear();
    render(AppLayout, { props: { children }, context: appContext(app) });
    expect(headerTour).not.toHaveBeenCalled();
    app.project.currentProject = projectInfo('/w/shop', { has_openspec: false });
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    await frame();
    await frame();
    await frame();
    expect(headerTour).not.toHaveBeenCalled();
  });

  it('navigates on Ctrl or Cmd with 1, 2, 3, except in text fields or during the tour', async () => {
    render(AppLayout, { props: { children }, context: appContext(app) });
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
    app.tour.active = true;
    await tick();
    key({ key: '2', metaKey: true });
    app.tour.active = false;
    expect(goto).toHaveBeenCalledTimes(3);
    field.remove();
    editable.remove();
  });

  it('shows the project, its badges, title and Dock badge', async () => {
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
    app.project.currentProject = projectInfo('/w/shop', { has_openspec: false });
    app.recent.recentProjects = [
      { path: '/w/shop', name: 'My Shop', starred: false, last_opened_at: '2025-01-01T00:00:00.000Z' }
    ];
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
    app.project.changes = [c('a'), c('b'), c('c')];
    app.memos.todos = [{ id: 't', text: 't', completed: false, created_at: 1, order: 0 }];
    await tick();
    expect(container.querySelector('[data-project-name]')?.textContent).toContain('My Shop');
    expect(container.querySelector('[data-no-openspec]')?.textContent).toBe('No openspec/');
    expect(container.querySelector('[data-nav="/changes"] [data-badge]')?.textContent).toBe('3');
    expect(container.querySelector('[data-nav="/todos"] [data-badge]')?.textContent).toBe('1');
    expect(document.title).toBe('Veltrix - shop');
    const badges = () => fake.calls.filter((x) => x.name === 'shell:set_badge_count').map((x) => x.args.count);
    expect(badges().at(-1)).toBe(3);
    app.project.changes = [];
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
    const { unmount } = render(AppLayout, { props: { children }, context: appContext(app) });
    await vi.waitFor(() => expect(app.project.currentProject?.path).toBe('/launch'));
    expect(updateCheck).toHaveBeenCalled();
    await vi.waitFor(() => expect(goto).toHaveBeenCalledWith('/'));
    expect(app.project.showInitModal).toBe(true);
    expect(fake.calls.find((x) => x.name === 'start_file_watcher')?.args).toEqual({ projectPath: '/launch' });

    await vi.waitFor(() => expect(fake.listenerCount('open-project')).toBe(1));
    fake.emit('open-project', '');
    fake.emit('open-project', '/from/socket');
    await vi.waitFor(() => expect(app.project.currentProject?.path).toBe('/from/socket'));
    expect(fake.calls.filter((x) => x.name === 'get_project_info').map((x) => x.args.path)).toEqual([
      '/launch',
      '/from/socket'
    ]);

    // Neither project has openspec/, so no index start waits: the event is not theirs.
    expect(fake.listenerCount('search-db-ready')).toBe(1);
    fake.emit('search-db-ready', 'ready');
    expect(app.project.searchDbStatus).toBe('idle');
    unmount();
    expect(fake.listenerCount('open-project')).toBe(0);
    expect(fake.listenerCount('search-db-ready')).toBe(0);
    expect(app.project.searchDbStatus).toBe('idle');
    expect(fake.names()).toContain('stop_file_watcher');
  });

  it('names what initialising left to the openspec tool and what it kept', async () => {
    Object.assign(fake.handlers, {
      get_project_info: (a: Record<string, unknown>) => projectInfo(a.path as string, { has_openspec: false }),
      get_todos: () => [],
      start_file_watcher: () => null,
      init_openspec: () => ({ kept: ['.claude/commands/openspec/proposal.md'], openspec_skills: ['claude'] })
    });
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
    app.project.currentProject = projectInfo('/fresh', { has_openspec: false });
    app.project.openInitModal();
    await vi.waitFor(() => expect(container.ownerDocument.querySelector('[data-dialog=init]')).not.toBeNull());
    const confirm = [...container.ownerDocument.querySelectorAll('button')].find(
      (b) => b.textContent?.trim() === 'Initialize'
    )!;
    await fireEvent.click(confirm);
    await vi.waitFor(() => expect(toastMock.warning).toHaveBeenCalledTimes(2));
    expect(fake.calls.find((x) => x.name === 'init_openspec')?.args).toEqual({
      projectPath: '/fresh',
      tools: ['claude']
    });
    expect(toastMock.warning.mock.calls).toEqual([
      ['Skills for Claude Code are kept up to date by the OpenSpec tool'],
      ['Kept as they are, not written by Veltrix: .claude/commands/openspec/proposal.md']
    ]);
  });

  it('switches every text on screen at once with the language button, and remembers the language', async () => {
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
    // A dialog mounted on its own over the same state follows the same button.
    render(ConfirmDialog, {
      props: { show: true, title: 'T', message: 'M', onConfirm: () => {} },
      context: appContext(app)
    });
    const button = container.querySelector<HTMLButtonElement>('[data-tour=header-locale]')!;
    const shown = () => [
      button.textContent,
      container.querySelector('[data-tour=header-open-project]')?.textContent,
      container.querySelector('[data-nav="/changes"]')?.textContent,
      container.querySelector('header .text-muted')?.textContent,
      container.querySelector('[data-tour=header-recent-projects]')?.getAttribute('title'),
      document.querySelector('[role=dialog] [data-action=confirm]')?.textContent?.trim()
    ];
    expect(shown()).toEqual(['EN', 'Open Project', 'In Progress', 'No project selected', 'Recent Projects', 'Confirm']);
    await fireEvent.click(button);
    expect(shown()).toEqual(['中', '開啟專案', '進行中', '尚未選擇專案', '最近的專案', '確認']);
    expect(localStorage.getItem('veltrix_locale')).toBe('zh-TW');
    expect(document.documentElement.lang).toBe('zh-TW');
    expect(new AppState(fake.bridge).locale.code).toBe('zh-TW');
    await fireEvent.click(button);
    expect(shown()).toEqual(['EN', 'Open Project', 'In Progress', 'No project selected', 'Recent Projects', 'Confirm']);
    expect(localStorage.getItem('veltrix_locale')).toBe('en');
    expect(document.documentElement.lang).toBe('en');
  });

  it('gives the focus to the heading of the page switched to, else to the main area', async () => {
    const page = createRawSnippet(() => ({
      render: () => '<div><h1 tabindex="-1">Specs</h1><button>x</button></div>'
    }));
    const { container, unmount } = render(AppLayout, { props: { children: page }, context: appContext(app) });
    const navigated = afterNavigate.mock.lastCall![0];
    const heading = container.querySelector('main h1');
    // The first load leaves the focus where the window put it.
    navigated({ type: 'enter' });
    expect(document.activeElement).toBe(document.body);
    navigated({ type: 'link' });
    expect(document.activeElement).toBe(heading);
    // An open dialog keeps the keyboard.
    container.querySelector<HTMLElement>('main button')!.focus();
    const dialog = document.body.appendChild(document.createElement('div'));
    dialog.setAttribute('aria-modal', 'true');
    navigated({ type: 'goto' });
    expect(document.activeElement).toBe(container.querySelector('main button'));
    dialog.remove();
    unmount();
    // A page without a heading: the main area, which Tab does not stop at.
    const bare = render(AppLayout, { props: { children }, context: appContext(app) });
    afterNavigate.mock.lastCall![0]({ type: 'popstate' });
    const main = bare.container.querySelector('main');
    expect(document.activeElement).toBe(main);
    expect(main?.tabIndex).toBe(-1);
  });

  it('holds the two live regions from the start and says in them what is announced', async () => {
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
    const region = (kind: string) => container.querySelector(`[data-live=${kind}]`)!;
    expect([region('polite').getAttribute('role'), region('polite').getAttribute('aria-live')]).toEqual([
      'status',
      'polite'
    ]);
    expect([region('assertive').getAttribute('role'), region('assertive').getAttribute('aria-live')]).toEqual([
      'alert',
      'assertive'
    ]);
    announcer.announce('2 results');
    announcer.announce('Failed to save spec', 'assertive');
    await tick();
    expect([region('polite').textContent?.trim(), region('assertive').textContent?.trim()]).toEqual([
      '2 results',
      'Failed to save spec'
    ]);
    // The same words again are a new node, which a screen reader reads again.
    const node = region('polite').querySelector('p');
    announcer.announce('2 results');
    await tick();
    expect(region('polite').querySelector('p')).not.toBe(node);
    expect(container.querySelector('nav')?.getAttribute('aria-label')).toBe('Pages');
  });

  it('starts a window drag only from the header itself', async () => {
    fake.handlers['shell:start_dragging'] = () => null;
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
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
    const { container } = render(AppLayout, { props: { children }, context: appContext(app) });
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
