import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';

// The drag library is replaced by a recorder of its options, so a drop can be played by hand.
const { sortable } = vi.hoisted(() => ({
  sortable: { options: null as null | Record<string, unknown>, destroyed: 0 }
}));
vi.mock('sortablejs', () => ({
  default: {
    create: (_el: HTMLElement, options: Record<string, unknown>) => {
      sortable.options = options;
      return { destroy: () => sortable.destroyed++ };
    }
  }
}));
import TasksEditor from './TasksEditor.svelte';
import { parseTasks, serializeTasks, type TaskItem } from '$lib/tasks';
import type { Ask } from '$lib/changes';
import { expectInert, hostileInline } from '$lib/testing/markdown-fixtures';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';

let app: AppState;
useFakeBridge((_, a) => (app = a));

function mount(text: string | null, loading = false) {
  const saved: string[] = [];
  const asked: Ask[] = [];
  const { container } = render(TasksEditor, {
    props: {
      items: text === null ? [] : parseTasks(text),
      loading,
      onSave: (items: TaskItem[]) => saved.push(serializeTasks(items)),
      ask: (a: Ask) => asked.push(a)
    },
    context: appContext(app)
  });
  return {
    container,
    saved,
    asked,
    text: (id: number) => container.querySelector(`[data-task-id="${id}"] .task-text`) as HTMLElement
  };
}

const FILE = '# Title\n## Phase\n  - [ ] one\n- [x] two\nprose\n';

describe('TasksEditor', () => {
  it.each([
    [null, true, 'Loading...'],
    [null, false, 'No tasks']
  ])('with no list (loading %s) shows its text and the add field', (text, loading, shown) => {
    const { container } = mount(text, loading as boolean);
    expect(screen.getByText(shown as string)).toBeTruthy();
    expect(container.querySelector('[data-add-task]')).not.toBeNull();
    expect(container.querySelector('[data-action=mark-all]')).toBeNull();
  });

  it('renders a task without the classes and ids that would cover the window', () => {
    const { container } = mount(`## Phase\n- [ ] ${hostileInline}\n`);
    expectInert(container);
  });

  it('shows the tasks of a CRLF file and saves it with its own line ends', async () => {
    const { container, saved } = mount('## Phase\r\n- [ ] one\r\n- [x] two\r\n');
    expect([...container.querySelectorAll('.task-text')].map((e) => e.textContent)).toEqual(['one', 'two']);
    await fireEvent.click(screen.getByLabelText('Mark as complete'));
    expect(saved).toEqual(['## Phase\r\n- [x] one\r\n- [x] two\r\n']);
  });

  it('draws headers and tasks, hides other lines, and marks every item with its id', () => {
    const { container } = mount(FILE);
    const items = [...container.querySelectorAll<HTMLElement>('[data-task-id]')];
    expect(items.map((e) => e.dataset.taskId)).toEqual(['0', '1', '2', '3', '4', '5']);
    expect(items.map((e) => e.classList.contains('no-drag'))).toEqual([true, true, false, false, true, true]);
    expect(items[0].classList.contains('hidden')).toBe(true);
    expect(items[1].textContent).toBe('Phase');
    expect(items[3].classList.contains('task-done')).toBe(true);
    expect(items[3].querySelector('.task-text')?.classList.contains('line-through')).toBe(true);
    expect(screen.getByLabelText('Mark as incomplete').textContent).toBe('✓');
    expect(screen.getByLabelText('Mark as complete').textContent).toBe('');
    expect(screen.getAllByLabelText('Delete task')).toHaveLength(2);
  });

  it.each([
    ['en', 'Mark as complete', 'Mark as incomplete', 'Delete task', 'Edit task: one', 'Edit task: one'],
    ['zh-TW', '標記為完成', '標記為未完成', '刪除任務', '編輯任務： one', '編輯任務：one']
  ])(
    'in %s names its controls, says which tasks are done, and is no text box',
    async (code, complete, incomplete, remove, textName, fieldName) => {
      app.locale.set(code);
      onTestFinished(() => app.locale.set('en'));
      const { container, text } = mount(FILE);
      const check = (id: number) => container.querySelector(`[data-task-id="${id}"] .task-check`)!;
      expect(
        [2, 3].map((id) => [check(id).getAttribute('aria-label'), check(id).getAttribute('aria-pressed')])
      ).toEqual([
        [complete, 'false'],
        [incomplete, 'true']
      ]);
      expect(screen.getAllByLabelText(remove)).toHaveLength(2);
      // The text is a button that opens its editor, named by what it does and the task.
      expect(container.querySelector('[role=textbox]')).toBeNull();
      expect(text(2).getAttribute('role')).toBe('button');
      const name = (el: Element) =>
        el
          .getAttribute('aria-labelledby')!
          .split(' ')
          .map((id) => document.getElementById(id)?.textContent)
          .join(' ')
          .replace(/\s+/g, ' ');
      expect(name(text(2))).toBe(textName);
      await fireEvent.keyDown(text(2), { key: ' ' });
      expect(container.querySelector('.task-edit')?.getAttribute('aria-label')).toBe(fieldName);
    }
  );

  it('edits on double-click or Enter; Enter or leaving the field saves, Escape does not', async () => {
    const { container, saved, text } = mount(FILE);
    await fireEvent.dblClick(text(2));
    const field = () => container.querySelector('.task-edit') as HTMLInputElement;
    expect(field().value).toBe('one');
    await fireEvent.input(field(), { target: { value: 'first' } });
    await fireEvent.keyDown(field(), { key: 'Enter' });
    expect(saved).toEqual(['# Title\n## Phase\n  - [ ] first\n- [x] two\nprose\n']);
    expect(field()).toBeNull();

    await fireEvent.keyDown(text(3), { key: 'Enter' });
    await fireEvent.input(field(), { target: { value: 'thrown away' } });
    await fireEvent.keyDown(field(), { key: 'Escape' });
    expect(field()).toBeNull();
    expect(saved).toHaveLength(1);
    expect(text(3).textContent).toBe('two');

    await fireEvent.dblClick(text(3));
    await fireEvent.input(field(), { target: { value: 'second' } });
    await fireEvent.blur(field());
    expect(saved.at(-1)).toBe('# Title\n## Phase\n  - [ ] first\n- [x] second\nprose\n');
  });

  it('toggles, deletes and adds, saving the whole file each time', async () => {
    const { container, saved } = mount(FILE);
    await fireEvent.click(screen.getByLabelText('Mark as complete'));
    await fireEvent.click(screen.getAllByLabelText('Delete task')[1]);
    const add = container.querySelector('[data-add-task]') as HTMLInputElement;
    await fireEvent.input(add, { target: { value: '   ' } });
    await fireEvent.keyDown(add, { key: 'Enter' });
    await fireEvent.input(add, { target: { value: ' three ' } });
    await fireEvent.keyDown(add, { key: 'Enter' });
    expect(add.value).toBe('');
    expect(saved).toEqual([
      '# Title\n## Phase\n  - [x] one\n- [x] two\nprose\n',
      '# Title\n## Phase\n  - [x] one\nprose\n',
      // After the last line that is not blank; the final line break stays.
      '# Title\n## Phase\n  - [x] one\nprose\n- [ ] three\n'
    ]);
  });

  it.each([
    ['mark-all', 'Mark All Complete', 'default', '# Title\n## Phase\n  - [x] one\n- [x] two\nprose\n'],
    ['reset-tasks', 'Reset Tasks', 'danger', '# Title\n## Phase\n  - [ ] one\n- [ ] two\nprose\n']
  ])('%s asks first and saves only on confirm', async (action, title, variant, after) => {
    const { container, saved, asked } = mount(FILE);
    await fireEvent.click(container.querySelector(`[data-action=${action}]`)!);
    expect(asked.map((a) => [a.title, a.variant])).toEqual([[title, variant]]);
    expect(saved).toEqual([]);
    asked[0].action();
    await tick();
    expect(saved).toEqual([after]);
  });
});

