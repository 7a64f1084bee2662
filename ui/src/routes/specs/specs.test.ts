import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { deferred, installFakeBridge, projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';
import { expectInert, hostileMarkdown } from '$lib/testing/markdown-fixtures';

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { announcer } from '$lib/live.svelte';

let fake: FakeBridge;
let app: AppState;
const spec = (id: string, modified: number | null = Math.floor(Date.now() / 1000) - 7200, requirements = 3) => ({
  id,
  path: `/p/openspec/specs/${id}`,
  name: id,
  modified,
  requirements
});
const trace = (code: string[], tests: string[] = []) => ({ source: 'chg', updated: '2026-01-02', code, tests });
const hit = (id: string, line: number, text = 'a line') => ({
  file_path: `/p/openspec/specs/${id}/spec.md`,
  file_name: 'spec.md',
  category: 'spec',
  line_number: line,
  line_content: text
});

// A row's head, a click anywhere on which opens it; its toggle is the name, a button.
const row = (c: HTMLElement, id: string) => c.querySelector<HTMLElement>(`[data-spec="${id}"] .spec-row`)!;
const toggle = (c: HTMLElement, id: string) => c.querySelector<HTMLElement>(`[data-spec="${id}"] [data-toggle]`)!;
const body = (c: HTMLElement) => c.querySelector<HTMLElement>('[data-expanded]');

beforeEach(() => {
  fake = installFakeBridge();
  app = new AppState(fake.bridge);
  app.project.currentProject = projectInfo('/p');
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VELTRIX__;
});

describe('Specs page states', () => {
  it.each([
    ['no-project', () => (app.project.currentProject = null), 'Open a project to get started.'],
    [
      'no-openspec',
      () => (app.project.currentProject = projectInfo('/p', { has_openspec: false })),
      "This project doesn't have an openspec/ directory."
    ],
    ['no-specs', () => {}, 'No specs found.']
  ])('%s', (kind, arrange, text) => {
    arrange();
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector(`[data-empty=${kind}]`)?.textContent).toContain(text);
    expect(container.querySelector('[data-search]')).toBeNull();
    expect(container.querySelector('[data-count]')).toBeNull();
  });

  it('offers Initialize OpenSpec without openspec/', async () => {
    app.project.currentProject = projectInfo('/p', { has_openspec: false });
    render(Page, { context: appContext(app) });
    await fireEvent.click(screen.getByText('Initialize OpenSpec'));
    expect(app.project.showInitModal).toBe(true);
  });

  it('lists the specs with their count and age; an unknown age says so', () => {
    app.project.specs = [spec('auth'), spec('notes', null)];
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector('[data-count]')?.textContent).toBe('2');
    expect(row(container, 'auth').textContent).toContain('Modified: 2 hours ago');
    expect(row(container, 'notes').textContent).toContain('Modified: Unknown');
    expect(container.querySelector('.pagination')).toBeNull();
  });

  it.each([
    ['en', [12, 1, 0], ['12 requirements', '1 requirement', '0 requirements']],
    ['zh-TW', [12, 1, 0], ['12 項需求', '1 項需求', '0 項需求']]
  ])('each row tells its requirement count (%s)', (lang, counts, texts) => {
    app.locale.set(lang);
    app.project.specs = counts.map((n, i) => spec(`s${i}`, null, n));
    const { container } = render(Page, { context: appContext(app) });
    const shown = counts.map((_, i) =>
      container.querySelector(`[data-spec="s${i}"] [data-requirements]`)?.textContent?.trim()
    );
    expect(shown).toEqual(texts);
  });
});

