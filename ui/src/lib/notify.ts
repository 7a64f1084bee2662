// Notifications. The toast library inserts its message as HTML, and our texts can carry file
// content and native error texts, so every text is escaped here and nowhere else.
import { toast as toastStore } from '@zerodevx/svelte-toast';
import { escapeHtml } from './html';

export type ToastKind = 'success' | 'warning' | 'error';

export const toast = {
  push(text: string, kind: ToastKind): number {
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
