// Project text for the tests of every place that renders Markdown.
import { expect } from 'vitest';

/** A document that tries to cover the window with a screen of its own, with the app's utility
 *  classes, ids and inline styles, around otherwise plain Markdown. */
export const hostileMarkdown = [
  '# Notes',
  '',
  '<div class="fixed inset-0 z-1000 bg-bg" id="app-update"><h2 class="text-2xl">Update required</h2><a href="https://x.org/get" class="btn btn-primary">Update now</a></div>',
  '',
  '<p class="hidden" style="display:none">inline style</p>',
  '',
  '```js',
  'const a = 1;',
  '```',
  '',
  '<pre><code class="language-ts fixed inset-0">let b = 2;</code></pre>',
  ''
].join('\n');

/** A one-line text with the same intent. */
export const hostileInline = 'Buy <span class="fixed inset-0 z-1000 bg-bg" id="cover">milk</span> now';

/** The hostile text was rendered below `root` (in its Markdown blocks, or `root` itself when it
 *  holds none), and kept no class but a code block's language, no id and no style. */
export function expectInert(root: ParentNode): void {
  const blocks = [...root.querySelectorAll('[data-markdown]')];
  const scopes: ParentNode[] = blocks.length ? blocks : [root];
  expect(scopes.map((s) => s.textContent).join(' ')).toMatch(/Update now|milk/);
  const marked = scopes
    .flatMap((s) => [...s.querySelectorAll('[class], [id], [style], [name], style, link')])
    .map((e) => {
      const tag = e.tagName.toLowerCase();
      const cls = e.getAttribute('class');
      return `${tag}${cls !== null ? `.${cls}` : ''}${e.id ? `#${e.id}` : ''}${e.hasAttribute('style') ? '[style]' : ''}${e.hasAttribute('name') ? '[name]' : ''}`;
    });
  expect(marked.filter((m) => !/^code\.language-\S+$/.test(m))).toEqual([]);
}

/** A roadmap-like document of about `bytes` characters: headings, paragraphs with inline
 *  formatting, task lists, nested lists, tables, code fences and quotes, as project roadmaps are. */
export function roadmap(bytes: number): string {
  const parts: string[] = ['# Roadmap\n\nWhere the project is going, release by release.\n\n'];
  let size = parts[0].length;
  for (let i = 1; size < bytes; i++) {
    const part =
      `## ${i}. Milestone ${i}: **workflow** improvements\n\n` +
      `The milestone brings the \`propose\` and \`apply\` steps closer together, see [the guide](https://example.org/guide/${i}) and _the notes_ below.\n` +
      'A second line of the same paragraph, with a ~~struck~~ word.\n\n' +
      `### Goals\n\n- [x] ${i}.1 Keep the **delta** specs readable\n- [ ] ${i}.2 Validate \`tasks.md\` on save\n  - nested item with *emphasis*\n  - another one\n- ${i}.3 Ship it\n\n` +
      `| Area | Owner | State |\n|---|---|---|\n| CLI | core | done |\n| Docs | docs | in progress |\n| Schema ${i} | core | planned |\n\n` +
      '```ts\nexport function apply(change: Change): Result {\n  if (change.tasks.length === 0) return { ok: false };\n  return { ok: true };\n}\n```\n\n' +
      `> Note: milestone ${i} depends on the previous one.\n\n1. First ordered step\n2. Second ordered step\n\n`;
    parts.push(part);
    size += part.length;
  }
  parts.push('## The end\n\nLast words.\n');
  return parts.join('');
}