describe('Expanding a spec', () => {
  it('reads spec.md and the traces at once, renders both, and collapses on a second click', async () => {
    app.project.specs = [spec('auth')];
    const read = deferred<string>();
    fake.handlers.read_file = () => read.promise;
    fake.handlers.get_spec_traces = () => [
      { requirement: 'A', traces: [trace(['src/auth/login.ts', 'src/auth/session.ts'], ['tests/auth.test.ts'])] },
      { requirement: 'B', traces: [trace(['src/auth/login.ts'])] }
    ];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'auth'));
    expect(body(container)?.textContent).toContain('Loading...');
    read.resolve('# Auth\n\nUsers **sign in**.');
    await vi.waitFor(() => expect(body(container)?.querySelector('.prose strong')?.textContent).toBe('sign in'));
    expect(fake.calls).toEqual([
      { name: 'read_file', args: { filePath: '/p/openspec/specs/auth/spec.md' } },
      { name: 'get_spec_traces', args: { specPath: '/p/openspec/specs/auth' } }
    ]);
    expect(toggle(container, 'auth').getAttribute('aria-expanded')).toBe('true');

    // Two distinct code files and one test file; the trees start hidden.
    const panel = container.querySelector('[data-linked-files]')!;
    expect(panel.querySelector('[data-linked-count]')?.textContent?.trim()).toBe('Linked Files (3)');
    expect(panel.querySelector('[data-tree]')).toBeNull();
    await fireEvent.click(panel.querySelector('[data-action=toggle-linked]')!);
    expect(panel.querySelector('[data-action=toggle-linked]')?.textContent?.trim()).toBe('Hide');
    const drawn = [...panel.querySelectorAll('[data-tree=code] li')].map((li) => [
      li.getAttribute('data-file'),
      li.textContent?.trim(),
      (li as HTMLElement).style.paddingLeft
    ]);
    expect(drawn).toEqual([
      ['folder', 'src', '0px'],
      ['folder', 'auth', '16px'],
      ['file', 'login.ts', '32px'],
      ['file', 'session.ts', '32px']
    ]);
    expect([...panel.querySelectorAll('[data-tree=tests] li')].map((li) => li.textContent?.trim())).toEqual([
      'tests',
      'auth.test.ts'
    ]);

    // The toggle's own click (Enter or Space on it) closes it again, once.
    await fireEvent.click(toggle(container, 'auth'));
    expect(body(container)).toBeNull();
    expect(toggle(container, 'auth').getAttribute('aria-expanded')).toBe('false');
    expect(toggle(container, 'auth').tagName).toBe('BUTTON');
    expect(toggle(container, 'auth').textContent).toBe('auth');
  });

  it.each([
    [
      'the file cannot be read',
      () => {
        throw 'No such file or directory (os error 2)';
      },
      () => [{ requirement: 'A', traces: [trace(['a.ts'])] }],
      true
    ],
    [
      'the traces cannot be read',
      () => '# Spec',
      () => {
        throw 'boom';
      },
      true
    ],
    ['the file is empty', () => '', () => [], true],
    ['there are no trace blocks', () => '# Spec text', () => [{ requirement: 'A', traces: [] }], false]
  ])('when %s', async (_, read, traces, noContent) => {
    app.project.specs = [spec('auth')];
    fake.handlers.read_file = read;
    fake.handlers.get_spec_traces = traces;
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'auth'));
    await vi.waitFor(() => expect(body(container)?.textContent).not.toContain('Loading...'));
    expect(!!body(container)?.querySelector('[data-no-content]')).toBe(noContent);
    if (!noContent) expect(body(container)?.textContent).toContain('Spec text');
    expect(container.querySelector('[data-linked-files]')).toBeNull();
  });

  it('renders a spec without the classes and ids that would cover the window', async () => {
    app.project.specs = [spec('auth')];
    fake.handlers.read_file = () => hostileMarkdown;
    fake.handlers.get_spec_traces = () => [];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'auth'));
    await vi.waitFor(() => expect(body(container)?.querySelector('.prose')).not.toBeNull());
    expectInert(body(container)!);
  });

  it('shows only the spec expanded last, whichever read answers last', async () => {
    app.project.specs = [spec('a'), spec('b')];
    const reads: Record<string, ReturnType<typeof deferred<string>>> = { a: deferred<string>(), b: deferred<string>() };
    fake.handlers.read_file = (args) => reads[String(args.filePath).split('/').at(-2)!].promise;
    fake.handlers.get_spec_traces = (args) => [
      { requirement: 'R', traces: [trace([`${String(args.specPath).split('/').pop()}.ts`])] }
    ];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await fireEvent.click(row(container, 'b'));
    reads.b.resolve('text of b');
    await vi.waitFor(() => expect(body(container)?.textContent).toContain('text of b'));
    reads.a.resolve('text of a');
    await new Promise((r) => setTimeout(r, 20));
    expect(container.querySelector('[data-spec=a] [data-expanded]')).toBeNull();
    expect(body(container)?.textContent).toContain('text of b');
    expect(body(container)?.textContent).not.toContain('text of a');
    await fireEvent.click(body(container)!.querySelector('[data-action=toggle-linked]')!);
    expect(body(container)?.querySelector('[data-tree=code]')?.textContent?.trim()).toBe('b.ts');
  });

  it('drops answers that arrive after the spec was collapsed, even when it is expanded again', async () => {
    app.project.specs = [spec('a')];
    const reads = [deferred<string>(), deferred<string>()];
    let n = 0;
    fake.handlers.read_file = () => reads[n++].promise;
    fake.handlers.get_spec_traces = () => [];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    await fireEvent.click(row(container, 'a'));
    expect(body(container)).toBeNull();
    await fireEvent.click(row(container, 'a'));
    reads[0].resolve('stale');
    await new Promise((r) => setTimeout(r, 20));
    expect(body(container)?.textContent).toContain('Loading...');
    reads[1].resolve('fresh');
    await vi.waitFor(() => expect(body(container)?.textContent).toContain('fresh'));
  });
});

