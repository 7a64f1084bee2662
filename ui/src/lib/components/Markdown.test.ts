import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInline, renderMarkdown } from '$lib/markdown';

let unmount = () => {};
afterEach(() => {
  unmount();
  document.body.innerHTML = '';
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
    const app = svelte.mount(Markdown, { target, props: { text, inline } });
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
