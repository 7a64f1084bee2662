// The one configured Markdown renderer. Everything it produces passes the sanitiser before it
// reaches the page: documents hold file content the user did not necessarily write.
import { Marked } from 'marked';
import DOMPurify from 'dompurify';
import { escapeHtml } from './html';

const marked = new Marked({
  gfm: true,
  breaks: true,
  renderer: {
    code({ text, lang }) {
      const cls = lang ? ` class="language-${escapeHtml(lang)}"` : '';
      return `<pre><code${cls}>${escapeHtml(text)}</code></pre>\n`;
    },
    codespan({ text }) {
      return `<code>${escapeHtml(text)}</code>`;
    }
  }
});

// Data attributes could mark a link exempt from the click handling, and target/download would
// hand it to the web view; style sheets and style attributes let a cloned repository restyle or
// cover the whole window. None of them belongs in rendered content.
const PURIFY = {
  ALLOW_DATA_ATTR: false,
  FORBID_TAGS: ['style', 'link'],
  FORBID_ATTR: ['target', 'download', 'style']
};

export function sanitize(html: string): string {
  return DOMPurify.sanitize(html, PURIFY) as string;
}

export function renderMarkdown(text: string): string {
  return sanitize(marked.parse(text, { async: false }) as string);
}

export function renderInline(text: string): string {
  return sanitize(marked.parseInline(text, { async: false }) as string);
}
