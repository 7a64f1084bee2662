// The open project's memo list. Memos are saved whole, so a list is saved only over a file that
// was read successfully for the same project.
import { get, writable } from 'svelte/store';
import type { Bridge } from '../bridge';
import { failureText, isStaleAnswer } from '../failure';
import { t } from '../i18n';
import { toast } from '../notify';
import type { TodoItem } from '../records';
import type { ProjectScope } from './scope';

const TODOS_NOT_LOADED = 'The memo list could not be read, so it is not saved over';

export function createMemos(bridge: Bridge, scope: ProjectScope) {
  const todos = writable<TodoItem[]>([]);
  // The project whose memo file was last read successfully; saving a list that was never read
  // from the file would replace the user's memos with it.
  let loadedFor: string | null = null;

  async function loadTodos(): Promise<void> {
    const p = get(scope.currentProject);
    if (!p) {
      todos.set([]);
      return;
    }
    const gen = scope.generation();
    try {
      const list = await bridge.invoke('get_todos', { projectPath: p.path });
      if (gen !== scope.generation()) return;
      todos.set(list);
      loadedFor = p.path;
    } catch (e) {
      if (gen !== scope.generation()) return;
      console.error('Failed to load todos:', e);
      todos.set([]);
      loadedFor = null;
    }
  }

  async function saveTodos(list: TodoItem[]): Promise<void> {
    const { path, gen } = scope.needProject();
    if (loadedFor !== path) throw new Error(TODOS_NOT_LOADED);
    await scope.forProject(gen, bridge.invoke('save_todos', { projectPath: path, todos: list }));
  }

  /** Saves and, on failure, tells the user and shows what the file really holds. Never rejects. */
  async function persistTodos(list: TodoItem[]): Promise<void> {
    try {
      await saveTodos(list);
    } catch (e) {
      if (isStaleAnswer(e)) return;
      console.error('Failed to save todos:', e);
      toast.error(failureText(get(t)('settings.saveFailed'), e));
      await loadTodos();
    }
  }

  function updateTodos(fn: (list: TodoItem[]) => TodoItem[]): void {
    const next = fn(get(todos));
    todos.set(next);
    void persistTodos(next);
  }

  return {
    todos,
    loadTodos,
    saveTodos,
    /** A newly opened project's memo file has not been read yet. */
    forgetLoaded(): void {
      loadedFor = null;
    },
    addTodo(text: string): void {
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
    },
    toggleTodo(id: string): void {
      updateTodos((list) => list.map((x) => (x.id === id ? { ...x, completed: !x.completed } : x)));
    },
    deleteTodo(id: string): void {
      updateTodos((list) => list.filter((x) => x.id !== id));
    },
    updateTodo(id: string, text: string): void {
      const trimmed = text.trim();
      if (!trimmed) return;
      updateTodos((list) => list.map((x) => (x.id === id ? { ...x, text: trimmed } : x)));
    },
    async reorderTodos(list: TodoItem[]): Promise<void> {
      const next = list.map((x, i) => ({ ...x, order: i }));
      todos.set(next);
      await persistTodos(next);
    }
  };
}

export type Memos = ReturnType<typeof createMemos>;
