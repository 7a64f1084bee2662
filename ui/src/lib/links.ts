// Link clicks in the page: web, mail and phone links go to the system opener, app paths are
// routed in the page, everything else keeps the web view's own handling.
import { goto } from '$app/navigation';
import { invoke } from './bridge';

export type LinkKind = 'mailto' | 'tel' | 'external' | 'internal' | 'other';

// What the URL parser would ignore: surrounding C0 controls and spaces, tabs and line breaks inside.
function normalise(href: string): string {
  // eslint-disable-next-line no-control-regex -- the controls are what is stripped
  return href.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
}

/** Classified by the URL's scheme, compared in lower case as URL parsing does. */
export function classifyLink(href: string): LinkKind {
  const s = normalise(href);
  const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(s)?.[1].toLowerCase();
  if (scheme === 'mailto') return 'mailto';
  if (scheme === 'tel') return 'tel';
  if (scheme === 'http' || scheme === 'https') return 'external';
  if (scheme) return 'other';
  // "//host/..." names another host, not a path of this app.
  if (s.startsWith('/') && !s.startsWith('//') && !s.startsWith('/\\')) return 'internal';
  return 'other';
}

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

/** The body's click listener. Links inside rendered Markdown that are neither web, mail, phone
 *  nor app links (relative paths, file: and other schemes) do nothing at all. */
export function onDocumentClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  const a = target?.closest('a');
  if (!a || !a.hasAttribute('href')) return;
  const inMarkdown = a.closest('[data-markdown]') !== null;
  if (!inMarkdown && isExemptLink(a)) return;
  const href = a.getAttribute('href') ?? '';
  const kind = classifyLink(href);
  if (kind === 'other') {
    if (inMarkdown) event.preventDefault();
    return;
  }
  event.preventDefault();
  void handleLink(href, kind);
}
