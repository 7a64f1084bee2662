// Moves the focus into an overlay when it appears, so its keys (Escape) work at once.
export function focusOnMount(node: HTMLElement): void {
  queueMicrotask(() => node.focus());
}
