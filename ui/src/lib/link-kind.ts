// What a link points at, by its URL's scheme; and the listener that keeps links in rendered
// content from leading anywhere inside the app. Apart from links.ts, so that the renderer's
// component need not load the router.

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

/** The listener of a rendered Markdown block itself: it hears a click before the router of the
 *  page does (which would take a path for one of its pages), and keeps every link that is not a
 *  web, mail or phone link from going anywhere. Those three reach the body's listener. */
export function onMarkdownClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  const a = target?.closest('a');
  if (!a || !a.hasAttribute('href')) return;
  const kind = classifyLink(a.getAttribute('href') ?? '');
  if (kind === 'internal' || kind === 'other') event.preventDefault();
}
