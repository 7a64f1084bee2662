import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';
import { expectInert, hostileInline, hostileMarkdown } from '$lib/testing/markdown-fixtures';

const { toastMock, goto } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() },
  goto: vi.fn(async () => {})
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));
vi.mock('$app/navigation', () => ({ goto }));

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

let fake: FakeBridge;
let app: AppState;
const memo = (id: string, created_at: number, completed = false) => ({
  id,
  text: `memo **${id}**`,
  completed,
  created_at,
  order: 0
});
const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');

function openWith(over: Record<string, unknown> = {}) {
  app.project.currentProject = projectInfo('/p', over);
}

beforeEach(() => {
  fake = installFakeBridge();
  app = new AppState(fake.bridge);
});
afterEach(() => {
  cleanup();
  toastMock.success.mockClear();
  toastMock.error.mockClear();
  delete window.__VELTRIX__;
});

describe('Overview without a project', () => {
  it('offers the folder dialog and the recent list', async () => {
    fake.handlers['shell:open_dialog'] = () => null;
    render(Page, { context: appContext(app) });
    expect(screen.getByText('Open a project to get started.')).toBeTruthy();
    await fireEvent.click(screen.getByText('Open Recent'));
    expect(app.project.showRecentSidebar).toBe(true);
    await fireEvent.click(screen.getAllByText('Open Project')[0]);
    await vi.waitFor(() =>
      expect(fake.calls[0]).toEqual({
        name: 'shell:open_dialog',
        args: { directory: true, multiple: false, title: 'Select Project Directory' }
      })
    );
    expect(fake.names()).toEqual(['shell:open_dialog']);
  });
});

