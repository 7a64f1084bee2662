import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { goto } = vi.hoisted(() => ({ goto: vi.fn(async (_href: string) => {}) }));
vi.mock('$app/navigation', () => ({ goto }));

import { classifyLink, onDocumentClick } from './links';

describe('classifyLink', () => {
  it.each([
    ['mailto:a@b.c', 'mailto'],
    ['MAILTO:a@b.c', 'mailto'],
    ['tel:+123', 'tel'],
    ['http://x.org', 'external'],
    ['HTTPS://x.org/a', 'external'],
    ['  https://x.org', 'external'],
    ['ht\ttps://x.org', 'external'],
    ['/specs', 'internal'],
    ['//evil.example/x', 'other'],
    ['#section', 'other'],
    ['docs/a.md', 'other'],
    ['../a.md', 'other'],
    ['file:///etc/passwd', 'other'],
    ['FILE:///etc/passwd', 'other'],
    ['javascript:alert(1)', 'other'],
    ['', 'other']
  ])('%s -> %s', (href, kind) => {
    expect(classifyLink(href)).toBe(kind);
  });
});

describe('link clicks', () => {
  const invoke = vi.fn(async () => null);
  beforeEach(() => {
    window.__VELTRIX__ = { invoke, listen: vi.fn() };
    document.body.addEventListener('click', onDocumentClick);
  });
  afterEach(() => {
    document.body.removeEventListener('click', onDocumentClick);
    document.body.innerHTML = '';
    delete window.__VELTRIX__;
    invoke.mockClear();
    goto.mockClear();
  });

  // Clicks a link and reports whether the web view would have followed it itself.
  function click(html: string): boolean {
    document.body.innerHTML = html;
    const a = document.querySelector('a')!;
    const target = a.querySelector('span') ?? a;
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
    return !ev.defaultPrevented;
  }

  it.each([
    ['<a href="https://x.org/a"><span>x</span></a>', false, 'https://x.org/a', null],
    ['<a href="mailto:me@x.org">x</a>', false, 'mailto:me@x.org', null],
    ['<a href="/specs">x</a>', false, null, '/specs'],
    ['<a href="https://x.org" target="_blank">x</a>', true, null, null],
    ['<a href="https://x.org" download>x</a>', true, null, null],
    ['<a href="https://x.org" data-native>x</a>', true, null, null],
    ['<a href="#top">x</a>', true, null, null],
    ['<a>no href</a>', true, null, null],
    ['<div data-markdown><a href="docs/a.md">x</a></div>', false, null, null],
    ['<div data-markdown><a href="/docs/guide.md">x</a></div>', false, null, null],
    ['<div data-markdown><a href="/specs">x</a></div>', false, null, null],
    ['<div data-markdown><a href="file:///etc/passwd">x</a></div>', false, null, null],
    ['<div data-markdown><a href="https://x.org" data-native>x</a></div>', false, 'https://x.org', null]
  ])('%s', async (html, followed, opened, routed) => {
    expect(click(html)).toBe(followed);
    await Promise.resolve();
    if (opened) expect(invoke).toHaveBeenCalledWith('open_url', { url: opened });
    else expect(invoke).not.toHaveBeenCalled();
    if (routed) expect(goto).toHaveBeenCalledWith(routed);
    else expect(goto).not.toHaveBeenCalled();
  });

  it('writes a failed opener call to the console', async () => {
    invoke.mockRejectedValueOnce('no opener');
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    click('<a href="https://x.org">x</a>');
    await vi.waitFor(() => expect(err).toHaveBeenCalledWith('Failed to open URL:', 'no opener'));
    err.mockRestore();
  });
});
