// The window as a screen reader meets it. An accessibility engine nobody here wrote (axe-core)
// runs in the real window over every page, dialog and the tour, in all twelve themes and both
// languages, and the run fails on any serious or critical violation. Besides it: the page's
// language, where the focus goes after a page switch and after a row action, and dialog names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, settled, nextFrames, freshPage, openProject, copySample, writeUnder, buildDir
} from './driver.mjs';
import { THEME_IDS } from './contrast.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { By, Key } = require('selenium-webdriver');
// The page's content policy refuses an inline script: the library's text is evaluated through
// WebDriver instead, once per loaded page.
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const home = path.join(process.env.VELTRIX_E2E_HOME, 'a11y-home');
const bin = path.join(home, 'bin');
const project = path.join(home, 'a11y-project');
const bare = path.join(home, 'bare-project');
const TAGS = 'add-note-tags';
const TWO_FACTOR = 'add-two-factor';
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const click = (selector) => js('document.querySelector(arguments[0]).click()', selector);
const present = (selector) => js('return document.querySelector(arguments[0]) !== null', selector);
const gone = (selector) => async () => !(await present(selector));

// The rules whose outcome depends on the colours: run in every theme. Every other rule reads
// only the document, which the themes do not change (they set colours and nothing else), so it
// runs once per state and language.
const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];
const FAILING = new Set(['serious', 'critical']);

// Runs in the page: axe over the document in each theme given (the first with every rule, the
// rest with the colour rules only); answers per theme the serious and critical violations and
// how many rules found something to check.
const RUN_AXE = String.raw`
const [themes, colourRules, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const root = document.documentElement;
const before = root.getAttribute('data-theme');
const focused = document.activeElement;
const finish = () => { for (const a of document.getAnimations()) if (a.effect?.getTiming().iterations !== Infinity) a.finish(); };
(async () => {
  const out = [];
  try {
    for (const [i, theme] of themes.entries()) {
      root.setAttribute('data-theme', theme);
      getComputedStyle(document.body).color;
      finish();
      const options = { resultTypes: ['violations'], ...(i === 0 ? {} : { runOnly: { type: 'rule', values: colourRules } }) };
      const r = await axe.run(document, options);
      out.push({
        theme,
        full: i === 0,
        checked: r.passes.length + r.violations.length,
        violations: r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => ({
          id: v.id, impact: v.impact,
          nodes: v.nodes.map((n) => n.target.join(' ') + ' | ' + (n.failureSummary ?? '').replace(/\s+/g, ' ').slice(0, 160))
        }))
      });
    }
  } finally {
    root.setAttribute('data-theme', before);
    finish();
    if (focused && focused !== document.body && document.activeElement !== focused) focused.focus();
  }
  return out;
})().then(done, (e) => done({ error: String(e && e.stack || e) }));
`;

// Every (state, language, theme) run and the colour rules' violations it found; the other
// rules' violations per state and language, which hold in every theme.
const runs = [];
const themeFree = new Map();
const states = new Set();
const key = (where, lang) => `${where}|${lang}`;
const violationsOf = (r) => [...r.colour, ...(themeFree.get(key(r.where, r.lang)) ?? [])];

async function language() {
  return js('return document.querySelector("[data-tour=header-locale]").textContent.trim() === "EN" ? "en" : "zh-TW"');
}

async function switchLanguage() {
  const was = await language();
  await click('[data-tour=header-locale]');
  await waitFor(async () => (await language()) !== was, { what: 'the other language' });
  await settled(driver);
}

async function axeHere(where) {
  if (!(await js('return typeof window.axe === "object"'))) await js(AXE_SOURCE);
  const lang = await language();
  // The document says which language it is in, and the page is headed once (the documents it
  // shows have headings of their own).
  const page = await js(`return { lang: document.documentElement.lang,
    h1: [...document.querySelectorAll('h1')].filter((h) => !h.closest('.prose, [role=dialog]')).length }`);
  assert.deepEqual(page, { lang, h1: 1 }, `${where}: the page's language and its one heading`);
  const out = await driver.executeAsyncScript(RUN_AXE, THEME_IDS, COLOUR_RULES);
  if (out.error) throw new Error(`${where}: axe failed: ${out.error}`);
  assert.equal(out.length, THEME_IDS.length, `${where}: a run per theme`);
  assert.ok(out[0].checked > 20, `${where}: axe found only ${out[0].checked} rules to check`);
  themeFree.set(key(where, lang), out[0].violations.filter((v) => !COLOUR_RULES.includes(v.id)));
  for (const r of out) runs.push({ where, lang, theme: r.theme, colour: r.violations.filter((v) => COLOUR_RULES.includes(v.id)) });
  states.add(where);
}