describe('TasksEditor drag and drop', () => {
  const file = '# Title\n## 1. First\n- [ ] a\n- [ ] b\n## 2. Second\n- [ ] last';

  it('passes the drag options and drops the last task above the first header', async () => {
    const { container, saved } = mount(file);
    expect(sortable.options).toMatchObject({
      animation: 150,
      handle: '.task-drag-handle:not(.drag-disabled)',
      forceFallback: true,
      fallbackClass: 'sortable-fallback',
      ghostClass: 'sortable-ghost',
      chosenClass: 'sortable-chosen',
      filter: '.no-drag'
    });
    const list = container.querySelector('[data-task-list]')!;
    const dragged = list.children[5] as HTMLElement;
    // What the library does to the page: the row element alone moves to its drop position.
    (sortable.options!.onStart as (e: unknown) => void)({ item: dragged });
    list.insertBefore(dragged, list.children[1]);
    (sortable.options!.onEnd as (e: unknown) => void)({ oldIndex: 5, newIndex: 1, item: dragged });
    expect(saved).toEqual(['# Title\n- [ ] last\n## 1. First\n- [ ] a\n- [ ] b\n## 2. Second']);
    await tick();
    const ids = [...list.children].map((e) => (e as HTMLElement).dataset.taskId);
    expect(ids).toEqual(['0', '5', '1', '2', '3', '4']);
    expect(list.children.length).toBe(6);
    // The page still follows the list: a later toggle lands on the row that was moved.
    await fireEvent.click(screen.getAllByLabelText('Mark as complete')[0]);
    expect(saved.at(-1)).toBe('# Title\n- [x] last\n## 1. First\n- [ ] a\n- [ ] b\n## 2. Second');
    expect(list.querySelector('.task-done .task-text')?.textContent?.trim()).toBe('last');
  });

  it.each([[{ oldIndex: 2, newIndex: 2 }], [{ oldIndex: undefined, newIndex: 1 }]])(
    'ignores a drop that moves nothing: %o',
    (evt) => {
      const { container, saved } = mount(file);
      const item = container.querySelector('[data-task-id="2"]');
      (sortable.options!.onEnd as (e: unknown) => void)({ ...evt, item });
      expect(saved).toEqual([]);
    }
  );

  it('destroys the library instance when the list leaves the page', () => {
    const before = sortable.destroyed;
    const { unmount } = render(TasksEditor, {
      props: { items: parseTasks('- [ ] a'), onSave: () => {}, ask: () => {} },
      context: appContext(app)
    });
    unmount();
    expect(sortable.destroyed).toBe(before + 1);
  });
});
