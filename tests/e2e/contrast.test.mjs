// Every page and dialog in all twelve themes, measured in the real window: each visible text
// reaches 4.5:1 against what it is drawn on (3:1 for large text; completed tasks and memos are
// struck through), and each checkbox and focus ring 3:1 against its surroundings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, settled, freshPage, openProject, copySample, writeUnder, buildDir
} from './driver.mjs';
import { AUDIT, THEME_IDS } from './contrast.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { By, Key } = require('selenium-webdriver');

const home = path.join(process.env.VELTRIX_E2E_HOME, 'contrast-home');
const bin = path.join(home, 'bin');
const project = path.join(home, 'contrast-project');
const bare = path.join(home, 'bare-project');
const TAGS = 'add-note-tags';
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const click = (selector) => js('document.querySelector(arguments[0]).click()', selector);
const present = (selector) => js('return document.querySelector(arguments[0]) !== null', selector);
// Every shortfall of the run, written to build/e2e-contrast-failures.txt at the end.
const failures = [];
let measured;
let short;

// Measures the window as it is now in every theme; the test fails on what falls short.
async function audit(where) {
  // A key press first: focus moved by the script then shows the ring a keyboard user sees.
  await driver.actions({ async: true }).keyDown(Key.SHIFT).keyUp(Key.SHIFT).perform();
  const out = await js(AUDIT, THEME_IDS, where);
  assert.ok(out.counts.text > 0, `${where}: no text measured`);
  for (const k of Object.keys(measured)) measured[k] += out.counts[k];
  short.push(...out.failures);
  failures.push(...out.failures);
}

// About half of what each test measures today.
const LEAST = {
  firstStart: { text: 80, rings: 30 },
  overview: { text: 300, controls: 10, rings: 100 },
  changes: { text: 1000, controls: 30, rings: 400 },
  specsArchived: { text: 350, rings: 100 },
  settings: { text: 450, controls: 120, rings: 90 },
  recentAndBare: { text: 350, controls: 120, rings: 80 },
  diff: { text: 1400, controls: 12, rings: 350 }
};

// A test of audits: it fails when any falls short, or when they measured less than `least` (so
// an audit that stops finding what it measures does not pass by measuring nothing).
function auditTest(name, least, fn) {
  test(name, async () => {
    measured = { text: 0, controls: 0, rings: 0 };
    short = [];
    await fn();
    for (const k of Object.keys(least)) assert.ok(measured[k] >= least[k], `${k}: ${measured[k]} measured, ${least[k]} expected at least`);
    assert.equal(short.length, 0, `${short.length} short, listed in build/e2e-contrast-failures.txt; the first:\n${short.slice(0, 20).join('\n')}`);
  });
}