// axe over what the window shows now, in its language and then in the other (the window is left
// in the other); `langs` 1 keeps to the language there is (a tour speaks the one it started in).
async function scan(where, { langs = 2, dialog = null } = {}) {
  await settled(driver);
  for (let i = 0; i < langs; i++) {
    if (i > 0) await switchLanguage();
    if (dialog) await assertDialogName(dialog, where);
    await axeHere(where);
  }
}

// A dialog is named by its own heading and, unless it is a tour step (which leaves the step's
// target usable), modal; what is not is kept for the end of the test.
const dialogFaults = [];
async function assertDialogName(selector, where) {
  const tour = selector === '.driver-popover';
  const d = await js(`const d = document.querySelector(arguments[0]);
    const dialog = d.matches('[role=dialog]') ? d : d.querySelector('[role=dialog]');
    if (!dialog) return null;
    const ids = (dialog.getAttribute('aria-labelledby') ?? '').split(/\\s+/).filter(Boolean);
    const heading = dialog.querySelector('h1, h2, h3, .driver-popover-title');
    return { modal: dialog.getAttribute('aria-modal'), heading: heading?.textContent.trim() ?? null,
      name: ids.map((id) => document.getElementById(id)?.textContent.trim() ?? '').join(' ') };`, selector);
  const lang = await language();
  const fault = (text) => dialogFaults.push(`${where} (${lang}): ${text}`);
  if (!d) return fault(`${selector} holds no role=dialog`);
  if (!tour && d.modal !== 'true') fault(`the dialog is not modal (aria-modal ${d.modal})`);
  if (!d.heading) fault('the dialog has no heading');
  else if (d.name !== d.heading) fault(`the dialog is named "${d.name}", its heading is "${d.heading}"`);
}

// The sample project with a ticked task in code and a second archived change; unless `legacy`
// is false, in the older layout that asks for the upgrade.
function makeProject({ legacy = true } = {}) {
  copySample(project);
  // Agent files without skills: the project asks for the upgrade.
  if (legacy) fs.rmSync(path.join(project, '.claude'), { recursive: true });
  // A done task with inline code: the texts with their own colours.
  writeUnder(project, `openspec/changes/${TAGS}/tasks.md`,
    '## 1. Tags\n- [x] 1.1 Tags table and `note_tags` link table\n- [ ] 1.2 Tag editor on the note page\n- [ ] 1.3 Filter the note list by `tag`\n');
  // A second archived change, so an unarchived row has a next one.
  writeUnder(project, 'openspec/changes/archive/2026-10-02-add-export/proposal.md', '# Add export\n\n## Why\nUsers want their notes out.\n');
  writeUnder(project, 'openspec/changes/archive/2026-10-02-add-export/tasks.md', '## 1. Export\n- [x] 1.1 Export as Markdown\n');
}

before(async () => {
  // An openspec older than the minimum, so the Overview shows its warning.
  writeUnder(bin, 'openspec', '#!/bin/sh\necho 0.9.0\n');
  fs.chmodSync(path.join(bin, 'openspec'), 0o755);
  fs.mkdirSync(bare, { recursive: true });
  wd = await startDriver({ HOME: home, PATH: `${bin}:${process.env.PATH}` });
  driver = await wd.session();
  await driver.manage().setTimeouts({ script: 300000 });
});

