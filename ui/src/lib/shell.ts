// Window-level behaviour of the interface shell: shortcuts, the Dock badge and the drag region.
import { invoke, type Bridge } from './bridge';
import type { Stats } from './state/project.svelte';

const SHORTCUT_ROUTES: Record<string, string> = { '1': '/changes', '2': '/specs', '3': '/archive' };

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'color', 'range', 'image'].includes(target.type);
  }
  return false;
}

/** The route a key-down asks for, or null when the key is not one of ours here. */
export function shortcutRoute(event: KeyboardEvent, tourActive: boolean): string | null {
  if (tourActive || isTextTarget(event.target)) return null;
  if (!event.metaKey && !event.ctrlKey) return null;
  return SHORTCUT_ROUTES[event.key] ?? null;
}

/** Shows the number of active changes on the Dock icon; the layout calls it on every change. */
export function showDockBadge(bridge: Bridge, stats: Stats): void {
  bridge.invoke('shell:set_badge_count', { count: stats.changesCount > 0 ? stats.changesCount : null }).catch(() => {});
}

/**
 * A left-button press on the drag region itself (not on one of its children) moves the window;
 * the second press of a double click toggles maximisation instead, as a title bar does.
 */
export function onDragRegionMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  invoke(event.detail === 2 ? 'shell:toggle_maximize' : 'shell:start_dragging').catch(() => {});
}
