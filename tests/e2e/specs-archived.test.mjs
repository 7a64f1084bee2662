// The Specs and Archived pages in the real window, on a small project built for the run: a spec
// whose trace blocks link code and test files, and two archived changes.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, settled, freshPage, openProject, goTo as goToPage, writeUnder, removeProject
} from './driver.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { By } = require('selenium-webdriver');

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'specs-archived-project');
const archive = path.join(project, 'openspec/changes/archive');
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);

const write = (rel, text) => writeUnder(project, rel, text);

function buildFixture() {
  removeProject(project);
  write('openspec/config.yaml', 'schema: spec-driven\n');
  // An upgraded project, so the upgrade dialog stays away.
  write('.claude/skills/openspec-propose/SKILL.md', '# skill\n');
  write(
    'openspec/specs/auth/spec.md',
    [
      '# auth Specification',
      '',
      '## Purpose',
      'Who may sign in.',
      '',
      '## Requirements',
      '### Requirement: Password sign-in',
      'Users SHALL sign in with their email address and password.',
      '',
      '<!-- @trace',
      'source: add-login',
      'updated: 2026-01-10',
      'code:',
      '  - src/auth/login.ts',
      '  - src/auth/session.ts',
      'tests:',
      '  - tests/auth/login.test.ts',
      '-->',
      '',
      '### Requirement: Sign-out',
      'Users SHALL be able to sign out.',
      '',
      '<!-- @trace',
      'source: add-logout',
      'updated: 2026-01-11',
      'code:',
      '  - src/auth/login.ts',
      '-->',
      ''
    ].join('\n')
  );
  write('openspec/specs/notes/spec.md', '# notes Specification\n\n## Requirements\n### Requirement: Notes\nNotes SHALL keep their text.\n');
  write('openspec/specs/search/spec.md', '# search Specification\n\n## Requirements\n### Requirement: Ranking\nResults SHALL be ordered by relevance ranking.\n');
  fs.mkdirSync(path.join(project, 'openspec/changes'), { recursive: true });
  write('openspec/changes/archive/2026-01-10-add-login/proposal.md', '# Add login\n\n## Why\nUsers need **accounts**.\n');
  write('openspec/changes/archive/2026-01-10-add-login/tasks.md', '## 1. Work\n- [x] 1.1 Login form\n- [x] 1.2 Session cookie\n');
  write(
    'openspec/changes/archive/2026-01-10-add-login/specs/auth/spec.md',
    '## ADDED Requirements\n### Requirement: Password sign-in\nUsers SHALL sign in.\n\n#### Scenario: Correct password\n- **WHEN** the password matches\n- **THEN** a session starts\n'
  );
  write('openspec/changes/archive/2026-01-12-add-tags/proposal.md', '# Add tags\n\nTags for notes.\n');
  write('openspec/changes/archive/2026-01-12-add-tags/design.md', '# Design\n\nTags are lower case.\n');
}

const rows = (kind) => js(`return [...document.querySelectorAll('[data-${kind}]')].map((e) => e.getAttribute('data-${kind}'))`);

const goTo = (route, page) => goToPage(driver, route, page);

async function setTheme(want) {
  if ((await js('return document.documentElement.getAttribute("data-theme")')) !== want) {
    await js('document.querySelector("[data-tour=header-theme]").click()');
  }
  await settled(driver);
}

before(async () => {
  wd = await startDriver();
  driver = await wd.session();
});

