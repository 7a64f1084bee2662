import { describe, expect, it } from 'vitest';
import { MAX_BLOCK_CHARS, renderDocument, renderInline, renderMarkdown, splitBlocks } from './markdown';
import { hostileMarkdown, expectInert, roadmap } from './testing/markdown-fixtures';

describe('Markdown rendering', () => {
  it('reads a heading on the first line of a text that starts with a byte-order mark', async () => {
    const text = '\uFEFF# Why\r\n\r\n- a\r\n';
    for (const html of [renderMarkdown(text), await renderDocument(text + 'para\n\n'.repeat(5000))]) {
      expect(html).toMatch(/^<h1[^>]*>Why<\/h1>/);
      expect(html).not.toContain('\uFEFF');
    }
  });

  it('renders GFM with kept line breaks and code as text', () => {
    expect(renderMarkdown('a\nb')).toBe('<p>a<br>b</p>\n');
    expect(renderMarkdown('```js\nif (a < b && c > d) {}\n```')).toBe(
      '<pre><code class="language-js">if (a &lt; b &amp;&amp; c &gt; d) {}</code></pre>\n'
    );
    expect(renderInline('use `a<b>` now')).toBe('use <code>a&lt;b&gt;</code> now');
    expect(renderMarkdown('| a |\n|---|\n| 1 |')).toContain('<td>1</td>');
    expect(renderMarkdown('- [x] done')).toContain('type="checkbox"');
  });

  it('removes script, handlers, script URLs, data attributes, target and download', () => {
    const out = renderMarkdown(
      '<img src="x.png" onerror="alert(1)"> <script>alert(2)</script> <iframe src="https://x.org"></iframe>\n\n' +
        '[bad](javascript:alert(3)) <a href="https://x.org" target="_blank" download data-native="1">ok</a>'
    );
    const doc = new DOMParser().parseFromString(out, 'text/html');
    expect(doc.querySelector('img')?.getAttribute('src')).toBe('x.png');
    expect(doc.querySelector('img')?.hasAttribute('onerror')).toBe(false);
    expect(doc.querySelector('script, iframe')).toBeNull();
    const links = [...doc.querySelectorAll('a')];
    expect(links[0].hasAttribute('href')).toBe(false);
    expect(links[1].getAttribute('href')).toBe('https://x.org');
    expect(links[1].getAttributeNames()).toEqual(['href']);
  });

  it('drops style sheets and style attributes, keeping the text they wrapped', () => {
    const out = renderMarkdown(
      '<style>body { display: none }</style>\n\n' +
        '<div style="position:fixed;inset:0;z-index:9999">cover</div>\n\n' +
        '<link rel="stylesheet" href="https://x.org/a.css">\n\n<p style="color:red">kept</p>'
    );
    const doc = new DOMParser().parseFromString(out, 'text/html');
    expect(doc.querySelector('style, link, [style]')).toBeNull();
    expect(doc.body.textContent).toContain('cover');
    expect(doc.body.textContent).toContain('kept');
    expect(doc.body.textContent).not.toContain('display: none');
  });
});

describe('project text cannot restyle the window', () => {
  it('keeps only the language class of code, and no ids', () => {
    const doc = new DOMParser().parseFromString(renderMarkdown(hostileMarkdown), 'text/html');
    expectInert(doc.body);
    expect(doc.body.textContent).toContain('Update now');
    expect([...doc.querySelectorAll('code[class]')].map((c) => c.className)).toEqual(['language-js', 'language-ts']);
  });

  it.each([
    ['<span class="fixed inset-0">x</span>', '<span>x</span>'],
    ['`a` <code class="z-1000 language-py hidden">b</code>', '<code>a</code> <code class="language-py">b</code>'],
    ['<b id="app" name="x">y</b>', '<b>y</b>']
  ])('inline %s', (text, html) => {
    expect(renderInline(text)).toBe(html);
  });
});

// Texts whose blocks reach over blank lines: a cut inside any of them would change the HTML.
const SPANNING = [
  '# Fences\n\n```md\n# not a heading\n\nstill code\n```\n\nafter',
  '~~~~\n~~~\n\nplain\n~~~~\n\nafter',
  '<!-- @trace\n\nsource: add-login\n\n-->\n\nafter',
  '<details>\n<summary>More</summary>\n\nInside **the** block.\n\n</details>\n\nafter',
  '- one\n\n- two\n\n  continued\n\n- three\n\nafter',
  '1. one\n\n2. two\n\nafter',
  '> quote\nlazy line\n\n> again\n\nafter',
  '    indented code\n\n    more code\n\nafter',
  'Use [the guide][g] here.\n\n## Later\n\n[g]: https://x.org/guide\n',
  '<pre>\n\nkept as is\n\n</pre>\n\nafter',
  '| a | b |\n|---|---|\n| 1 | 2 |\n\ntext\n===\n\nafter'
];

describe('documents rendered in pieces', () => {
  it.each(SPANNING.map((s) => [s.split('\n')[0], s]))('%s renders as the whole does', async (_name, text) => {
    const crlf = '\ufeff' + text.replace(/\n/g, '\r\n');
    for (const t of [text, crlf, (text + '\n\npara\n\n').repeat(40)]) {
      expect(await renderDocument(t)).toBe(renderMarkdown(t));
    }
  });

  it('cuts a long document into many pieces and gives the page its turn between them', { timeout: 60000 }, async () => {
    const text = roadmap(108 * 1024);
    const pieces = splitBlocks(text);
    expect(pieces.length).toBeGreaterThan(100);
    expect(pieces.join('')).toBe(text);
    let turns = 0;
    // No time for a slice: the page gets its turn after each one (of about 8 KB).
    const html = await renderDocument(
      text,
      () => false,
      async () => void turns++,
      0
    );
    expect(html).toBe(renderMarkdown(text));
    expect(turns).toBeGreaterThanOrEqual(12);
  });

  it('stops when cancelled', async () => {
    let cancel = false;
    const out = renderDocument(
      roadmap(64 * 1024),
      () => cancel,
      async () => void (cancel = true),
      0
    );
    expect(await out).toBeNull();
  });

  it.each([
    ['quotes 10,000 deep', '>'.repeat(10000) + ' deep'],
    ['a list nested 10,000 deep on one line', '- '.repeat(10000) + 'x'],
    ['one block longer than the limit', '- item of a long list\n'.repeat(MAX_BLOCK_CHARS / 20)],
    ['a text over the size limit', 'para\n\n'.repeat(1024 * 1024)]
  ])('rejects %s', async (_name, text) => {
    await expect(renderDocument(text)).rejects.toThrow(RangeError);
  });
});
