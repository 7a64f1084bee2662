import { describe, expect, it, vi } from 'vitest';
import DOMPurify from 'dompurify';
import { Lexer } from 'marked';
import {
  MARKED_OPTIONS,
  MAX_BLOCK_CHARS,
  MAX_LINE_NESTING,
  OTHER_RULES_ON_THE_REST,
  PLAIN_RUNS,
  type RenderedSlice,
  blockPieces,
  renderDocument,
  renderInline,
  renderMarkdown,
  sanitize,
  splitBlocks
} from './markdown';
import { hostileMarkdown, expectInert, formControls, roadmap } from './testing/markdown-fixtures';

/** A document rendered in slices, each slice's HTML sanitised. */
const documentHtml = async (text: string) => (await renderDocument(text))!.map((s) => s.html()).join('');

describe('Markdown rendering', () => {
  it('reads a heading on the first line of a text that starts with a byte-order mark', async () => {
    const text = '\uFEFF# Why\r\n\r\n- a\r\n';
    for (const html of [renderMarkdown(text), await documentHtml(text + 'para\n\n'.repeat(5000))]) {
      expect(html).toMatch(/^<h1[^>]*>Why<\/h1>/);
      expect(html).not.toContain('\uFEFF');
    }
  });

  // Not left to the renderer's stack: how deep it gets before it overflows depends on the
  // engine's state, and what it makes of a text it does take the page lays out for seconds.
  it.each([
    ['quotes', (n: number) => 'intro\r\n\r\n' + '>'.repeat(n) + ' deep\r\n', 'blockquote'],
    ['list items on one line', (n: number) => '- '.repeat(n) + 'x', 'li']
  ])('refuses %s nested past the limit, and renders them up to it', (_name, nested, tag) => {
    expect(() => renderMarkdown(nested(MAX_LINE_NESTING + 1))).toThrow(RangeError);
    const doc = new DOMParser().parseFromString(renderMarkdown(nested(MAX_LINE_NESTING)), 'text/html');
    expect(doc.querySelectorAll(tag)).toHaveLength(MAX_LINE_NESTING);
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
      expect(await documentHtml(t)).toBe(renderMarkdown(t));
    }
  });

  it('cuts a long document into many pieces and gives the page its turn between them', { timeout: 60000 }, async () => {
    const text = roadmap(108 * 1024);
    const pieces = splitBlocks(text);
    expect(pieces.length).toBeGreaterThan(100);
    expect(pieces.join('')).toBe(text);
    let turns = 0;
    const handed: [number, RenderedSlice][] = [];
    // No time for a slice: the page gets its turn after each one (of about 4 KB).
    const slices = await renderDocument(
      text,
      () => false,
      async () => void turns++,
      0,
      (slice) => handed.push([turns, slice])
    );
    const html = slices!.map((s) => s.html()).join('');
    expect(html).toBe(renderMarkdown(text));
    expect(turns).toBeGreaterThanOrEqual(24);
    // Each slice handed on as it is ready, with the length of its text; together the whole.
    expect(handed.map(([turn]) => turn)).toEqual(handed.map((_, i) => i));
    expect(handed.map(([, s]) => s.chars).reduce((a, b) => a + b)).toBe(text.length);
    expect(Math.max(...handed.map(([, s]) => s.chars))).toBeLessThanOrEqual(4 * 1024);
    expect(handed.map(([, s]) => s)).toEqual(slices);
    // The pieces come one by one: the first before what follows it is even read.
    const lazily = blockPieces('# Head\n\n' + 'x'.repeat(MAX_BLOCK_CHARS + 1) + '\n');
    expect(lazily.next().value).toBe('# Head\n\n');
    expect(() => lazily.next()).toThrow(RangeError);
  });

  it('sanitises a slice when its HTML is first asked for, and shows its text where the sanitiser fails', async () => {
    const text = '# Head\n\n<b onclick="x()">bold</b> & more\n';
    const whole = renderMarkdown(text);
    const sanitiser = vi.spyOn(DOMPurify, 'sanitize');
    try {
      // Rendered, not sanitised yet.
      const [slice] = (await renderDocument(text))!;
      expect(sanitiser).not.toHaveBeenCalled();
      expect(slice.html()).toBe(whole);
      expect(slice.html()).toBe(whole);
      expect(sanitiser).toHaveBeenCalledTimes(1);
      const [failing] = (await renderDocument(text))!;
      sanitiser.mockImplementation(() => {
        throw new Error('cannot');
      });
      expect(failing.html()).toBe('<pre># Head\n\n&lt;b onclick=&quot;x()&quot;&gt;bold&lt;/b&gt; &amp; more\n</pre>');
    } finally {
      sanitiser.mockRestore();
    }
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

// The library itself, in a copy of its own whose rules this module did not touch.
const PRISTINE = '../../node_modules/marked/lib/marked.esm.js?pristine';
const pristine = (await import(/* @vite-ignore */ PRISTINE)) as typeof import('marked');
const library = new pristine.Marked(MARKED_OPTIONS);
const byLibrary = (text: string) => sanitize(library.parse(text.replace(/^\uFEFF/, ''), { async: false }) as string);

// Texts for the rules that match differently here: setext headings (and what may look like
// their underline), links with long labels and targets, reference links, and links next to
// emphasis, among the blocks that surround them.
const RULE_TEXTS = [
  'Title\n===',
  'Title\n=====   \n\nafter',
  'A long title over\nseveral lines of text\n---\n\nafter',
  'Foo\n\n---\n\nbar\n--\nbaz\n= =\n',
  'Para\n   ===\n    ---\n\nx\n\t---\n',
  '- item\n---\n\n- item\n  ---\n\n1. one\n===\n',
  '> quote\n---\n\n> quote\n> ===\n',
  '```\ncode\n```\n---\n\n    indented\n---\n',
  '| a | b |\n|---|---|\n| 1 | 2 |\n---\n',
  '<div>\nhtml\n</div>\n---\n\n<!-- c -->\n===\n',
  '[def]: https://x.org\nTitle\n===\n\n[def2]: /y "t"\n---\n',
  'line\u2028more\n---\n\nline\rmore\n---\n',
  '# ATX\nnot setext\n***\n___\n',
  'See [the guide](https://example.org/guide/1/a/very/long/path/that/goes/on?q=1&r=2#frag) now.',
  '[a label with **bold**, `code`, \\] and [nested [brackets]]](https://x.org/a(b(c)d)e "title") x',
  "[angle](<https://x.org/with spaces/and>) [empty]() [paren](/a(b) [esc](/a\\)b) [t](/u 't')",
  '[unclosed](https://x.org/never closed\n\nnext [x](y',
  '![image of a thing](https://x.org/img.png "an image") and [![nested](a.png)](b)',
  '[ref][Some Label] and [Some Label] and [other][] and [missing][nope]\n\n[some label]: https://x.org/ref\n[other]: /o',
  '*emphasis [with a link](https://x.org/emphasis/path) inside* and **strong [x](y)** _u [z](w)_',
  '*[a](b)* ~~[struck link](https://x.org/s)~~ `[code](not a link)` <span>[in](html)</span>',
  'text with a url https://example.org/a_b_c and www.example.org and mail a@b.org here',
  '[' + 'long label '.repeat(40) + '](' + '/long/target'.repeat(40) + ')',
  'Para with a line break  \nand a backslash\\\nbreak\n\nNew para\n',
  'x http://a.b xhttp://c.d (www.e.f) xwww.g.h ~www.i.j `http://k.l ~~ftp://m.n~~ _www.o.p_ 1https://q.r',
  'http://s.t\nwww.u.v and Ftp://w.x, HTTPS://y.z; mail a.b@c.de and <x@y.z> mailto:q@r.st xmpp:u@v.wx/r',
  // Thematic breaks of every mark and spacing, where they end a paragraph, a table, a quote or a
  // list item, and look-alikes that do not.
  'para\n- - -\npara\n* * *\npara\n_ _ _\npara\n-\t-\t-\t\nend',
  'para\n---x\npara\n** *x\n\n- -- -\n\n__ _\n\n* * * *\n\n-- \n',
  '| a | b |\n|---|---|\n| 1 | 2 |\n***\n| 3 | 4 |\n\n| c |\n|:-:|\n| x |\n_ _ _\n',
  '> quote\n- - -\n> quote\n***\n\n> quote\n>\t* * *\n',
  '- item\n  text\n  * * *\n- item\n***\n1. one\n   ---\n2. two\n    - - -\n\t___\n'
];

describe('the rules sped up for the web view match as the library does', () => {
  it.each(Object.keys(PLAIN_RUNS))('%s was rewritten', (name) => {
    const own = (Lexer.rules.inline.breaks as unknown as Record<string, RegExp>)[name].source;
    const theirs = (pristine.Lexer.rules.inline.breaks as unknown as Record<string, RegExp>)[name].source;
    for (const cls of PLAIN_RUNS[name]) expect(theirs).toContain(cls);
    expect(own).not.toBe(theirs);
  });

  it('anchors the helper patterns matched against the rest of the text, and only those', () => {
    type Other = Record<string, RegExp | ((...args: unknown[]) => RegExp)>;
    const otherOf = (L: typeof Lexer) =>
      (new L({ gfm: true }) as unknown as { tokenizer: { rules: { other: Other } } }).tokenizer.rules.other;
    const [own, theirs] = [otherOf(Lexer), otherOf(pristine.Lexer as unknown as typeof Lexer)];
    // A builder's pattern: for a dash list item, or for an indent of two.
    const pattern = (rule: Other[string], name: string) =>
      rule instanceof RegExp ? rule : rule(name === 'listItemRegex' ? '\\-' : 2);
    // Still the library's names: a renamed one would be matched unanchored again.
    for (const name of OTHER_RULES_ON_THE_REST) {
      expect(theirs[name], name).toBeDefined();
      expect(pattern(own[name], name).sticky, name).toBe(true);
      expect(pattern(own[name], name).source).toBe(pattern(theirs[name], name).source);
    }
    for (const name of ['blankLine', 'leadingSpaceTab', 'listIsTask', 'nextBulletRegex'])
      expect(pattern(own[name], name).sticky, name).toBe(false);
  });

  it(
    'writes out every repeated thematic-break group, and breaks match where the library matches',
    { timeout: 60000 },
    () => {
      type Table = Record<string, unknown>;
      const otherOf = (L: typeof Lexer) =>
        (new L({ gfm: true }) as unknown as { tokenizer: { rules: { other: Table } } }).tokenizer.rules.other;
      const [own, theirs] = [otherOf(Lexer), otherOf(pristine.Lexer as unknown as typeof Lexer)];
      const repeated = /\)\{3,\}/;
      const rulePairs: [string, RegExp, RegExp][] = [];
      for (const [tableName, table] of Object.entries(pristine.Lexer.rules.block as unknown as Record<string, Table>))
        for (const [name, rule] of Object.entries(table))
          if (rule instanceof RegExp && repeated.test(rule.source))
            rulePairs.push([
              `${tableName}.${name}`,
              (Lexer.rules.block as unknown as Record<string, Table>)[tableName][name] as RegExp,
              rule
            ]);
      for (const indent of [1, 2, 3, 4, 8])
        rulePairs.push([
          `hrRegex(${indent})`,
          (own.hrRegex as (i: number) => RegExp)(indent),
          (theirs.hrRegex as (i: number) => RegExp)(indent)
        ]);
      // The library's break rule, what ends a paragraph, a table and a quote, in each of its sets.
      expect(rulePairs.map(([name]) => name)).toEqual(
        expect.arrayContaining(['gfm.hr', 'gfm.paragraph', 'gfm.table', 'gfm.blockquote'])
      );
      for (const [name, mine] of rulePairs) expect(mine.source, name).not.toMatch(repeated);
      // Lines made of marks, spaces and what may follow them, each tried by both.
      let seed = 5;
      const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const bits = ['-', '-', '_', '*', '*', ' ', '  ', '\t', '\n', 'x', '---', '* *', '> ', '| '];
      for (let i = 0; i < 4000; i++) {
        const text = Array.from(
          { length: 1 + Math.floor(next() * 9) },
          () => bits[Math.floor(next() * bits.length)]
        ).join('');
        for (const [name, mine, library] of rulePairs) {
          const [a, b] = [mine.exec(text), library.exec(text)];
          expect(a && [...a], `${name} ${JSON.stringify(text)}`).toEqual(b && [...b]);
        }
      }
    }
  );

  it('the text rule has no look-behinds left, and ends each run where the library ends it', () => {
    const tables = ['gfm', 'breaks'] as const;
    const own = (t: (typeof tables)[number]) => (Lexer.rules.inline[t] as unknown as { text: RegExp }).text;
    const theirs = (t: (typeof tables)[number]) => (pristine.Lexer.rules.inline[t] as unknown as { text: RegExp }).text;
    for (const t of tables) {
      expect(theirs(t).source).toContain('(?<');
      expect(own(t).source).not.toContain('(?<');
    }
    // Texts made of what the rule's conditions look at, each tried from its start.
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const bits = [
      'http://',
      'HtTpS://',
      'ftp://',
      'www.',
      'mailto:',
      'xmpp:',
      '@',
      'a',
      'Z',
      '1',
      '.',
      '-',
      '_',
      '*',
      '~',
      '`'
    ];
    const more = ['(', ')', ' ', '  ', '\n', ':', '/', 'h', 'w', 'f', '\\', '<', '!', '[', '\u00a0', '\t', 'é', '+'];
    for (let i = 0; i < 20000; i++) {
      const text = Array.from({ length: 1 + Math.floor(next() * 10) }, () => {
        const from = next() < 0.5 ? bits : more;
        return from[Math.floor(next() * from.length)];
      }).join('');
      for (const t of tables) expect(own(t).exec(text)?.[0], JSON.stringify(text)).toBe(theirs(t).exec(text)?.[0]);
    }
  });

  it.each(RULE_TEXTS.map((t) => [t.slice(0, 40), t]))('%s', (_name, text) => {
    for (const t of [text, '\uFEFF' + text.replace(/\n/g, '\r\n'), `intro\n\n${text}\n\n${text}`]) {
      expect(renderMarkdown(t)).toBe(byLibrary(t));
    }
  });

  it('renders texts pieced together from those at random as the library does', { timeout: 60000 }, () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pieces = [...RULE_TEXTS, ...SPANNING, '', '\n', '---', '===', 'word', '[', '](', ')', '*', '`'];
    for (let i = 0; i < 300; i++) {
      const parts = Array.from(
        { length: 2 + Math.floor(next() * 6) },
        () => pieces[Math.floor(next() * pieces.length)]
      );
      const text = parts.join(['\n', '\n\n', ' ', ''][Math.floor(next() * 4)]);
      expect(renderMarkdown(text), text).toBe(byLibrary(text));
    }
    const text = roadmap(64 * 1024);
    expect(renderMarkdown(text)).toBe(byLibrary(text));
  });
});

// Fields and buttons in project text could pass for the window's own and send what is typed
// into them anywhere; the task list's checkboxes, drawn disabled, only show a state.
const CONTROL_TEXTS: [string, string][] = [
  [
    'a form with an action and fields',
    '<form action="https://x.org/collect" method="post">\n<label>User <input type="text" name="u"></label>\n' +
      '<input type="password"> <input type="submit" value="Sign in">\n</form>'
  ],
  ['a button', 'Press <button type="submit" formaction="https://x.org/b" onclick="x()">Pay now</button> here'],
  [
    'a select with options',
    '<select name="s"><optgroup label="g"><option value="1" selected>one</option></optgroup></select>'
  ],
  ['a textarea holding markup', '<textarea><img src=x onerror=alert(1)></textarea>\n\nafter'],
  ['raw enabled checkboxes', '<input type="checkbox"> <input type="CHECKBOX" checked> <input type=" checkbox">'],
  [
    'image, submit, hidden and disabled text inputs',
    '<input type="image" src="go.png"> <input type="submit"> <input type="hidden" value="t"> <input disabled>'
  ],
  ['an input with its list', '<input list="l"><datalist><option value="a"></option></datalist>'],
  [
    'fields in a table',
    '| a | b |\n|---|---|\n| <input type="text"> | <button>b</button> <select><option>x</option></select> |'
  ],
  ['fields in a list', '- item <input type="text">\n  - <textarea>t</textarea>\n  - [ ] task <input type="checkbox">'],
  [
    'fields in SVG and MathML',
    '<svg><input type="text"></svg> <math><mi><input type="text"><button>b</button></mi></math>'
  ],
  [
    'a form in a quote and details',
    '> <form><input></form>\n\n<details><summary>More</summary><form><button>b</button></form></details>'
  ]
];

describe('project text brings no form controls into the window', () => {
  const paths: [string, (text: string) => string | Promise<string>][] = [
    ['whole', renderMarkdown],
    ['in slices', documentHtml],
    ['inline', renderInline]
  ];

  it.each(CONTROL_TEXTS)('drops %s', async (_name, text) => {
    for (const [path, render] of paths) {
      const doc = new DOMParser().parseFromString(await render(text), 'text/html');
      expect(formControls(doc.body), path).toEqual([]);
      expect(doc.querySelector('input:not([disabled]), img'), path).toBeNull();
    }
  });

  it('keeps the text of a button and of a textarea as text', () => {
    const doc = new DOMParser().parseFromString(
      renderMarkdown(CONTROL_TEXTS[1][1] + '\n\n<textarea>typed</textarea>'),
      'text/html'
    );
    expect(doc.body.textContent).toContain('Press Pay now here');
    expect(doc.body.textContent).toContain('typed');
  });

  it.each([
    ['a tight list', '- [ ] a\n- [x] b'],
    ['a loose list', '- [ ] a\n\n- [x] b\n'],
    ['a nested list in a quote', '> - top\n>   - [x] b\n>   - [ ] a']
  ])('keeps the task checkboxes of %s as the library draws them', async (_name, text) => {
    const drawn = library.parse(text, { async: false }) as string;
    for (const html of [renderMarkdown(text), await documentHtml(text)]) {
      expect(html).toBe(drawn);
      const boxes = [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('input')];
      const state = boxes.map((b) => [b.parentElement!.textContent!.trim()[0], b.type, b.disabled, b.checked]);
      expect(state.sort()).toEqual([
        ['a', 'checkbox', true, false],
        ['b', 'checkbox', true, true]
      ]);
    }
  });

  it('keeps a checkbox written disabled only as a disabled checkbox, whatever its attributes said', () => {
    const text =
      '<input type="checkbox" disabled="javascript:alert(1)" checked value="v" form="f" onclick="x()" autofocus> ' +
      '<input type="Checkbox" disabled="-->">';
    for (const html of [renderMarkdown(text), renderInline(text)]) {
      const inputs = [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('input')];
      const attrs = inputs.map((i) =>
        i
          .getAttributeNames()
          .sort()
          .map((a) => `${a}=${i.getAttribute(a)}`)
      );
      expect(attrs).toEqual([
        ['checked=', 'disabled=', 'type=checkbox'],
        ['disabled=', 'type=checkbox']
      ]);
    }
  });
});