// Every test starts on the Overview of the project as built, in a fresh page.
beforeEach(async () => {
  buildFixture();
  await freshPage(driver);
  await openProject(driver, project);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

test('the Specs page lists, searches, and renders a spec with its traced files', async () => {
  await goTo('/specs', 'specs');
  await waitFor(async () => (await rows('spec')).length === 3, { what: 'three specs' });
  assert.deepEqual((await rows('spec')).sort(), ['auth', 'notes', 'search']);
  assert.equal(await js('return document.querySelector("[data-page=specs] [data-count]").textContent'), '3');

  // A word only in the search spec's text: the name rule hides all, the native search brings it back.
  const box = await driver.findElement(By.css('[data-page=specs] [data-search]'));
  await box.sendKeys('relevance');
  await waitFor(async () => JSON.stringify(await rows('spec')) === '["search"]', { what: 'the search hit' });
  // The badge says how much of the list the search leaves.
  assert.equal(await js('return document.querySelector("[data-page=specs] [data-count]").textContent'), '1 of 3');
  const hit = await js('return document.querySelector("[data-spec=search] [data-hit]").textContent');
  assert.match(hit, /^spec\.md:5 /);
  const marked = await js('return [...document.querySelectorAll("[data-spec=search] [data-hit] mark")].map((m) => m.textContent)');
  assert.ok(marked.length > 0 && marked.every((m) => m.toLowerCase() === 'relevance'), String(marked));
  await js('document.querySelector("[data-action=clear-search]").click()');
  await waitFor(async () => (await rows('spec')).length === 3, { what: 'the whole list again' });

  await js('document.querySelector("[data-spec=auth] [data-toggle]").click()');
  await waitFor(() => js('return document.querySelector("[data-spec=auth] [data-expanded] .prose h1")?.textContent === "auth Specification"'), {
    what: 'the rendered spec'
  });
  const panel = '[data-spec=auth] [data-linked-files]';
  assert.equal((await js(`return document.querySelector('${panel} [data-linked-count]').textContent`)).trim(), 'Linked Files (3)');
  // The trace comments are not shown as text.
  assert.equal(await js('return document.querySelector("[data-spec=auth] .prose").textContent.includes("@trace")'), false);
  await js(`document.querySelector('${panel} [data-action=toggle-linked]').click()`);
  const trees = await waitFor(
    () => js(`const t = [...document.querySelectorAll('${panel} [data-tree]')];
              return t.length === 2 ? t.map((u) => [...u.querySelectorAll('li')].map((li) => li.textContent.trim()).join(' ')) : null`),
    { what: 'the two trees' }
  );
  assert.deepEqual(trees, ['src auth login.ts session.ts', 'tests auth login.test.ts']);
  // Scrolled so the trees show; the expanded row stays at the top.
  await js(`document.querySelector('${panel}').scrollIntoView({ block: 'end' })`);
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-specs.png');
  await setTheme('dark');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-specs-dark.png');
  await setTheme('light');
});

test('an open spec edited outside the app shows its new text', async () => {
  await goTo('/specs', 'specs');
  await waitFor(async () => (await rows('spec')).length === 3, { what: 'three specs' });
  await js('document.querySelector("[data-spec=notes] [aria-expanded]").click()');
  const prose = () => js('return document.querySelector("[data-spec=notes] [data-expanded] .prose")?.textContent ?? ""');
  await waitFor(async () => (await prose()).includes('Notes SHALL keep their text.'), { what: 'the spec as it was' });
  write('openspec/specs/notes/spec.md', '# notes Specification\n\n## Requirements\n### Requirement: Notes\nNotes SHALL keep their text and their tags.\n');
  await waitFor(async () => (await prose()).includes('Notes SHALL keep their text and their tags.'), { what: 'the spec as edited' });
  assert.equal(await js('return document.querySelector("[data-spec=notes] [aria-expanded]").getAttribute("aria-expanded")'), 'true');
});

test('in Traditional Chinese the count of a searched list says how much of it is shown', async () => {
  await freshPage(driver, { storage: { veltrix_locale: 'zh-TW' } });
  await openProject(driver, project);
  await goTo('/specs', 'specs');
  await waitFor(async () => (await rows('spec')).length === 3, { what: 'three specs' });
  const count = () => js('return document.querySelector("[data-page=specs] [data-count]").textContent');
  assert.equal(await count(), '3');
  await (await driver.findElement(By.css('[data-page=specs] [data-search]'))).sendKeys('relevance');
  await waitFor(async () => JSON.stringify(await rows('spec')) === '["search"]', { what: 'the search hit' });
  assert.equal(await count(), '3 項中的 1 項');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-specs-count-zh.png');
});

test('the Archived page opens an entry, restores one and deletes one after confirmation', async () => {
  await goTo('/archive', 'archive');
  await waitFor(async () => (await rows('archived')).length === 2, { what: 'two archived changes' });
  const login = '[data-archived="2026-01-10-add-login"]';
  const tags = '[data-archived="2026-01-12-add-tags"]';
  assert.equal(await js(`return document.querySelector('${login} [data-tasks]').textContent`), '2/2');

  await js(`document.querySelector('${login} [data-toggle]').click()`);
  await waitFor(() => js(`return document.querySelector('${login} [data-panel=proposal] strong')?.textContent === 'accounts'`), {
    what: 'the rendered proposal'
  });
  const tabs = await waitFor(
    () => js(`const t = [...document.querySelectorAll('${login} [data-tab]')].map((e) => e.dataset.tab); return t.includes('specs') ? t : null`),
    { what: 'the Specs tab' }
  );
  assert.deepEqual(tabs, ['proposal', 'tasks', 'specs']);
  await js(`document.querySelector('${login} [data-tab=specs]').click()`);
  await waitFor(() => js(`return document.querySelector('${login} [data-panel=specs] .prose')?.textContent.includes('Correct password')`), {
    what: 'the delta spec'
  });
  assert.equal((await js(`return document.querySelector('${login} [data-totals]').textContent`)).trim(), '+1');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-archived.png');
  await setTheme('dark');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-archived-dark.png');
  await setTheme('light');

  // Restore: asks first, then the folder is back among the active changes.
  await waitFor(() => js(`return document.querySelector('${login} [data-action=unarchive]') !== null`), { what: 'the Unarchive button' });
  await js(`document.querySelector('${login} [data-action=unarchive]').click()`);
  const message = await waitFor(() => js('return document.querySelector("[role=dialog]")?.textContent'), { what: 'the confirmation' });
  assert.match(message, /Unarchive "2026-01-10-add-login"\?/);
  await js('document.querySelector("[role=dialog] .btn-confirm").click()');
  await waitFor(() => fs.existsSync(path.join(project, 'openspec/changes/add-login/proposal.md')), { what: 'the restored change' });
  assert.equal(fs.existsSync(path.join(archive, '2026-01-10-add-login')), false);
  await waitFor(async () => JSON.stringify(await rows('archived')) === '["2026-01-12-add-tags"]', { what: 'the row to go' });
  assert.equal(await js('return document.querySelector("[data-expanded]")'), null);

  // Delete: a cancelled dialog keeps the folder; a confirmed one removes it.
  await js(`document.querySelector('${tags} [data-action=delete]').click()`);
  await waitFor(() => js('return document.querySelector("[role=dialog] .btn-danger") !== null'), { what: 'the delete confirmation' });
  assert.match(await js('return document.querySelector("[role=dialog]").textContent'), /Delete "2026-01-12-add-tags"\? This cannot be undone\./);
  await js('document.querySelector("[role=dialog] .btn-outline").click()');
  await waitFor(() => js('return document.querySelector("[role=dialog]") === null'), { what: 'the cancelled dialog to close' });
  assert.ok(fs.existsSync(path.join(archive, '2026-01-12-add-tags')));
  await js(`document.querySelector('${tags} [data-action=delete]').click()`);
  await waitFor(() => js('return document.querySelector("[role=dialog] .btn-danger") !== null'), { what: 'the delete confirmation' });
  await js('document.querySelector("[role=dialog] .btn-danger").click()');
  await waitFor(() => !fs.existsSync(path.join(archive, '2026-01-12-add-tags')), { what: 'the deleted folder' });
  await waitFor(() => js('return document.querySelector("[data-page=archive] [data-empty=no-archived]") !== null'), { what: 'the empty list' });

  // The restored change is on the In Progress list now.
  await goTo('/changes', 'changes');
  await waitFor(() => js('return document.querySelector("[data-change=add-login]") !== null'), { what: 'the restored change listed' });
  await goTo('/', 'overview');
  await waitFor(() => js('return document.querySelector("[data-stat=changes] .stat-value").textContent === "1"'), { what: 'one active change' });
  assert.equal(await js('return document.querySelector("[data-stat=archived] .stat-value").textContent'), '0');
});
