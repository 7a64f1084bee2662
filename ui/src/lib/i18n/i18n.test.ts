import { describe, expect, it } from 'vitest';
import { DICTIONARIES, SUPPORTED_LOCALES, fillParams, lookupKey, translator, type TextKey } from './index';

function flatten(node: unknown, prefix = ''): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [k, v] of Object.entries(node as Record<string, unknown>)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (v !== null && typeof v === 'object') for (const [kk, vv] of flatten(v, key)) out.set(kk, vv);
    else out.set(key, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionaries', () => {
  const en = flatten(DICTIONARIES.en);
  const zh = flatten(DICTIONARIES['zh-TW']);

  it('hold exactly the two supported languages with the same 300 keys in 26 namespaces', () => {
    expect(Object.keys(DICTIONARIES).sort()).toEqual([...SUPPORTED_LOCALES].sort());
    expect(en.size).toBe(300);
    expect([...en.keys()].filter((k) => !zh.has(k))).toEqual([]);
    expect([...zh.keys()].filter((k) => !en.has(k))).toEqual([]);
    expect(Object.keys(DICTIONARIES.en)).toHaveLength(26);
    expect(Object.keys(DICTIONARIES['zh-TW'])).toEqual(Object.keys(DICTIONARIES.en));
  });

  it('never put half-width colons, brackets or quotes against Chinese text', () => {
    const cjk = '[\\u3400-\\u9fff\\u3000-\\u303f\\uff00-\\uffef]';
    const halfWidth = new RegExp(`${cjk}[:()"]|[:()"]${cjk}`);
    const bad = [...zh].filter(([, v]) => typeof v === 'string' && halfWidth.test(v)).map(([k]) => k);
    expect(bad).toEqual([]);
  });

  it.each<[TextKey, Record<string, string | number> | undefined, string, string]>([
    ['archived.archivedAt', { date: '2025年1月5日' }, 'Archived: 2025年1月5日', '封存於 2025年1月5日'],
    ['archived.noResults', { query: 'abc' }, 'No results found for "abc"', '找不到符合「abc」的結果'],
    ['archive.newSpec', undefined, '(New)', '（新規格）'],
    ['app.colon', undefined, ': ', '：'],
    ['archive.added', { n: 3 }, '3 added', '3 項新增'],
    ['archive.modified', { n: 1 }, '1 modified', '1 項修改'],
    ['archive.removed', { n: 2 }, '2 removed', '2 項移除'],
    ['archive.renamed', { n: 4 }, '4 renamed', '4 項重新命名'],
    ['changes.tabTasks', undefined, 'Tasks', '任務'],
    ['changes.tabProposal', undefined, 'Proposal', '提案'],
    ['changes.tabDesign', undefined, 'Design', '設計'],
    ['changes.tabSpecs', undefined, 'Specs', '規格'],
    ['changes.proposalSaved', undefined, 'Proposal saved', '提案已儲存'],
    ['changes.designSaveFailed', undefined, 'Failed to save design', '設計儲存失敗'],
    ['stats.staleChanges', undefined, 'Stale', '久未更新'],
    [
      'tour.nav-overview.description',
      undefined,
      'View project status and statistics at a glance.',
      '一眼掌握專案狀態與統計資料。'
    ],
    ['changes.validatePassedWithWarnings', { n: 2 }, 'Validation passed with 2 warnings', '驗證通過，但有 2 個警告'],
    ['specs.requirements', { n: 12 }, '12 requirements', '12 項需求'],
    ['diff.unchangedLines', { n: 5 }, '5 unchanged lines', '5 行未變更'],
    [
      'archive.archiveAnyway',
      undefined,
      'Archive anyway: the text listed above is not applied',
      '仍要封存：上方列出的文字不會被套用'
    ],
    ['app.countOf', { shown: 1, total: 36 }, '1 of 36', '36 項中的 1 項'],
    ['theme.light', undefined, 'Light', '淺色'],
    ['settings.poweredBy', { name: 'Veltrix' }, 'Powered by Veltrix', '由 Veltrix 驅動'],
    [
      'tour.header-theme.description',
      undefined,
      'Switch between the light and the dark version of the theme. Settings has all 12 themes.',
      '在目前主題的淺色與深色版本之間切換。設定頁提供全部 12 種主題。'
    ],
    [
      'tour.header-open-project.description',
      undefined,
      'Click here to open a project folder.',
      '按一下這裡開啟專案資料夾。'
    ]
  ])('%s reads naturally in both languages', (key, params, english, chinese) => {
    expect(translator('en')(key, params)).toBe(english);
    expect(translator('zh-TW')(key, params)).toBe(chinese);
  });

  it('give every key a non-empty text with the same placeholders in both languages', () => {
    for (const [key, text] of en) {
      expect(typeof text, key).toBe('string');
      expect((text as string).length, key).toBeGreaterThan(0);
      expect(placeholders(zh.get(key) as string), key).toEqual(placeholders(text as string));
    }
  });

  it('use full-width question marks and quotes in Traditional Chinese', () => {
    for (const [key, text] of zh) {
      expect(text as string, key).not.toMatch(/[\u4e00-\u9fff][?"]|[?"][\u4e00-\u9fff]/);
    }
  });
});

describe('lookup', () => {
  const cases: [string, string, string][] = [
    ['en', 'nav.changes', 'In Progress'],
    ['zh-TW', 'nav.changes', '進行中'],
    ['en', 'tour.nav-specs.title', 'Specs'],
    ['en', 'nav', 'nav'],
    ['en', 'tour.nav-specs', 'tour.nav-specs'],
    ['en', 'nav.nothing', 'nav.nothing'],
    ['en', 'nav.changes.deeper', 'nav.changes.deeper'],
    ['en', 'toString', 'toString'],
    ['fr', 'nav.changes', 'In Progress'],
    ['zh-TW', 'theme.dark', '深色']
  ];
  it('takes only keys of the English dictionary: a typo fails the type check', () => {
    // @ts-expect-error -- a misspelt key is no path of the dictionary
    expect(translator('en')('nav.chnages')).toBe('nav.chnages');
    // @ts-expect-error -- a section is not a text
    expect(translator('en')('nav')).toBe('nav');
  });

  it.each(cases)('%s %s -> %s', (code, key, want) => {
    // Keys off the dictionary's paths fail the type check; at run time they show as themselves.
    expect(translator(code)(key as TextKey)).toBe(want);
  });

  it('fills parameters in map order, literally, leaving unknown ones', () => {
    const table: [string, Record<string, string | number> | undefined, string][] = [
      ['...and {count} more matches', { count: 4 }, '...and 4 more matches'],
      ['{n} min ago', undefined, '{n} min ago'],
      ['{n} and {n}', { n: 2 }, '2 and 2'],
      ['Delete "{name}"?', { name: 'a-$&-$1-$$' }, 'Delete "a-$&-$1-$$"?'],
      ['{a} {b}', { a: '{b}', b: 'x' }, 'x x'],
      ['{b} {a}', { b: '{a}', a: 'x' }, 'x x'],
      ['{missing}', { other: 1 }, '{missing}']
    ];
    for (const [text, params, want] of table) expect(fillParams(text, params)).toBe(want);
    expect(lookupKey(DICTIONARIES.en, 'app.name')).toBe('Veltrix');
  });
});
