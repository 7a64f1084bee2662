import { describe, expect, it } from 'vitest';
import { escapeRegExp, highlightMatches } from './highlight';

const M = (s: string) => `<mark class="px-0.5 rounded">${s}</mark>`;

describe('highlightMatches', () => {
  it.each([
    ['plain <b> & "q" \'s\'', '  ', 'plain &lt;b&gt; &amp; &quot;q&quot; &#39;s&#39;'],
    ['Foo foo FOO', 'foo', `${M('Foo')} ${M('foo')} ${M('FOO')}`],
    ['a.b axb', 'a.b', `${M('a.b')} axb`],
    ['f(x) (x', '(x', `f${M('(x')}) ${M('(x')}`],
    ['<script>alert(1)</script>', 'alert', `&lt;script&gt;${M('alert')}(1)&lt;/script&gt;`],
    ['see <mark>word</mark> here', '', 'see <mark>word</mark> here'],
    ['mark <mark>mark</mark>', 'mark', `${M('mark')} <mark>${M('mark')}</mark>`],
    ['a&b', '&', `a${M('&amp;')}b`],
    ['x\\y', '\\', `x${M('\\')}y`]
  ])('%s / %s', (line, query, want) => {
    expect(highlightMatches(line, query)).toBe(want);
  });

  it('escapes every regular-expression character', () => {
    const special = '.*+?^${}()|[]\\';
    expect(new RegExp(escapeRegExp(special)).test(`x${special}y`)).toBe(true);
    expect(new RegExp(`^${escapeRegExp('a.b')}$`).test('axb')).toBe(false);
  });
});
