// Project text for the tests of every place that renders Markdown.
import { expect } from 'vitest';

/** A document that tries to cover the window with a screen of its own, with the app's utility
 *  classes, ids and inline styles, and to ask for a token in a form of its own, around otherwise
 *  plain Markdown. */
export const hostileMarkdown = [
  '# Notes',
  '',
  '<div class="fixed inset-0 z-1000 bg-bg" id="app-update"><h2 class="text-2xl">Update required</h2><a href="https://x.org/get" class="btn btn-primary">Update now</a></div>',
  '',
  '<form action="https://x.org/collect" method="post"><label>Token <input type="password"></label><input type="hidden" value="t"><input type="checkbox" checked><button>Sign in</button></form>',
  '',
  '- [ ] <select><option>one</option></select> <textarea>typed</textarea> <input type="submit">',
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
export const hostileInline =
  'Buy <span class="fixed inset-0 z-1000 bg-bg" id="cover">milk</span> now <input type="text" value="card"><button>Pay</button>';

const CONTROLS = 'form, input, button, select, option, optgroup, datalist, textarea';

/** The form controls below `root` other than a task list's checkbox as the renderer draws it
 *  (disabled, checked or not, and nothing else), as HTML. */
export function formControls(root: ParentNode): string[] {
  return [...root.querySelectorAll(CONTROLS)]
    .filter(
      (e) =>
        !(
          e.tagName === 'INPUT' &&
          e.getAttribute('type') === 'checkbox' &&
          e.hasAttribute('disabled') &&
          e.getAttributeNames().every((a) => ['type', 'checked', 'disabled'].includes(a))
        )
    )
    .map((e) => e.outerHTML);
}

/** The hostile text was rendered below `root` (in its Markdown blocks, or `root` itself when it
 *  holds none), and kept no class but a code block's language, no id, no style and no form
 *  control but a task list's checkbox. */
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
  expect(scopes.flatMap(formControls)).toEqual([]);
}

/** A roadmap-like document of about `bytes` characters: the one the window's tests and the
 *  rendering bench use as well. */
export { roadmap } from '../../../../tests/e2e/roadmap_doc.mjs';
