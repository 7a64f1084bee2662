// Notifications. The toast library inserts its message as HTML, and our texts can carry file
// content and native error texts, so every text is escaped here and nowhere else. A screen
// reader hears each one from the page's live regions (errors at once), not from the toast.
import { toast as toastStore } from '@zerodevx/svelte-toast';
import { escapeHtml } from './html';
import { announcer } from './live.svelte';

export type ToastKind = 'success' | 'warning' | 'error';

export const toast = {
  push(text: string, kind: ToastKind): number {
    announcer.announce(text, kind === 'error' ? 'assertive' : 'polite');
    return toastStore.push(escapeHtml(text), { classes: ['toast', kind] });
  },
  success(text: string): number {
    return this.push(text, 'success');
  },
  warning(text: string): number {
    return this.push(text, 'warning');
  },
  error(text: string): number {
    return this.push(text, 'error');
  }
};

/** Takes the toasts below `node` out of what a screen reader announces (the live regions do
 *  that) and names their close buttons, which the library leaves unnamed. */
export function quietToasts(node: HTMLElement, closeLabel: string) {
  let label = closeLabel;
  const mend = () => {
    for (const item of node.querySelectorAll('._toastItem[role=status]')) item.removeAttribute('role');
    for (const button of node.querySelectorAll('._toastBtn')) button.setAttribute('aria-label', label);
    for (const bar of node.querySelectorAll('._toastBar')) bar.setAttribute('aria-hidden', 'true');
  };
  const observer = new MutationObserver(mend);
  observer.observe(node, { childList: true, subtree: true });
  mend();
  return {
    update(next: string) {
      label = next;
      mend();
    },
    destroy: () => observer.disconnect()
  };
}