// Pictures of the window in a dark and a high-contrast theme, to look at after a run.
async function shoot(name) {
  const was = await js('return document.documentElement.getAttribute("data-theme")');
  for (const id of ['gruvbox-dark', 'high-contrast-dark']) {
    await js('document.documentElement.setAttribute("data-theme", arguments[0])', id);
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-contrast-${name}-${id}.png`);
  }
  await js('document.documentElement.setAttribute("data-theme", arguments[0])', was);
  await settled(driver);
}

async function goTo(route, page) {
  await click(`[data-nav="${route}"]`);
  await waitFor(() => present(`[data-page=${page}]`), { what: `the ${page} page` });
  await settled(driver);
}

// The sample project as this file measures it, afresh at every test.
function makeProject() {
  copySample(project);
  // Agent files without skills: the project asks for the upgrade.
  fs.rmSync(path.join(project, '.claude'), { recursive: true });
  // Inline code, a code block and a ticked task: the texts with their own colours.
  writeUnder(project, `openspec/changes/${TAGS}/tasks.md`,
    '## 1. Tags\n- [x] 1.1 Tags table and `note_tags` link table\n- [ ] 1.2 Tag editor on the note page\n- [ ] 1.3 Filter the note list by `tag`\n');
  writeUnder(project, `openspec/changes/${TAGS}/proposal.md`,
    '# Add tags to notes\n\n## Why\nUsers with many notes cannot group them; `tags` fix that.\n\n```sql\nCREATE TABLE tags (id INTEGER);\n```\n\n> Tags are lower case.\n\n| column | type |\n|---|---|\n| id | integer |\n');
}

// A change that rewords the sample's sign-in requirement and drops its "Wrong password" scenario:
// a Diff tab with marked words and a fold, a preview that lists the dropped scenario, and a
// Validate that passes with a warning.
const REWORD = 'reword-sign-in';
function writeReword() {
  writeUnder(project, `openspec/changes/${REWORD}/proposal.md`, '# Why\n\nUsers sign in with a username now.\n');
  writeUnder(project, `openspec/changes/${REWORD}/tasks.md`, '## 1. Sign-in\n- [x] 1.1 Accept a username\n');
  writeUnder(project, `openspec/changes/${REWORD}/specs/auth/spec.md`, [
    '## MODIFIED Requirements',
    '### Requirement: Password sign-in',
    'Users SHALL sign in with their username and password.',
    '',
    '#### Scenario: Correct password',
    '- **WHEN** a user submits a registered email and its password',
    '- **THEN** a session is created and the user is taken to their notes',
    ''
  ].join('\n'));
}

let windowRect;

before(async () => {
  // An openspec older than the minimum, so the Overview shows its warning.
  writeUnder(bin, 'openspec', '#!/bin/sh\necho 0.9.0\n');
  fs.chmodSync(path.join(bin, 'openspec'), 0o755);
  fs.mkdirSync(bare, { recursive: true });
  wd = await startDriver({ HOME: home, PATH: `${bin}:${process.env.PATH}` });
  driver = await wd.session();
  windowRect = await driver.manage().window().getRect();
});

after(async () => {
  fs.writeFileSync(path.join(buildDir, 'e2e-contrast-failures.txt'), failures.join('\n') + (failures.length ? '\n' : ''));
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

const skipUpgrade = async () => {
  await waitFor(() => present('[data-dialog=migrate]'), { what: 'the Upgrade dialog' });
  await js('[...document.querySelectorAll("[data-dialog=migrate] .btn-outline")].at(-1).click()');
  await waitFor(async () => !(await present('[data-dialog=migrate]')), { what: 'the Upgrade dialog to close' });
};

// A fresh copy of the project open in a fresh page of the window's first size; unless `firstStart`,
// with the tour seen and the Upgrade dialog put off.
async function start({ firstStart = false, reword = false } = {}) {
  makeProject();
  if (reword) writeReword();
  const rect = await driver.manage().window().getRect();
  if (rect.width !== windowRect.width || rect.height !== windowRect.height) {
    await driver.manage().window().setRect({ width: windowRect.width, height: windowRect.height });
  }
  await freshPage(driver, { tour: !firstStart, home });
  await openProject(driver, project);
  if (!firstStart) await skipUpgrade();
}

auditTest('the first start: the Upgrade dialog and the tour', LEAST.firstStart, async () => {
  await start({ firstStart: true });
  await waitFor(() => present('[data-dialog=migrate]'), { what: 'the Upgrade dialog' });
  await settled(driver);
  await audit('upgrade dialog');
  await skipUpgrade();
  await waitFor(() => present('.driver-popover'), { what: 'the tour' });
  await settled(driver);
  await audit('tour');
});

auditTest('the Overview, with its warning, memos and context', LEAST.overview, async () => {
  await start();
  await goTo('/todos', 'todos');
  const field = await driver.findElement(By.css('[data-field=new-memo]'));
  for (const text of ['Check the `tags` index', 'Ask about **colours**']) await field.sendKeys(text, Key.ENTER);
  await waitFor(async () => (await js('return document.querySelectorAll("[data-memo-list] li").length')) === 2, { what: 'two memos' });
  await js('document.querySelector("[data-memo-list] li input[type=checkbox]").click()');
  await waitFor(() => present('[data-memo-list] li.completed'), { what: 'a ticked memo' });
  await settled(driver);
  await audit('memos');
  await shoot('memos');
  await goTo('/', 'overview');
  await waitFor(() => present('.cli-warning'), { what: 'the CLI warning' });
  await audit('overview');
});

auditTest('In Progress: the list, an open change on each tab, and the archive preview', LEAST.changes, async () => {
  await start();
  await goTo('/changes', 'changes');
  await waitFor(async () => (await js('return document.querySelectorAll("[data-change]").length')) === 2, { what: 'the rows' });
  await audit('in progress');
  await click(`[data-change="${TAGS}"] .change-row`);
  await waitFor(() => present(`[data-change="${TAGS}"] .task-check`), { what: 'the tasks' });
  await settled(driver);
  await audit('change tasks');
  await shoot('change-tasks');
  await click(`[data-change="${TAGS}"] [data-tab=proposal]`);
  await waitFor(() => present(`[data-change="${TAGS}"] .prose pre code`), { what: 'the proposal' });
  await settled(driver);
  await audit('change proposal');
  await shoot('change-proposal');
  // A code block draws one frame: the code inside it has no chip border or padding of its own.
  const code = await js(`const s = getComputedStyle(document.querySelector('[data-change="${TAGS}"] .prose pre code'));
    return { border: s.borderTopWidth, padding: s.paddingLeft }`);
  assert.deepEqual(code, { border: '0px', padding: '0px' }, 'the code inside a block');
  await click(`[data-change="${TAGS}"] [data-tab=specs]`);
  await waitFor(() => present(`[data-change="${TAGS}"] [data-panel=specs]`), { what: 'the delta specs' });
  await settled(driver);
  await audit('change specs');
  await click(`[data-change="${TAGS}"] [data-action=archive]`);
  await waitFor(() => present('[data-incomplete-tasks]'), { what: 'the archive preview' });
  await settled(driver);
  await audit('archive preview');
  await shoot('archive-preview');
  await click('[data-dialog=archive-preview] [data-action=cancel]');
  await waitFor(async () => !(await present('[data-dialog=archive-preview]')), { what: 'the preview to close' });
  await click(`[data-change="${TAGS}"] [data-action=delete]`);
  await waitFor(() => present('[role=dialog]'), { what: 'the delete question' });
  await settled(driver);
  await audit('confirm dialog');
  await js('[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Cancel").click()');
  await waitFor(async () => !(await present('[role=dialog]')), { what: 'the question to close' });
});

auditTest('a change\'s Diff tab, a preview card\'s diff with the unapplied list, and the amber Validate toast', LEAST.diff, async () => {
  await start({ reword: true });
  await goTo('/changes', 'changes');
  const row = (sel) => `[data-change="${REWORD}"] ${sel}`;
  await waitFor(() => present(row('.change-row')), { what: 'the change row' });
  await click(row('.change-row'));
  await waitFor(() => present(row('[data-tab=diff]')), { what: 'the tabs' });
  await click(row('[data-tab=diff]'));
  const req = row('[data-requirement="Password sign-in"]');
  await waitFor(() => present(`${req} ins`), { what: 'the marked words' });
  await settled(driver);
  await audit('change diff, folded');
  await click(`${req} [data-fold]`);
  await waitFor(async () => (await js('return document.querySelector(arguments[0]).getAttribute("aria-expanded")', `${req} [data-fold]`)) === 'true', { what: 'the fold open' });
  await settled(driver);
  await audit('change diff');
  await shoot('change-diff');
  await click(row('[data-action=archive]'));
  await waitFor(() => present('[data-dialog=archive-preview] [data-unapplied]'), { what: 'the unapplied list' });
  await click('[data-spec-update=auth] [data-action=toggle-diff]');
  await waitFor(() => present('[data-spec-update=auth] [data-card-diff] ins'), { what: 'the card diff' });
  await settled(driver);
  await audit('archive preview diff and unapplied list');
  await shoot('archive-preview-diff');
  await click('[data-dialog=archive-preview] [data-action=cancel]');
  await waitFor(async () => !(await present('[data-dialog=archive-preview]')), { what: 'the preview to close' });
  await click(row('[data-action=validate]'));
  await waitFor(() => present('.toast.warning'), { what: 'the warning toast' });
  // The toast leaves after a few seconds, sooner than twelve themes are measured: a still copy
  // of it, with the same classes in the same list, is what the audit reads.
  await js(`const t = document.querySelector('.toast.warning');
    const still = t.cloneNode(true); still.setAttribute('data-still', ''); t.parentElement.appendChild(still);`);
  await settled(driver);
  await audit('validate warning toast');
  await shoot('validate-warning');
  await js('document.querySelector("[data-still]").remove()');
});

auditTest('Specs and Archived, with an open row', LEAST.specsArchived, async () => {
  await start();
  for (const [route, page] of [['/specs', 'specs'], ['/archive', 'archive']]) {
    await goTo(route, page);
    await waitFor(() => present(`[data-page=${page}] [data-toggle]`), { what: `the ${page} rows` });
    await js(`document.querySelector('[data-page=${page}] [data-toggle]').click()`);
    await waitFor(() => present(`[data-page=${page}] [data-expanded]`), { what: `an open ${page} row` });
    await settled(driver);
    await audit(page);
  }
});

auditTest('Settings and the Manage Agents dialog', LEAST.settings, async () => {
  await start();
  await goTo('/settings', 'settings');
  await waitFor(() => present('[data-card=agents] [data-action=manage-agents]:not(:disabled)'), { what: 'the agents card' });
  await settled(driver);
  await audit('settings');
  await shoot('settings');
  await click('[data-card=agents] [data-action=manage-agents]');
  await waitFor(() => present('[data-dialog=agents]'), { what: 'the agents dialog' });
  await settled(driver);
  await audit('manage agents');
  await shoot('manage-agents');
  await click('[data-dialog=agents] [data-action=cancel]');
  await waitFor(async () => !(await present('[data-dialog=agents]')), { what: 'the dialog to close' });
});

auditTest('the recent projects panel and a folder without openspec/', LEAST.recentAndBare, async () => {
  await start();
  await click('[data-tour=header-recent-projects]');
  await waitFor(() => present('[data-dialog=recent] [data-recent]'), { what: 'the recent panel' });
  await settled(driver);
  await audit('recent projects');
  await click('[data-dialog=recent] [data-backdrop]');
  await openProject(driver, bare);
  await waitFor(() => present('[data-dialog=init]'), { what: 'the Init dialog' });
  await settled(driver);
  await audit('init dialog');
  await js('[...document.querySelectorAll("[data-dialog=init] .btn-outline")].at(-1).click()');
  await waitFor(async () => !(await present('[data-dialog=init]')), { what: 'the Init dialog to close' });
  await waitFor(() => present('[data-no-openspec]'), { what: 'the No openspec/ badge' });
  await goTo('/changes', 'changes');
  await audit('no openspec');
  await shoot('no-openspec');
});

test('at 800x600 the Settings cards keep their icons whole', async () => {
  await start();
  await driver.manage().window().setRect({ width: 800, height: 600 });
  await waitFor(async () => (await js('return innerWidth')) <= 800, { what: 'the smaller window' });
  await goTo('/settings', 'settings');
  const icons = await js(`return [...document.querySelectorAll('[data-page=settings] section h2 > svg')]
    .map((s) => [s.closest('[data-card]')?.dataset.card ?? '', Math.round(s.getBoundingClientRect().width)])`);
  assert.ok(icons.length >= 4, JSON.stringify(icons));
  for (const [card, width] of icons) assert.ok(width >= 16, `${card}: its icon is ${width}px wide`);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-contrast-settings-800.png');
});
