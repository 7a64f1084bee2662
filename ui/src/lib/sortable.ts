// The drag lists' common ground: a list sorts with the library's own fallback drag and the
// classes the global styles give the dragged row, its ghost and the row picked up.
// sortablejs ships no type declarations; each list types the option callbacks it uses.
// @ts-expect-error -- no type declarations
import Sortable from 'sortablejs';

/** A drag list over `node`; `options` adds the list's own handle, filter and callbacks. */
export function createSortable(node: HTMLElement, options: Record<string, unknown>): { destroy(): void } {
  return Sortable.create(node, {
    animation: 150,
    forceFallback: true,
    fallbackClass: 'sortable-fallback',
    ghostClass: 'sortable-ghost',
    chosenClass: 'sortable-chosen',
    ...options
  });
}