after(async () => {
  fs.writeFileSync(path.join(buildDir, 'e2e-axe.json'), JSON.stringify({ runs, themeFree: Object.fromEntries(themeFree) }, null, 1));
  fs.writeFileSync(path.join(buildDir, 'e2e-axe-table.md'), table());
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

// Serious and critical violations by rule: the runs that have one, and its nodes (a theme-free
// rule's counted once per state and language, a colour rule's once per theme as well).
function table() {
  const byRule = new Map();
  const row = (v) => byRule.get(v.id) ?? byRule.set(v.id, { impact: v.impact, nodes: 0, runs: 0 }).get(v.id);
  for (const r of runs) for (const v of r.colour) row(v).nodes += v.nodes.length;
  for (const list of themeFree.values()) for (const v of list) row(v).nodes += v.nodes.length;
  for (const r of runs) for (const id of new Set(violationsOf(r).map((v) => v.id))) byRule.get(id).runs++;
  const failing = runs.filter((r) => violationsOf(r).length > 0).length;
  const lines = [`${states.size} states, ${runs.length} runs (state × theme × language), ${failing} with a serious or critical violation`, '',
    '| rule | impact | runs | nodes |', '|---|---|---:|---:|'];
  for (const [id, r] of [...byRule].sort((a, b) => b[1].runs - a[1].runs)) lines.push(`| ${id} | ${r.impact} | ${r.runs} | ${r.nodes} |`);
  return lines.join('\n') + '\n';
}

// Pictures of the window in a light and a dark theme, to look at after a run.
async function shoot(name) {
  const was = await js('return document.documentElement.getAttribute("data-theme")');
  for (const theme of ['light', 'gruvbox-dark']) {
    await js('document.documentElement.setAttribute("data-theme", arguments[0])', theme);
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-a11y-${name}-${theme}.png`);
  }
  await js('document.documentElement.setAttribute("data-theme", arguments[0])', was);
  await settled(driver);
}

const skipUpgrade = async () => {
  await waitFor(() => present('[data-dialog=migrate]'), { what: 'the Upgrade dialog' });
  await js('[...document.querySelectorAll("[data-dialog=migrate] .btn-outline")].at(-1).click()');
  await waitFor(gone('[data-dialog=migrate]'), { what: 'the Upgrade dialog to close' });
};

async function goTo(route, page) {
  await click(`[data-nav="${route}"]`);
  await waitFor(() => present(`[data-page=${page}]`), { what: `the ${page} page` });
  await settled(driver);
}

// The first start in a language: the header tour with no project, then the project opened (its
// Upgrade dialog and the navigation tour).
async function firstStart(lang) {
  makeProject();
  await freshPage(driver, { tour: false, home, storage: { veltrix_locale: lang } });
  // From the first frame on, before the page's code has run.
  assert.equal(await js('return document.documentElement.lang'), lang, 'the language of a fresh page');
  await waitFor(() => present('.driver-popover'), { what: 'the header tour' });
  await scan(`header tour`, { langs: 1, dialog: '.driver-popover' });
  await openProject(driver, project);
  await waitFor(() => present('[data-dialog=migrate]'), { what: 'the Upgrade dialog' });
  await scan('upgrade dialog', { langs: 1, dialog: '[data-dialog=migrate]' });
  await skipUpgrade();
  await waitFor(() => present('.driver-popover'), { what: 'the navigation tour' });
  await scan('navigation tour', { langs: 1, dialog: '.driver-popover' });
}

test('axe finds no serious or critical violation on any page, dialog or tour step, in any theme or language', async () => {
  const started = Date.now();
  await firstStart('en');
  await firstStart('zh-TW');

  // From here on each state is scanned in both languages.
  makeProject();
  await freshPage(driver, { home });
  await openProject(driver, project);
  await skipUpgrade();
  await waitFor(() => present('.cli-warning'), { what: 'the CLI warning' });
  await scan('overview');

  await goTo('/changes', 'changes');
  await waitFor(async () => (await js('return document.querySelectorAll("[data-change]").length')) === 2, { what: 'the rows' });
  await click(`[data-change="${TAGS}"] [data-action=validate]`);
  await waitFor(() => present('li.toast'), { what: 'the validation toast' });
  await scan('in progress, with a toast');
  await js('document.querySelectorAll("li.toast").forEach((t) => t.remove())');

  await click(`[data-change="${TAGS}"] [aria-expanded]`);
  await waitFor(() => present(`[data-change="${TAGS}"] .task-check`), { what: 'the tasks' });
  await scan('change tasks');
  await click(`[data-change="${TAGS}"] [data-tab=proposal]`);
  await waitFor(() => present(`[data-change="${TAGS}"] .prose`), { what: 'the proposal' });
  await scan('change proposal');
  await click(`[data-change="${TAGS}"] [data-tab=specs]`);
  await waitFor(() => present(`[data-change="${TAGS}"] [data-panel=specs]`), { what: 'the delta specs' });
  await scan('change specs');
  await click(`[data-change="${TAGS}"] [data-tab=diff]`);
  await waitFor(() => present(`[data-change="${TAGS}"] [data-diff-capability]`), { what: 'the diff' });
  await scan('change diff');

  await click(`[data-change="${TAGS}"] [data-action=archive]`);
  await waitFor(() => present('[data-incomplete-tasks]'), { what: 'the archive preview' });
  await scan('archive preview', { dialog: '[data-dialog=archive-preview]' });
  await click('[data-dialog=archive-preview] [data-action=cancel]');
  await waitFor(gone('[data-dialog=archive-preview]'), { what: 'the preview to close' });
  await click(`[data-change="${TAGS}"] [data-action=delete]`);
  await waitFor(() => present('[data-dialog=confirm]'), { what: 'the delete question' });
  await scan('confirm dialog', { dialog: '[data-dialog=confirm]' });
  await click('[data-dialog=confirm] [data-action=cancel]');
  await waitFor(gone('[data-dialog=confirm]'), { what: 'the question to close' });

  for (const [route, page] of [['/specs', 'specs'], ['/archive', 'archive']]) {
    await goTo(route, page);
    await waitFor(() => present(`[data-page=${page}] [aria-expanded]`), { what: `the ${page} rows` });
    await click(`[data-page=${page}] [aria-expanded]`);
    await waitFor(() => present(`[data-page=${page}] [data-expanded]`), { what: `an open ${page} row` });
    await scan(page);
  }

  await goTo('/todos', 'todos');
  const field = await driver.findElement(By.css('[data-field=new-memo]'));
  for (const text of ['Check the `tags` index', 'Ask about **colours**']) await field.sendKeys(text, Key.ENTER);
  await waitFor(async () => (await js('return document.querySelectorAll("[data-memo-list] li").length')) === 2, { what: 'two memos' });
  await js('document.querySelector("[data-memo-list] li input[type=checkbox]").click()');
  await waitFor(() => present('[data-memo-list] li.completed'), { what: 'a ticked memo' });
  await scan('memo');

  await goTo('/settings', 'settings');
  await waitFor(() => present('[data-card=agents] [data-action=manage-agents]:not(:disabled)'), { what: 'the agents card' });
  await scan('settings');
  await click('[data-card=agents] [data-action=manage-agents]');
  await waitFor(() => present('[data-dialog=agents]'), { what: 'the agents dialog' });
  await scan('manage agents', { dialog: '[data-dialog=agents]' });
  await click('[data-dialog=agents] [data-action=cancel]');
  await waitFor(gone('[data-dialog=agents]'), { what: 'the dialog to close' });

  await click('[data-tour=header-recent-projects]');
  await waitFor(() => present('[data-dialog=recent] [data-recent]'), { what: 'the recent panel' });
  await scan('recent projects', { dialog: '[data-dialog=recent]' });
  await click('[data-dialog=recent] [data-backdrop]');
  await waitFor(gone('[data-dialog=recent]'), { what: 'the panel to close' });

  await openProject(driver, bare);
  await waitFor(() => present('[data-dialog=init]'), { what: 'the Init dialog' });
  await scan('init dialog', { dialog: '[data-dialog=init]' });
  await js('[...document.querySelectorAll("[data-dialog=init] .btn-outline")].at(-1).click()');
  await waitFor(gone('[data-dialog=init]'), { what: 'the Init dialog to close' });
  await goTo('/changes', 'changes');
  await waitFor(() => present('[data-page=changes] [data-no-openspec], [data-no-openspec]'), { what: 'the No openspec/ state' });
  await scan('no openspec');

  fs.writeFileSync(path.join(buildDir, 'e2e-axe-table.md'), table());
  console.log(`axe: ${runs.length} runs over ${states.size} states in ${Math.round((Date.now() - started) / 1000)} s`);
  const found = runs.flatMap((r) => violationsOf(r).map((v) => `${r.where} ${r.lang} ${r.theme}: ${v.id} (${v.impact}) ×${v.nodes.length}: ${v.nodes[0]}`));
  assert.deepEqual(dialogFaults, [], 'every dialog is modal and named by its heading');
  assert.equal(found.length, 0, `${found.length} violations (table in build/e2e-axe-table.md); the first:\n${found.slice(0, 25).join('\n')}`);
});

const press = async (...keys) => {
  for (const k of keys) {
    await (await driver.switchTo().activeElement()).sendKeys(k);
    await nextFrames(driver);
  }
};
const focused = () =>
  js(`const el = document.activeElement;
    return { tag: el.tagName, text: el.textContent.trim().slice(0, 60), toggle: el.hasAttribute('data-toggle'),
      row: el.closest('[data-change], [data-archived], [data-spec]')?.getAttribute('data-change') ?? el.closest('[data-archived]')?.dataset.archived ?? null,
      page: el.closest('[data-page]')?.dataset.page ?? null };`);

// An untouched project open on its Overview in a fresh page.
async function openFresh() {
  makeProject({ legacy: false });
  await freshPage(driver, { home });
  await openProject(driver, project);
}

test('after a page switch by the keyboard the focus is on the heading of the new page', async () => {
  await openFresh();
  const pages = [
    ['/changes', 'changes', 'Active Changes'], ['/specs', 'specs', 'Specs'], ['/archive', 'archive', 'Archived Changes'],
    ['/todos', 'todos', 'Memo'], ['/settings', 'settings', 'Settings'], ['/', 'overview', 'Overview']
  ];
  for (const [route, page, heading] of pages) {
    await js('document.querySelector(arguments[0]).focus()', `[data-nav="${route}"]`);
    await press(Key.ENTER);
    await waitFor(() => present(`[data-page=${page}]`), { what: `the ${page} page` });
    const at = await waitFor(async () => {
      const f = await focused();
      return f.tag === 'H1' ? f : null;
    }, { what: `the focus on the ${page} heading`, timeout: 5000 }).catch(async () => focused());
    assert.deepEqual([at.tag, at.page, at.text.replace(/\s*\d+$/, '')], ['H1', page, heading], `after the ${page} tab`);
    // The next Tab goes on from the page, not from the top of the window.
    await press(Key.TAB);
    const next = await focused();
    assert.equal(next.page, page, `Tab after the ${page} heading stays in the page: ${JSON.stringify(next)}`);
  }
  // A shortcut switches pages too.
  await driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('2').keyUp(Key.CONTROL).perform();
  await waitFor(async () => (await focused()).page === 'specs' && (await focused()).tag === 'H1', { what: 'the Specs heading after Ctrl+2' });
});

test('after Confirm archive and Unarchive the focus is on the row that took the place of the one gone', async () => {
  await openFresh();
  await goTo('/changes', 'changes');
  await waitFor(async () => (await js('return document.querySelectorAll("[data-change]").length')) === 2, { what: 'the rows' });
  const order = await js('return [...document.querySelectorAll("[data-change]")].map((e) => e.dataset.change)');
  await js('document.querySelector(arguments[0]).focus()', `[data-change="${TAGS}"] [data-action=archive]`);
  await press(Key.ENTER);
  await waitFor(() => present('[data-option=mark-tasks]'), { what: 'the archive preview' });
  await js('document.querySelector("[data-option=mark-tasks]").focus()');
  await press(Key.SPACE);
  await js('document.querySelector("[data-action=confirm-archive]").focus()');
  await press(Key.ENTER);
  await waitFor(gone(`[data-change="${TAGS}"]`), { what: 'the change to be archived' });
  const left = order.filter((id) => id !== TAGS);
  const afterArchive = await waitFor(async () => ((await focused()).toggle ? focused() : null), { what: 'the focus on a row', timeout: 5000 })
    .catch(async () => focused());
  assert.deepEqual([afterArchive.toggle, afterArchive.row], [true, left[0]], `after Confirm archive: ${JSON.stringify(afterArchive)}`);

  await goTo('/archive', 'archive');
  await waitFor(async () => (await js('return document.querySelectorAll("[data-archived] [data-action=unarchive]").length')) >= 2, {
    what: 'two archived rows that can go back'
  });
  const rows = await js('return [...document.querySelectorAll("[data-archived]")].map((e) => e.dataset.archived)');
  const first = rows[0];
  await js('document.querySelector(arguments[0]).focus()', `[data-archived="${first}"] [data-action=unarchive]`);
  await press(Key.ENTER);
  await waitFor(() => present('[data-dialog=confirm]'), { what: 'the unarchive question' });
  await js('document.querySelector("[data-dialog=confirm] [data-action=confirm]").focus()');
  await press(Key.ENTER);
  await waitFor(gone(`[data-archived="${first}"]`), { what: 'the change to be unarchived' });
  const afterUnarchive = await waitFor(async () => ((await focused()).toggle ? focused() : null), { what: 'the focus on a row', timeout: 5000 })
    .catch(async () => focused());
  assert.deepEqual([afterUnarchive.toggle, afterUnarchive.row], [true, rows[1]], `after Unarchive: ${JSON.stringify(afterUnarchive)}`);
});

// What 200% page zoom leaves: half the window's width in CSS pixels, the rest drawn twice as big.
const ZOOMED = `const width = document.body.clientWidth;
  const names = [...document.querySelectorAll('[data-toggle]')].map((b) => ({ name: b.textContent.trim(), width: b.getBoundingClientRect().width, cut: b.scrollWidth > b.clientWidth + 1 }));
  return { width, sideways: Math.max(document.body.scrollWidth, document.querySelector('main').scrollWidth + document.querySelector('main').getBoundingClientRect().left) - width,
    tabsOut: [...document.querySelectorAll('[data-nav]')].filter((a) => { const r = a.getBoundingClientRect(); return r.left < 0 || r.right > width + 1; }).map((a) => a.dataset.nav),
    squeezed: names.filter((n) => n.cut && n.width < 96).map((n) => n.name + ' ' + Math.round(n.width) + 'px') };`;

test('at 200% zoom no page scrolls sideways, every tab stays in the window and names keep their room', async () => {
  await openFresh();
  await js('document.documentElement.style.zoom = "2"');
  try {
    const states = [
      ['overview', async () => {}],
      ['changes', async () => goTo('/changes', 'changes')],
      ['change tasks', async () => {
        await click(`[data-change="${TAGS}"] [data-toggle]`);
        await waitFor(() => present(`[data-change="${TAGS}"] .task-check`), { what: 'the tasks' });
      }],
      ['specs', async () => {
        await goTo('/specs', 'specs');
        await click('[data-page=specs] [data-toggle]');
        await waitFor(() => present('[data-page=specs] [data-expanded]'), { what: 'an open spec' });
      }],
      ['archive', async () => {
        await goTo('/archive', 'archive');
        await click('[data-page=archive] [data-toggle]');
        await waitFor(() => present('[data-page=archive] [data-expanded]'), { what: 'an open archived change' });
      }],
      ['memo', async () => goTo('/todos', 'todos')],
      ['settings', async () => goTo('/settings', 'settings')]
    ];
    for (const [name, reach] of states) {
      await reach();
      await settled(driver);
      const at = await js(ZOOMED);
      assert.ok(at.width <= 700, `${name}: the zoom holds (${at.width} CSS px wide)`);
      assert.deepEqual({ sideways: Math.max(0, at.sideways), tabsOut: at.tabsOut, squeezed: at.squeezed }, { sideways: 0, tabsOut: [], squeezed: [] }, name);
      if (name === 'change tasks') await js(`document.querySelector('[data-change="${TAGS}"]').scrollIntoView()`);
      if (name === 'change tasks') await shoot('zoom-change-tasks');
    }
  } finally {
    await js('document.documentElement.style.zoom = ""');
  }
});
