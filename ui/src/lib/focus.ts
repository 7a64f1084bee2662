// Moves the focus into an overlay when it appears, so its keys (Escape) work at once.
export function focusOnMount(node: HTMLElement): void {
  queueMicrotask(() => node.focus());
}

/** Enter on a row that acts as a button (not on a control inside it) runs the row's action. */
export function onEnterSelf(action: () => void): (e: KeyboardEvent) => void {
  return (e) => {
    if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
    e.preventDefault();
    action();
  };
}

/** A click on a control inside a row that acts as a button runs the control's action only. */
export function ownClick(action: () => void): (e: MouseEvent) => void {
  return (e) => {
    e.stopPropagation();
    action();
  };
}
