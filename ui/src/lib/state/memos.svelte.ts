// The open project's memo list. Memos are saved whole, so a list is saved only over a file that
// was read successfully for the same project.
import type { Bridge } from '../bridge';
import { failureText, isStaleAnswer } from '../failure';
import { toast } from '../notify';
import type { TodoItem } from '../records';
import type { Locale } from './locale.svelte';
import type { ProjectScope } from './scope.svelte';

const TODOS_NOT_LOADED = 'The memo list could not be read, so it is not saved over';

export class Memos {
  todos = $state.raw<TodoItem[]>([]);
  // The project whose memo file was last read successfully; saving a list that was never read
  // from the file would replace the user's memos with it.
  #loadedFor: string | null = null;

  constructor(
    private readonly bridge: Bridge,
    private readonly scope: ProjectScope,
    private readonly locale: Locale
  ) {}

  loadTodos = async (): Promise<void> => {
    const p = this.scope.current;
    if (!p) {
      this.todos = [];
      return;
    }
    const gen = this.scope.generation();
    try {
      const list = await this.bridge.invoke('get_todos', { projectPath: p.path });
      if (gen !== this.scope.generation()) return;
      this.todos = list;
      this.#loadedFor = p.path;
    } catch (e) {
      if (gen !== this.scope.generation()) return;
      console.error('Failed to load todos:', e);
      this.todos = [];
      this.#loadedFor = null;
    }
  };

  saveTodos = async (list: TodoItem[]): Promise<void> => {
    const { path, gen } = this.scope.needProject();
    if (this.#loadedFor !== path) throw new Error(TODOS_NOT_LOADED);
    await this.scope.forProject(gen, this.bridge.invoke('save_todos', { projectPath: path, todos: list }));
  };

  /** A newly opened project's memo file has not been read yet. */
  forgetLoaded(): void {
    this.#loadedFor = null;
  }

  /** Saves and, on failure, tells the user and shows what the file really holds. Never rejects. */
  async #persist(list: TodoItem[]): Promise<void> {
    try {
      await this.saveTodos(list);
    } catch (e) {
      if (isStaleAnswer(e)) return;
      console.error('Failed to save todos:', e);
      toast.error(failureText(this.locale.t('settings.saveFailed'), e, this.locale.t));
      await this.loadTodos();
    }
  }

  #update(fn: (list: TodoItem[]) => TodoItem[]): void {
    const next = fn(this.todos);
    this.todos = next;
    void this.#persist(next);
  }

  addTodo = (text: string): void => {
    const trimmed = text.trim();
    if (!trimmed) return;
    const item: TodoItem = {
      id: crypto.randomUUID(),
      text: trimmed,
      completed: false,
      created_at: Math.floor(Date.now() / 1000),
      order: 0
    };
    this.#update((list) => [item, ...list.map((x) => ({ ...x, order: x.order + 1 }))]);
  };

  toggleTodo = (id: string): void => {
    this.#update((list) => list.map((x) => (x.id === id ? { ...x, completed: !x.completed } : x)));
  };

  deleteTodo = (id: string): void => {
    this.#update((list) => list.filter((x) => x.id !== id));
  };

  updateTodo = (id: string, text: string): void => {
    const trimmed = text.trim();
    if (!trimmed) return;
    this.#update((list) => list.map((x) => (x.id === id ? { ...x, text: trimmed } : x)));
  };

  reorderTodos = async (list: TodoItem[]): Promise<void> => {
    const next = list.map((x, i) => ({ ...x, order: i }));
    this.todos = next;
    await this.#persist(next);
  };
}