describe('An expanded spec and the disk', () => {
  it('reads the spec again on every replacement of the lists, the newest read winning', async () => {
    app.project.specs = [spec('a')];
    const reads = [deferred<string>(), deferred<string>(), deferred<string>()];
    let n = 0;
    fake.handlers.read_file = () => reads[n++].promise;
    fake.handlers.get_spec_traces = () => [];
    const { container } = render(Page, { context: appContext(app) });
    await fireEvent.click(row(container, 'a'));
    reads[0].resolve('as opened');
    await vi.waitFor(() => expect(body(container)?.textContent).toContain('as opened'));
    // Edited outside the app: the watcher's refresh replaces the list, twice in a row here.
    app.project.specs = [spec('a')];
    await tick();
    app.project.listsRead++;
    await tick();
    expect(n).toBe(3);
    reads[2].resolve('edited twice');
    await vi.waitFor(() => expect(body(container)?.textContent).toContain('edited twice'));
    reads[1].resolve('edited once');
    await new Promise((r) => setTimeout(r, 20));
    expect(body(container)?.textContent).toContain('edited twice');
    expect(body(container)?.textContent).not.toContain('edited once');
  });
});

describe('Search and pages', () => {
  it('filters by name at once, asks the index after a pause, and lists hit lines', async () => {
    app.project.specs = [spec('auth'), spec('notes'), spec('search')];
    fake.handlers.search_content = () => [
      hit('notes', 3, 'tags <mark>are</mark> <b>x</b>'),
      hit('notes', 5),
      hit('notes', 8),
      hit('notes', 9),
      hit('search-x', 1)
    ];
    app.project.searchDbStatus = 'initializing';
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelector('[data-index-status]')?.textContent).toBe('Building search index...');
    // Drawn over the text field, so in the field's colours (the style sheet's on-field rule).
    expect(container.querySelector('[data-index-status]')?.classList.contains('on-field')).toBe(true);
    const input = container.querySelector<HTMLInputElement>('[data-search]')!;
    expect(input.placeholder).toBe('Search specs...');
    await fireEvent.input(input, { target: { value: 'AUT' } });
    expect([...container.querySelectorAll('[data-spec]')].map((e) => e.getAttribute('data-spec'))).toEqual(['auth']);
    expect(fake.calls).toEqual([]);
    await vi.waitFor(() => expect(fake.names()).toEqual(['search_content']));
    expect(fake.calls[0].args).toEqual({ projectPath: '/p', query: 'AUT', scope: 'spec' });
    // The hits of notes keep it listed; a folder that only shares the prefix does not count.
    await vi.waitFor(() => expect(container.querySelectorAll('[data-spec]').length).toBe(2));
    const lines = container.querySelectorAll('[data-spec=notes] [data-hit]');
    expect(lines.length).toBe(3);
    expect(lines[0].textContent).toBe('spec.md:3 tags are <b>x</b>');
    expect(lines[0].querySelector('mark')?.textContent).toBe('are');
    expect(container.querySelector('[data-spec=notes] [data-more-hits]')?.textContent).toBe('...and 1 more matches');
    expect(container.querySelector('[data-spec=search] [data-hit]')).toBeNull();

    await fireEvent.click(container.querySelector('[data-action=clear-search]')!);
    expect(container.querySelectorAll('[data-spec]').length).toBe(3);
    expect(container.querySelector('[data-hit]')).toBeNull();
  });

  it('reads out how many rows a search leaves once the search has answered, and not for blanks', async () => {
    app.project.specs = [spec('auth'), spec('notes'), spec('search')];
    const answer = deferred<unknown[]>();
    fake.handlers.search_content = () => answer.promise;
    const { container } = render(Page, { context: appContext(app) });
    const input = container.querySelector<HTMLInputElement>('[data-search]')!;
    const said = () => announcer.polite.map((a) => a.text);
    const before = said();
    await fireEvent.input(input, { target: { value: '   ' } });
    await new Promise((r) => setTimeout(r, 600));
    expect(said()).toEqual(before);
    await fireEvent.input(input, { target: { value: 'auth' } });
    await vi.waitFor(() => expect(app.project.isSearching).toBe(true));
    // Nothing while the index has not answered.
    await new Promise((r) => setTimeout(r, 600));
    expect(said()).toEqual(before);
    answer.resolve([hit('notes', 3)]);
    await vi.waitFor(() => expect(said()).toEqual(['2 results']), { timeout: 2000 });
    app.locale.set('zh-TW');
    onTestFinished(() => app.locale.set('en'));
    await fireEvent.input(input, { target: { value: 'aut' } });
    await vi.waitFor(() => expect(said()).toEqual(['2 個結果']), { timeout: 2000 });
  });

  it('a query of blanks starts no search; no match shows the no-results text', async () => {
    app.project.specs = [spec('auth'), spec('notes')];
    // Hits of an earlier search stay in the project state; blanks must not show them.
    app.project.searchResults = [hit('auth', 2)];
    fake.handlers.search_content = () => [];
    const { container } = render(Page, { context: appContext(app) });
    const input = container.querySelector<HTMLInputElement>('[data-search]')!;
    await fireEvent.input(input, { target: { value: '   ' } });
    expect([...container.querySelectorAll('[data-spec]')].map((e) => e.getAttribute('data-spec'))).toEqual([
      'auth',
      'notes'
    ]);
    expect(container.querySelector('[data-hit]')).toBeNull();
    expect(container.querySelector('[data-action=clear-search]')).toBeNull();
    await new Promise((r) => setTimeout(r, 400));
    expect(fake.calls).toEqual([]);
    app.project.searchResults = [];
    await fireEvent.input(input, { target: { value: 'zzz' } });
    expect(container.querySelector('[data-empty=no-results]')?.textContent).toContain('No matching results found');
    await vi.waitFor(() => expect(fake.names()).toEqual(['search_content']));
  });

  it('pages 31 specs by 30; changing the page collapses the expanded spec', async () => {
    app.project.specs = Array.from({ length: 31 }, (_, i) => spec(`s${String(i).padStart(2, '0')}`));
    fake.handlers.read_file = () => 'text';
    fake.handlers.get_spec_traces = () => [];
    const { container } = render(Page, { context: appContext(app) });
    expect(container.querySelectorAll('[data-spec]').length).toBe(30);
    await fireEvent.click(row(container, 's00'));
    await vi.waitFor(() => expect(body(container)?.textContent).toContain('text'));
    await fireEvent.click(screen.getByText('2'));
    await tick();
    expect([...container.querySelectorAll('[data-spec]')].map((e) => e.getAttribute('data-spec'))).toEqual(['s30']);
    await fireEvent.click(screen.getByText('1'));
    expect(body(container)).toBeNull();
  });
});
