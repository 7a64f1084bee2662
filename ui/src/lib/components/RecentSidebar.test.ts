import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { projectInfo, recentEntry as entry, type FakeBridge } from '$lib/testing/fake-bridge';
import { useFakeBridge } from '$lib/testing/component-setup';

const { goto } = vi.hoisted(() => ({ goto: vi.fn(async (_p: string) => {}) }));
vi.mock('$app/navigation', () => ({ goto }));

import RecentSidebar from './RecentSidebar.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

let fake: FakeBridge;
let app: AppState;
useFakeBridge((f, a) => {
  fake = f;
  app = a;
  app.tour.startNavTour = vi.fn();
});
afterEach(() => {
  goto.mockClear();
});

describe('RecentSidebar', () => {
  it('lists starred entries first, newest first within each group', () => {
    app.recent.recentProjects = [
      entry('/today', '2025-03-10T00:00:00.000Z'),
      entry('/starred-old', '2025-03-01T00:00:00.000Z', true),
      entry('/yesterday', '2025-03-09T00:00:00.000Z'),
      entry('/starred-new', '2025-03-05T00:00:00.000Z', true, 'Named')
    ];
    const { container } = render(RecentSidebar, { props: { show: true }, context: appContext(app) });
    const rows = [...container.querySelectorAll('[data-recent]')];
    expect(rows.map((r) => r.getAttribute('data-recent'))).toEqual([
      '/starred-new',
      '/starred-old',
      '/today',
      '/yesterday'
    ]);
    expect(rows[0].textContent).toContain('Named');
    expect(rows[1].textContent).toContain('starred-old');
    // A modal dialog named by its heading; each project opens from a button of its own, named
    // by the project, beside its star and remove buttons.
    const dialog = container.querySelector('[role=dialog]')!;
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Recent Projects');
    expect([...rows[0].children].map((c) => `${c.tagName} ${c.getAttribute('data-action')}`)).toEqual([
      'BUTTON star',
      'BUTTON open',
      'BUTTON remove'
    ]);
    expect(rows[0].querySelector('[data-action=open]')?.textContent).toBe('Named /starred-new');
  });

  it('stars and removes without opening, and opens a row then hides', async () => {
    app.recent.recentProjects = [entry('/a', '2025-03-10T00:00:00.000Z')];
    Object.assign(fake.handlers, {
      load_recent_projects: () => [entry('/a', '2025-03-10T00:00:00.000Z', true)],
      update_recent_project: () => null,
      save_recent_projects: () => null,
      get_project_info: (a: Record<string, unknown>) => projectInfo(a.path as string, { has_openspec: false }),
      get_todos: () => [],
      start_file_watcher: () => null
    });
    await app.recent.loadRecentProjects();
    app.recent.recentProjects = [entry('/a', '2025-03-10T00:00:00.000Z'), entry('/b', '2025-03-09T00:00:00.000Z')];
    const { container } = render(RecentSidebar, { props: { show: true }, context: appContext(app) });
    await fireEvent.click(container.querySelector('[data-recent="/b"] [data-action=remove]')!);
    expect(container.querySelector('[data-recent="/b"]')).toBeNull();
    expect(fake.calls.at(-1)).toEqual({
      name: 'save_recent_projects',
      args: { projects: [entry('/a', '2025-03-10T00:00:00.000Z')] }
    });
    const loads = fake.names().filter((n) => n === 'load_recent_projects').length;
    await fireEvent.click(container.querySelector('[data-recent="/a"] [data-action=star]')!);
    await vi.waitFor(() => expect(fake.names().filter((n) => n === 'load_recent_projects').length).toBe(loads + 1));
    expect(fake.calls.find((c) => c.name === 'update_recent_project')?.args).toEqual({
      path: '/a',
      name: null,
      starred: true
    });
    await tick();
    expect(container.querySelector('[data-recent="/a"] [data-action=star]')?.getAttribute('title')).toBe('Unstar');
    expect(fake.names()).not.toContain('get_project_info');

    await fireEvent.click(container.querySelector('[data-recent="/a"] [data-action=open]')!);
    await vi.waitFor(() => expect(container.querySelector('[data-dialog=recent]')).toBeNull());
    expect(app.project.currentProject?.path).toBe('/a');
    expect(goto).toHaveBeenCalledWith('/');
    expect(app.project.showInitModal).toBe(true);
  });

  it('stays open when the project cannot be opened, and closes on Escape', async () => {
    app.recent.recentProjects = [entry('/gone', '2025-03-10T00:00:00.000Z')];
    fake.handlers.get_project_info = () => {
      throw 'No such file or directory (os error 2)';
    };
    const { container } = render(RecentSidebar, { props: { show: true }, context: appContext(app) });
    await fireEvent.click(container.querySelector('[data-recent="/gone"] [data-action=open]')!);
    await vi.waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('Failed to open project:', 'No such file or directory (os error 2)')
    );
    expect(container.querySelector('[data-dialog=recent]')).not.toBeNull();
    await fireEvent.click(container.querySelector('[role=dialog] h2')!);
    expect(container.querySelector('[data-dialog=recent]')).not.toBeNull();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(container.querySelector('[data-dialog=recent]')).toBeNull();
  });

  it('takes the focus on its first project, reaches star and remove by Tab, and gives the focus back', async () => {
    app.recent.recentProjects = [entry('/a', '2025-03-10T00:00:00.000Z'), entry('/b', '2025-03-09T00:00:00.000Z')];
    fake.handlers.update_recent_project = () => null;
    fake.handlers.load_recent_projects = () => [];
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const { container } = render(RecentSidebar, { props: { show: true }, context: appContext(app) });
    await tick();
    await new Promise((r) => setTimeout(r, 0));
    const active = () => document.activeElement as HTMLElement;
    const at = () =>
      `${active().closest<HTMLElement>('[data-recent]')?.dataset.recent ?? ''} ${active().dataset.action ?? active().getAttribute('aria-label')}`;
    expect(at()).toBe('/a open');
    const walk: string[] = [];
    for (let i = 0; i < 7; i++) {
      await fireEvent.keyDown(active(), { key: 'Tab' });
      walk.push(at());
    }
    expect(walk).toEqual(['/a remove', '/b star', '/b open', '/b remove', ' Cancel', '/a star', '/a open']);
    // Enter on a button inside a row is the button's own; it does not open the project.
    await fireEvent.keyDown(active(), { key: 'Tab' });
    await fireEvent.keyDown(active(), { key: 'Enter' });
    expect(fake.names()).not.toContain('get_project_info');
    await fireEvent.keyDown(active(), { key: 'Escape' });
    expect(container.querySelector('[data-dialog=recent]')).toBeNull();
    expect(active()).toBe(opener);
    opener.remove();
  });

  it('closes on a click on the backdrop', async () => {
    app.recent.recentProjects = [];
    const { container } = render(RecentSidebar, { props: { show: true }, context: appContext(app) });
    expect(container.textContent).toContain('No recent projects');
    await fireEvent.click(container.querySelector('[data-backdrop]')!);
    expect(container.querySelector('[data-dialog=recent]')).toBeNull();
  });
});