describe('Overview with a project', () => {
  it('shows the counters, with the requirements over all specs, and links for all but Stale', () => {
    openWith();
    const now = Math.floor(Date.now() / 1000);
    app.project.changes = [
      {
        id: 'a',
        path: '/p/a',
        name: 'a',
        modified: now - 8 * 86400,
        has_proposal: true,
        has_tasks: false,
        tasks_total: 0,
        tasks_done: 0
      },
      {
        id: 'b',
        path: '/p/b',
        name: 'b',
        modified: now,
        has_proposal: true,
        has_tasks: false,
        tasks_total: 0,
        tasks_done: 0
      }
    ];
    app.project.specs = [2, 0, 9].map((requirements, i) => ({
      id: `s${i}`,
      path: `/p/openspec/specs/s${i}`,
      name: `s${i}`,
      modified: now,
      requirements
    }));
    const { container } = render(Page, { context: appContext(app) });
    const card = (k: string) => container.querySelector(`[data-stat=${k}]`)!;
    expect(card('specs').textContent).toContain('3');
    expect(card('requirements').querySelector('.stat-value')?.textContent).toBe('11');
    expect(card('requirements').textContent).toContain('Requirements');
    expect(card('changes').textContent).toContain('2');
    expect(card('changes').getAttribute('href')).toBe('/changes');
    expect(card('specs').getAttribute('href')).toBe('/specs');
    expect(card('archived').getAttribute('href')).toBe('/archive');
    expect(card('stale').tagName).toBe('DIV');
    expect(card('stale').textContent).toContain('1');
  });

  it.each([
    [
      { installed: false, version: null, meets_minimum: false, minimum_version: '1.0.0' },
      'OpenSpec CLI not installed',
      'npm install -g @fission-ai/openspec'
    ],
    [
      { installed: true, version: '0.9.0', meets_minimum: false, minimum_version: '1.0.0' },
      'OpenSpec CLI is outdated',
      'npm update -g @fission-ai/openspec'
    ]
  ])('warns about the openspec tool: %o', async (status, text, command) => {
    openWith();
    app.project.openspecCliStatus = status;
    const { container } = render(Page, { context: appContext(app) });
    expect(screen.getByText(text)).toBeTruthy();
    expect(container.querySelector('.cli-cmd')?.textContent).toBe(command);
    if (status.installed) expect(container.textContent).toContain('Current version: 0.9.0 → Minimum required: 1.0.0');
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await fireEvent.click(container.querySelector('.copy-btn')!);
    expect(writeText).toHaveBeenCalledWith(command);
    await tick();
    expect(container.querySelector('.copy-btn')?.classList.contains('copied')).toBe(true);
  });

  it('shows no warning for a good tool, an unknown status, or a project without openspec/', () => {
    openWith();
    app.project.openspecCliStatus = {
      installed: true,
      version: '1.2.0',
      meets_minimum: true,
      minimum_version: '1.0.0'
    };
    const { container, unmount } = render(Page, { context: appContext(app) });
    expect(container.querySelector('[data-cli-warning]')).toBeNull();
    unmount();
    openWith({ has_openspec: false });
    app.project.openspecCliStatus = { installed: false, version: null, meets_minimum: false, minimum_version: '1.0.0' };
    app.project.configContext = 'ctx';
    const second = render(Page, { context: appContext(app) });
    expect(second.container.querySelector('[data-cli-warning]')).toBeNull();
    expect(second.container.querySelector('[data-context]')).toBeNull();
    expect(second.container.querySelector('[data-stats]')).not.toBeNull();
  });

  it('lists the five newest open memos as inline Markdown, and none when all are done', async () => {
    openWith();
    app.memos.todos = [
      memo('m1', 1),
      memo('m2', 2),
      memo('done', 9, true),
      memo('m3', 3),
      memo('m4', 4),
      memo('m5', 5),
      memo('m6', 6)
    ];
    const { container } = render(Page, { context: appContext(app) });
    const items = [...container.querySelectorAll('[data-memos] li')];
    expect(items.map((li) => li.textContent?.trim())).toEqual(['memo m6', 'memo m5', 'memo m4', 'memo m3', 'memo m2']);
    expect(items[0].querySelector('strong')?.textContent).toBe('m6');
    expect(container.querySelector('[data-memos] a')?.getAttribute('href')).toBe('/todos');
    app.memos.todos = [memo('done', 9, true)];
    await tick();
    expect(container.querySelector('[data-memos]')).toBeNull();
  });

  it.each([
    ['the context', () => (app.project.configContext = hostileMarkdown), '[data-context]'],
    ['a memo', () => (app.memos.todos = [{ ...memo('m1', 1), text: hostileInline }]), '[data-memos]']
  ])('renders %s without the classes and ids that would cover the window', (_name, fill, card) => {
    openWith();
    fill();
    const { container } = render(Page, { context: appContext(app) });
    expectInert(container.querySelector(card)!);
  });

  it.each([
    [8, false, false],
    [9, true, false]
  ])('a context of %i lines is cut: %s', async (n, cut) => {
    openWith();
    app.project.configContext = lines(n);
    const { container } = render(Page, { context: appContext(app) });
    const more = container.querySelector('[data-action=more]');
    expect(!!more).toBe(cut);
    expect(!!container.querySelector('.truncate-fade')).toBe(cut);
    expect(container.querySelector('[data-action=less]')).toBeNull();
    const prose = container.querySelector('[data-context] .prose')!;
    expect(prose.textContent).toContain('line 8');
    expect(prose.textContent?.includes('line 9')).toBe(false);
    if (cut) {
      await fireEvent.click(more!);
      expect(container.querySelector('[data-context] .prose')!.textContent).toContain('line 9');
      await fireEvent.click(container.querySelector('[data-action=less]')!);
      expect(container.querySelector('[data-action=more]')).not.toBeNull();
    }
  });

  it('counts the empty piece after a final line break as a line', () => {
    openWith();
    app.project.configContext = lines(8) + '\n';
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector('[data-action=more]')).not.toBeNull();
  });

  it('offers to add a description when the context is empty', async () => {
    openWith();
    const { container } = render(Page, { context: appContext(app) });
    expect(screen.getByText('No project description set.')).toBeTruthy();
    expect(container.querySelector('[data-action=edit]')).toBeNull();
    await fireEvent.click(container.querySelector('[data-action=add-context]')!);
    const area = container.querySelector('textarea')!;
    expect(area.value).toBe('');
    expect(area.getAttribute('placeholder')).toBe(
      'Tech stack: Rails 8, Hotwire, PostgreSQL\nCode style: RuboCop, English commit messages\nProject: E-commerce admin dashboard'
    );
  });

  it('saves the edited context, and keeps the editor and text when the write fails', async () => {
    openWith();
    app.project.configContext = 'old';
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(container.querySelector('[data-action=edit]')!);
    const area = container.querySelector('textarea')!;
    await fireEvent.input(area, { target: { value: 'new text' } });
    // A refresh while editing is not taken over.
    app.project.configContext = 'from disk';
    await tick();
    expect(area.value).toBe('new text');

    fake.handlers.write_config_context = () => {
      throw 'Permission denied (os error 13)';
    };
    await fireEvent.click(container.querySelector('[data-action=save]')!);
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Failed to save: Permission denied (os error 13)')
    );
    expect(container.querySelector('textarea')?.value).toBe('new text');

    fake.handlers.write_config_context = () => null;
    await fireEvent.click(container.querySelector('[data-action=save]')!);
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Saved!'));
    expect(fake.calls.at(-1)).toEqual({
      name: 'write_config_context',
      args: { projectPath: '/p', context: 'new text' }
    });
    expect(container.querySelector('textarea')).toBeNull();
    expect(container.querySelector('[data-context] .prose')?.textContent).toContain('new text');
  });

  it('keeps a context draft while openspec/ is gone for a moment, and shows it again when it is back', async () => {
    openWith();
    app.project.configContext = 'old';
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(container.querySelector('[data-action=edit]')!);
    await fireEvent.input(container.querySelector('textarea')!, { target: { value: 'half written' } });
    openWith({ has_openspec: false });
    await tick();
    expect(container.querySelector('[data-context]')).toBeNull();
    openWith();
    await tick();
    expect(container.querySelector('textarea')?.value).toBe('half written');
  });

  it('cancel returns to the saved text', async () => {
    openWith();
    app.project.configContext = 'kept';
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(container.querySelector('[data-action=edit]')!);
    await fireEvent.input(container.querySelector('textarea')!, { target: { value: 'thrown away' } });
    await fireEvent.click(container.querySelector('[data-action=cancel]')!);
    expect(container.querySelector('[data-context] .prose')?.textContent?.trim()).toBe('kept');
  });
});
