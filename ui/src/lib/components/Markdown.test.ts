import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInline, renderMarkdown } from '$lib/markdown';
import { installFakeBridge } from '$lib/testing/fake-bridge';
import { expectInert, hostileInline, hostileMarkdown, roadmap } from '$lib/testing/markdown-fixtures';

/** The context the layout would hand down, from the module graph the component was loaded in. */
async function context(): Promise<Map<symbol, unknown>> {
  const { AppState } = await import('$lib/state/app');
  const { appContext } = await import('$lib/state/context');
  return appContext(new AppState(installFakeBridge().bridge));
}

let unmount = () => {};
afterEach(() => {
  unmount();
  document.body.innerHTML = '';
  delete window.__VELTRIX__;
});

describe('Markdown component', () => {
  // The test setup fetches the renderer once for all tests; a fresh module graph (with its own
  // Svelte runtime) brings back the first text of a session, mounted while the renderer is still
  // on its way.
  it.each([
    ['a document', false, '# Head\n\n**bold** [x](https://x.org)\n<script>alert(1)</script>', 'DIV', renderMarkdown],
    ['an inline text', true, 'use `a<b>` *now*', 'SPAN', renderInline]
  ])('renders %s once the renderer is there, as the renderer does', async (_name, inline, text, tag, direct) => {
    vi.resetModules();
    const svelte = await import('svelte');
    const { default: Markdown } = await import('./Markdown.svelte');
    const target = document.body.appendChild(document.createElement('div'));
    const app = svelte.mount(Markdown, { target, props: { text, inline }, context: await context() });
    unmount = () => void svelte.unmount(app);
    svelte.flushSync();
    const el = target.querySelector('[data-markdown]')!;
    expect(el.tagName).toBe(tag);
    expect(el.textContent).toBe('');
    await vi.waitFor(() => expect(el.textContent).not.toBe(''));
    expect(el.innerHTML.replace(/<!--.*?-->/g, '')).toBe(direct(text));
    expect(el.querySelector('script')).toBeNull();
  });
});

describe('Markdown component with project text', () => {
  async function show(text: string, inline = false) {
    const svelte = await import('svelte');
    const { default: Markdown } = await import('./Markdown.svelte');
    const target = document.body.appendChild(document.createElement('div'));
    const app = svelte.mount(Markdown, { target, props: { text, inline }, context: await context() });
    unmount = () => void svelte.unmount(app);
    svelte.flushSync();
    return target;
  }

  it.each([
    ['a document', hostileMarkdown, false],
    ['an inline text', hostileInline, true],
    // Long enough to go into its block part by part, each part's HTML sanitised as it is attached.
    ['a long document', (hostileMarkdown + '\n').repeat(60), false]
  ])('renders %s without the classes, ids and styles that would cover the window', async (_name, text, inline) => {
    const target = await show(text, inline);
    if (text.length > 16 * 1024)
      await vi.waitFor(() => expect(target.querySelector('[data-markdown-rendered]')).not.toBeNull(), {
        timeout: 30000
      });
    expect(target.querySelectorAll('[data-markdown] h1').length).toBe(inline ? 0 : text.split('# Notes').length - 1);
    expectInert(target);
  });

  it('keeps links to paths from reaching the router, and lets web links through', async () => {
    const target = await show('[the guide](/docs/guide.md) [notes](notes.md) [site](https://x.org) [top](#top)');
    // The page's router listens above the rendered block, as SvelteKit does on its container.
    const router = vi.fn((e: MouseEvent) => {
      const reached = e.defaultPrevented;
      e.preventDefault(); // jsdom cannot follow a link
      return reached;
    });
    target.addEventListener('click', router);
    const links = [...target.querySelectorAll('a')];
    for (const a of links) a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    // What the router found already handled, link by link.
    expect(links.map((a, i) => [a.getAttribute('href'), router.mock.results[i].value])).toEqual([
      ['/docs/guide.md', true],
      ['notes.md', true],
      ['https://x.org', false],
      ['#top', true]
    ]);
  });

  it('renders a long document in slices to the same HTML as at once', { timeout: 60000 }, async () => {
    const text = roadmap(40 * 1024);
    const target = await show(text);
    const html = () => target.querySelector('[data-markdown]')!.innerHTML.replace(/<!--.*?-->/g, '');
    // Mounted, the block holds the first slices only; the rest follows between the page's turns.
    expect(html()).toContain('<h1>Roadmap</h1>');
    expect(html()).not.toContain('<h2>The end</h2>');
    await vi.waitFor(() => expect(html()).toContain('<h2>The end</h2>'), { timeout: 30000 });
    expect(html()).toBe(renderMarkdown(text));
  });

  it(
    'holds the parts of a long document far from the view, and attached whole it is the same HTML',
    { timeout: 60000 },
    async () => {
      // The view as the web view reports it: nothing but what the test says is near.
      const observers: { report: IntersectionObserverCallback; observed: Set<Element> }[] = [];
      class NearNothing {
        observed = new Set<Element>();
        constructor(report: IntersectionObserverCallback) {
          observers.push({ report, observed: this.observed });
        }
        observe(el: Element) {
          this.observed.add(el);
        }
        unobserve(el: Element) {
          this.observed.delete(el);
        }
        disconnect() {
          this.observed.clear();
        }
      }
      vi.stubGlobal('IntersectionObserver', NearNothing);
      try {
        const text = roadmap(40 * 1024);
        const target = await show(text);
        const block = target.querySelector('[data-markdown]')!;
        await vi.waitFor(() => expect(block.hasAttribute('data-markdown-rendered')).toBe(true), { timeout: 30000 });
        const held = [...block.querySelectorAll('[data-markdown-pending]')];
        expect(held.length).toBeGreaterThan(5);
        expect(block.querySelector('h1')?.textContent).toBe('Roadmap');
        expect(block.innerHTML).not.toContain('<h2>The end</h2>');
        // The view comes near every part.
        const [{ report, observed }] = observers;
        report(
          [...observed].map((target) => ({
            target,
            isIntersecting: true,
            rootBounds: null,
            boundingClientRect: {}
          })) as never,
          {} as never
        );
        // Parts attach a frame at a time; on a loaded machine that takes longer than the default wait.
        await vi.waitFor(() => expect(block.querySelector('[data-markdown-pending]')).toBeNull(), { timeout: 30000 });
        expect(block.innerHTML.replace(/<!--.*?-->/g, '')).toBe(renderMarkdown(text));
      } finally {
        vi.unstubAllGlobals();
      }
    }
  );

  it.each([
    ['a document quoted 10,000 deep', '>'.repeat(10000) + ' deep', false],
    ['a long document with one endless list', '# Head\n\n' + '- item\n'.repeat(20000), false],
    ['an inline text over the size limit', '['.repeat(70000) + 'x', true]
  ])('shows %s as plain text with a note', async (_name, text, inline) => {
    const target = await show(text, inline);
    await vi.waitFor(() => expect(target.querySelector('[data-markdown-note]')).not.toBeNull());
    expect(target.querySelector('[data-markdown-note]')!.textContent).toBe(
      'Too large or too deeply nested to format; shown as plain text.'
    );
    expect(target.querySelector('[data-markdown-plain]')!.textContent).toContain(text.slice(0, 200));
    expect(target.querySelector('[data-markdown]')).toBeNull();
  });
});
