import { describe, expect, it } from 'vitest';
import { renderInline, renderMarkdown } from './markdown';

describe('Markdown rendering', () => {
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
