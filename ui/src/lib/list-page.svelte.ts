// The state a list page keeps over its list in the project state: the search, the page of the
// pager, and the one row that is open. Opening a row closes any other first, so a subclass that
// keeps more for the open row hooks in at `open` and `collapse`.
import { tick } from 'svelte';
import type { Confirmation, Question } from './confirm.svelte';
import { alertFailure } from './failure';
import { focusPageHeading } from './focus';
import { DEFAULT_PAGE_SIZE, paginate } from './pagination';
import { filterBySearch, hitsForItem, type Listed, type SearchHit } from './search';
import type { Locale } from './state/locale.svelte';
import type { ProjectState } from './state/project.svelte';

export interface ListedItem extends Listed {
  id: string;
}

/** Which list a page shows. A row carries its item's id in `data-<category>`. */
export interface ListKind {
  /** The page's data-page. */
  page: string;
  /** The category of the search hits that belong to the list. */
  category: string;
  /** The scope the page's search asks the index for. */
  scope: string;
  row: 'change' | 'spec' | 'entry';
}

export class ListPage<T extends ListedItem> {
  query = $state('');
  currentPage = $state(1);
  expandedId = $state<string | null>(null);
  readonly searching = $derived(this.query.trim() !== '');
  readonly total: number;
  readonly filtered: T[];
  readonly shown: T[];
  readonly #project: ProjectState;
  /** The language of the alerts the list's row actions raise. */
  readonly locale: Locale;

  /** `items` reads the page's list from the project's state. */
  constructor(
    project: ProjectState,
    items: () => T[],
    readonly kind: ListKind
  ) {
    this.#project = project;
    this.locale = project.locale;
    this.total = $derived(items().length);
    this.filtered = $derived(filterBySearch(items(), this.query, this.#project.searchResults, kind.category));
    this.shown = $derived(paginate(this.filtered, this.currentPage, DEFAULT_PAGE_SIZE));
  }

  /** The search hits inside an item's folder; none while nothing is searched for. */
  hitsFor = (item: T): SearchHit[] =>
    this.searching ? hitsForItem(item.path, this.#project.searchResults, this.kind.category) : [];

  firstPage = (): void => {
    this.currentPage = 1;
  };

  collapse = (): void => {
    this.expandedId = null;
  };

  /** Closes the row of an item that has just left the list. */
  collapseIfOpen = (id: string): void => {
    if (this.expandedId === id) this.collapse();
  };

  /**
   * Called before an action that takes the item out of the list; what it answers is called once
   * the item is gone. The focus was on the item's row, and with it would fall to the body: it
   * goes to the row that took its place (the next one; the last when the item was last), or to
   * the page's heading when no row is left. A focus the user has moved elsewhere stays.
   */
  leaving = (id: string): (() => Promise<void>) => {
    const at = Math.max(
      0,
      this.shown.findIndex((item) => item.id === id)
    );
    return async () => {
      this.collapseIfOpen(id);
      await tick();
      const active = document.activeElement;
      if (active && active !== document.body && active.isConnected) return;
      const toggles = document.querySelectorAll<HTMLElement>(`[data-page="${this.kind.page}"] [data-toggle]`);
      const next = toggles[Math.min(at, toggles.length - 1)];
      if (next) next.focus();
      else focusPageHeading();
    };
  };

  toggle = (item: T): void => {
    const closing = this.expandedId === item.id;
    this.collapse();
    if (!closing) this.open(item);
  };

  protected open(item: T): void {
    this.expandedId = item.id;
  }
}

/**
 * An action on a row's item that asks first and runs one at a time: while one runs, its row's
 * button shows it as busy and a second ask is ignored. A failure is reported, never thrown; an
 * item the action took out of the list has its row closed, and the focus goes on to the next.
 */
export class RowAction<T extends ListedItem> {
  busyId = $state<string | null>(null);

  constructor(
    private readonly list: ListPage<T>,
    private readonly confirmation: Confirmation,
    private readonly o: {
      question: (item: T) => Question;
      run: (id: string) => Promise<unknown>;
      /** The text of the alert a failure raises. */
      failed: () => string;
    }
  ) {}

  ask = (item: T): void => {
    if (this.busyId !== null) return;
    this.confirmation.ask({ ...this.o.question(item), action: () => void this.#run(item.id) });
  };

  async #run(id: string): Promise<void> {
    if (this.busyId !== null) return;
    this.busyId = id;
    const left = this.list.leaving(id);
    try {
      await this.o.run(id);
      await left();
    } catch (e) {
      alertFailure(this.o.failed(), e, this.list.locale.t);
    } finally {
      this.busyId = null;
    }
  }
}
