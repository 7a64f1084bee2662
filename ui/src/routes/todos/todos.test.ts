import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';
import type { TodoItem } from '$lib/records';
import { expectInert, hostileInline } from '$lib/testing/markdown-fixtures';

const { toastMock, sortable } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() },
  // The drag library's options are played by hand with partial events.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  sortable: { options: null as null | Record<string, any>, destroyed: 0 }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));
// The drag library is driven by hand: the test plays its start and end callbacks.
vi.mock('sortablejs', () => ({
  default: {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    create: (_el: HTMLElement, options: Record<string, any>) => {
      sortable.options = options;
      return { destroy: () => sortable.destroyed++ };
    }
  }
}));

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

let fake: FakeBridge;
let app: AppState;
let disk: TodoItem[];

const memo = (id: string, text: string, order: number, completed = false): TodoItem => ({
  id,
  text,
  completed,
  created_at: 100,
  order
});
const saved = () => fake.calls.filter((c) => c.name === 'save_todos').map((c) => c.args.todos as TodoItem[]);
const rowTexts = (c: HTMLElement) => [...c.querySelectorAll('[data-memo-list] li')].map((li) => li.textContent?.trim());

async function renderWith(list: TodoItem[], over = {}) {
  disk = list;
  app.project.currentProject = projectInfo('/p', over);
  const view = render(Page, { context: appContext(app) });
  await vi.waitFor(() => expect(fake.names()).toContain('get_todos'));
  await tick();
  return view;
}

beforeEach(() => {
  disk = [];
  fake = installFakeBridge({
    get_todos: () => disk,
    save_todos: (args) => {
      disk = args.todos as TodoItem[];
      return null;
    }
  });
  app = new AppState(fake.bridge);
  sortable.options = null;
});
afterEach(() => {
  cleanup();
  delete window.__VELTRIX__;
});

describe('Memo page without a usable project', () => {
  it('asks for a project, or offers to initialise OpenSpec', async () => {
    const { container, unmount } = render(Page, { context: appContext(app) });
    expect(screen.getByText('Open a project to get started.')).toBeTruthy();
    expect(container.querySelector('[data-count]')?.textContent).toBe('0/0');
    expect(fake.calls).toEqual([]);
    unmount();
    await renderWith([], { has_openspec: false });
    expect(screen.getByText("This project doesn't have an openspec/ directory.")).toBeTruthy();
    expect(document.querySelector('[data-field=new-memo]')).toBeNull();
    await fireEvent.click(screen.getByText('Initialize OpenSpec'));
    expect(app.project.showInitModal).toBe(true);
  });
});

