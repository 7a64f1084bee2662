import { createSortable } from '$lib/sortable';

// SortableJS moves the row in the DOM itself; the row is put back where Svelte left it and
// the memo state decides the order, so the keyed list and the DOM never disagree.
export function sortable(node: HTMLElement, onDrop: (oldIndex?: number, newIndex?: number) => Promise<void>) {
  let anchor: Node | null = null;
  const instance = createSortable(node, {
    handle: '.drag-handle:not(.drag-disabled)',
    filter: '.main-item',
    // A press on a main item's row must still reach its checkbox, buttons and edit field.
    preventOnFilter: false,
    onStart(evt: { item: HTMLElement }) {
      anchor = evt.item.nextSibling;
    },
    onEnd(evt: { item: HTMLElement; from: HTMLElement; oldIndex?: number; newIndex?: number }) {
      if (evt.item.parentNode === evt.from) evt.from.insertBefore(evt.item, anchor);
      anchor = null;
      void onDrop(evt.oldIndex, evt.newIndex);
    }
  });
  return { destroy: () => instance.destroy() };
}
