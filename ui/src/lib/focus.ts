// Moves the focus into an overlay when it appears, so its keys (Escape) work at once.
export function focusOnMount(node: HTMLElement): void {
  queueMicrotask(() => node.focus());
}

// The element that last had the focus, which a dialog gives it back to.
let lastFocused: HTMLElement | null = null;
if (typeof document !== 'undefined')
  document.addEventListener(
    'focusin',
    (e) => {
      if (e.target instanceof HTMLElement) lastFocused = e.target;
    },
    true
  );

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

/** The elements inside `root` that Tab walks, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.tabIndex < 0 || el.closest('[hidden], [inert]')) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  });
}

/** Keeps the keyboard inside an overlay while it is open: the focus moves into it (onto what
 *  `initial` picks, else the overlay itself), Tab and Shift+Tab go round its controls, a focus
 *  that falls out of it (a navigation behind it resets the focus to the page) is taken back,
 *  and when it closes the focus goes back to what had it before. */
export function trapFocus(node: HTMLElement, initial?: () => HTMLElement | null | undefined) {
  const before = document.activeElement;
  // A button that turns itself off while its dialog loads (Manage Agents) has lost the focus
  // by the time the dialog opens; the focus goes back to it all the same.
  const opener = before instanceof HTMLElement && before !== document.body ? before : lastFocused;
  queueMicrotask(() => {
    if (node.isConnected) (initial?.() ?? node).focus();
  });
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.defaultPrevented) return;
    e.preventDefault();
    const stops = tabStops(node);
    if (stops.length === 0) return node.focus();
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const next =
      at === -1 ? (e.shiftKey ? stops.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
    stops[next].focus();
  };
  // Only once the focus change is over does the page know where the focus went.
  let regain: ReturnType<typeof setTimeout> | undefined;
  const onFocusOut = (e: FocusEvent) => {
    if (e.relatedTarget instanceof Node && node.contains(e.relatedTarget)) return;
    clearTimeout(regain);
    regain = setTimeout(() => {
      if (node.isConnected && !node.contains(document.activeElement)) node.focus();
    });
  };
  node.addEventListener('keydown', onKey);
  node.addEventListener('focusout', onFocusOut);
  return {
    destroy() {
      clearTimeout(regain);
      node.removeEventListener('keydown', onKey);
      node.removeEventListener('focusout', onFocusOut);
      // Unless what the dialog did put the focus somewhere on purpose.
      const active = document.activeElement;
      if (opener?.isConnected && (!active || active === document.body || node.contains(active))) opener.focus();
    }
  };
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

/** Puts the focus on the page's heading (the main area when it has none), unless a dialog is
 *  open, which keeps the keyboard. Either takes the focus from a script only, never from Tab. */
export function focusPageHeading(): void {
  if (document.querySelector('[aria-modal=true]')) return;
  const main = document.querySelector<HTMLElement>('main');
  const target = (main ?? document).querySelector<HTMLElement>('h1') ?? main;
  if (!target) return;
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus({ preventScroll: true });
}