describe('Memo page', () => {
  it('shows the memos by order with counts, outline marks and ids', async () => {
    const { container } = await renderWith([
      memo('c', '1.1. child', 2, true),
      memo('a', 'plain **bold**', 0),
      memo('b', '1. Main', 1)
    ]);
    expect(rowTexts(container)).toEqual(['plain bold', '1. Main', '1.1. child']);
    expect(container.querySelector('[data-count]')?.textContent).toBe('1/3');
    const rows = [...container.querySelectorAll('li')];
    expect(rows.map((r) => r.dataset.id)).toEqual(['a', 'b', 'c']);
    expect(rows.map((r) => r.classList.contains('main-item'))).toEqual([false, true, false]);
    expect(rows.map((r) => r.querySelector('.drag-handle')!.classList.contains('drag-disabled'))).toEqual([
      false,
      true,
      false
    ]);
    expect(rows[0].querySelector('strong')?.textContent).toBe('bold');
    expect(rows[2].classList.contains('completed')).toBe(true);
    expect(rows[0].querySelector('[data-action=edit]')?.getAttribute('aria-label')).toBe('Edit');
    expect(rows[0].querySelector('[data-action=delete]')?.getAttribute('aria-label')).toBe('Delete');
    expect(sortable.options).toMatchObject({
      animation: 150,
      handle: '.drag-handle:not(.drag-disabled)',
      forceFallback: true,
      filter: '.main-item',
      fallbackClass: 'sortable-fallback',
      ghostClass: 'sortable-ghost',
      chosenClass: 'sortable-chosen'
    });
  });

  it('renders a memo without the classes and ids that would cover the window', async () => {
    const { container } = await renderWith([memo('a', hostileInline, 0)]);
    expectInert(container.querySelector('[data-memo-list]')!);
  });

  it('shows the empty state and adds by Enter and by button, newest first', async () => {
    const { container } = await renderWith([]);
    expect(screen.getByText('No memos yet')).toBeTruthy();
    const field = container.querySelector<HTMLInputElement>('[data-field=new-memo]')!;
    const button = container.querySelector<HTMLButtonElement>('[data-action=add]')!;
    expect(field.placeholder).toBe('Enter memo...');
    await fireEvent.input(field, { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(saved()).toEqual([]);

    await fireEvent.input(field, { target: { value: '  first  ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    await fireEvent.input(field, { target: { value: 'second' } });
    expect(button.disabled).toBe(false);
    await fireEvent.click(button);
    await vi.waitFor(() => expect(saved()).toHaveLength(2));
    const last = saved()[1];
    expect(last.map((x) => [x.text, x.order, x.completed])).toEqual([
      ['second', 0, false],
      ['first', 1, false]
    ]);
    expect(last[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(last[0].created_at).toBe(Math.floor(last[0].created_at));
    expect(rowTexts(container)).toEqual(['second', 'first']);
  });

  it('ticks and deletes at once', async () => {
    const { container } = await renderWith([memo('a', 'one', 0), memo('b', 'two **bold**', 1)]);
    // Each box is named by its memo's text, as it is shown.
    await fireEvent.click(screen.getByRole('checkbox', { name: 'two bold' }));
    expect(screen.getByRole('checkbox', { name: 'one' })).toBeTruthy();
    expect(
      saved()
        .at(-1)!
        .map((x) => x.completed)
    ).toEqual([false, true]);
    expect(container.querySelector('[data-count]')?.textContent).toBe('1/2');
    await fireEvent.click(container.querySelector('li[data-id=a] [data-action=delete]')!);
    expect(
      saved()
        .at(-1)!
        .map((x) => x.id)
    ).toEqual(['b']);
    expect(rowTexts(container)).toEqual(['two bold']);
  });

  it.each([
    ['Enter saves the trimmed text', '  edited  ', 'Enter', 'edited'],
    ['losing the focus saves', 'by blur', 'blur', 'by blur'],
    ['an empty text changes nothing', '   ', 'Enter', 'one'],
    ['Escape cancels', 'thrown away', 'Escape', 'one']
  ])('editing: %s', async (_, typed, how, expected) => {
    const { container } = await renderWith([memo('a', 'one', 0)]);
    await fireEvent.click(container.querySelector('[data-action=edit]')!);
    const field = container.querySelector<HTMLInputElement>('[data-field=edit-memo]')!;
    expect(field.value).toBe('one');
    expect(document.activeElement).toBe(field);
    await fireEvent.input(field, { target: { value: typed } });
    if (how === 'blur') await fireEvent.blur(field);
    else await fireEvent.keyDown(field, { key: how });
    expect(container.querySelector('[data-field=edit-memo]')).toBeNull();
    expect(rowTexts(container)).toEqual([expected]);
    expect(saved().length).toBe(expected === 'one' ? 0 : 1);
  });

  it('a drag renumbers and saves; a drop across completed memos snaps back to the file', async () => {
    const list = [memo('s', '1. Setup', 0), memo('a', '1.1. a', 1), memo('b', '1.2. b', 2), memo('d', 'done', 3, true)];
    const { container } = await renderWith(list);
    const ul = container.querySelector('[data-memo-list]')!;
    const rows = () => [...ul.querySelectorAll('li')];
    // The library has moved the row in the DOM; the page puts it back and lets the memo state decide.
    const drag = async (oldIndex: number, newIndex: number) => {
      const item = rows()[oldIndex];
      sortable.options!.onStart({ item });
      ul.insertBefore(item, rows()[newIndex] ?? null);
      sortable.options!.onEnd({ item, from: ul, oldIndex, newIndex });
      await tick();
    };

    await drag(2, 1);
    await vi.waitFor(() => expect(saved()).toHaveLength(1));
    expect(saved()[0].map((x) => [x.id, x.text, x.order])).toEqual([
      ['s', '1. Setup', 0],
      ['b', '1.1. b', 1],
      ['a', '1.2. a', 2],
      ['d', 'done', 3]
    ]);
    await tick();
    expect(rowTexts(container)).toEqual(['1. Setup', '1.1. b', '1.2. a', 'done']);

    const reads = fake.names().filter((n) => n === 'get_todos').length;
    await drag(1, 3);
    await vi.waitFor(() => expect(fake.names().filter((n) => n === 'get_todos').length).toBe(reads + 1));
    expect(saved()).toHaveLength(1);
    await tick();
    expect(rowTexts(container)).toEqual(['1. Setup', '1.1. b', '1.2. a', 'done']);
    expect(rows().map((r) => r.dataset.id)).toEqual(['s', 'b', 'a', 'd']);
  });

  it('reads the memos again when another project opens', async () => {
    await renderWith([memo('a', 'one', 0)]);
    disk = [memo('z', 'other project', 0)];
    app.project.currentProject = projectInfo('/q');
    await vi.waitFor(() => expect(fake.calls.at(-1)).toEqual({ name: 'get_todos', args: { projectPath: '/q' } }));
    await vi.waitFor(() => expect(screen.getByText('other project')).toBeTruthy());
  });
});
