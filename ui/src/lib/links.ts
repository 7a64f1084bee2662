// Link clicks in the page: web, mail and phone links go to the system opener, app paths are
// routed in the page, everything else keeps the web view's own handling.
import { goto } from '$app/navigation';
import { invoke } from './bridge';

import { classifyLink, type LinkKind } from './link-kind';

export { classifyLink, type LinkKind };

export function isExemptLink(a: Element): boolean {
  return a.getAttribute('target') === '_blank' || a.hasAttribute('download') || a.hasAttribute('data-native');
}

export async function handleLink(href: string, kind: LinkKind): Promise<void> {
  if (kind === 'internal') {
    await goto(href);
    return;
  }
  try {
    await invoke('open_url', { url: href });
  } catch (e) {
    console.error('Failed to open URL:', e);
  }
}

/** The body's click listener. Links inside rendered Markdown that are neither web, mail nor
 *  phone links (relative and root-relative paths, file: and other schemes) do nothing at all:
 *  a path in a document names a file of the project, never a page of the app. */
export function onDocumentClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  const a = target?.closest('a');
  if (!a || !a.hasAttribute('href')) return;
  const inMarkdown = a.closest('[data-markdown]') !== null;
  if (!inMarkdown && isExemptLink(a)) return;
  const href = a.getAttribute('href') ?? '';
  const kind = classifyLink(href);
  if (kind === 'other' || (inMarkdown && kind === 'internal')) {
    if (inMarkdown) event.preventDefault();
    return;
  }
  event.preventDefault();
  void handleLink(href, kind);
}
