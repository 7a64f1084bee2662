// The app opened on the sample project from its launch argument: the native handlers and the
// Overview together in the real window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startDriver, waitFor, saveScreenshot, invoke, nextFrames, freshPage, openProject, goTo, copySample, ALL_TOUR_STEPS
} from './driver.mjs';

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'sample-project');
const openLog = path.join(home, 'project-opened.txt');
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);

before(async () => {
  wd = await startDriver({ VELTRIX_TEST_OPEN_LOG: openLog });
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

// A window of its own, started with `args`.
async function newSession(args) {
  if (driver) await driver.quit();
  driver = await wd.session(args);
}

// A fresh page (no project, no recent ones, the tour seen) in the window there is, or a new one.
async function freshWindow(storage = {}) {
  if (!driver) driver = await wd.session();
  await freshPage(driver, { home, storage });
}

// An untouched copy of the sample project, open on its Overview in a fresh page.
async function start() {
  copySample(project);
  await freshWindow();
  await openProject(driver, project);
}

test('the launch argument opens the project and the Overview shows its counts and context', async () => {
  copySample(project);
  await newSession([project]);
  const counts = await waitFor(
    async () => {
      const c = await js(`return Object.fromEntries([...document.querySelectorAll('[data-stat]')]
        .map((e) => [e.dataset.stat, e.querySelector('.stat-value').textContent]))`);
      return c.specs === '3' ? c : null;
    },
    { what: 'the project counts' }
  );
  assert.deepEqual(counts, { changes: '2', specs: '3', requirements: '5', archived: '1', stale: '0' });
  assert.equal(await js('return document.title'), 'Veltrix - sample-project');
  const text = await js('return document.querySelector("[data-page=overview]").textContent');
  assert.match(text, /Inkwell is a small note-taking web service/);
  // Tabs become links once a project is open, with the active-change badge.
  const tabs = await js(`return [...document.querySelectorAll('[data-nav]')].map((e) => e.tagName)`);
  assert.deepEqual(tabs, ['A', 'A', 'A', 'A', 'A', 'A']);
  // The index starts after the opening reads, and answers with its event.
  await waitFor(async () => (await invoke(driver, 'search_content', { projectPath: project, query: 'recovery' })).ok?.length > 0, {
    what: 'a search hit'
  });
  saveScreenshot(await driver.takeScreenshot(), 'e2e-overview-project.png');
});

test('a file written under openspec/ reaches the page as a change event', async () => {
  await start();
  await driver.executeAsyncScript(`const done = arguments[0]; window.__e2eChanged = 0;
    window.__VELTRIX__.listen('openspec-changed', () => window.__e2eChanged++).then(() => done(null));`);
  fs.writeFileSync(path.join(project, 'openspec/changes/add-note-tags/design.md'), '# Design\n\nTags are lower case.\n');
  await waitFor(() => js('return window.__e2eChanged > 0'), { what: 'openspec-changed' });
  const hits = await waitFor(async () => {
    const r = await invoke(driver, 'search_content', { projectPath: project, query: 'lower case' });
    return r.ok?.find((h) => h.file_path.endsWith('design.md')) ? r.ok : null;
  }, { what: 'the new file in the index' });
  assert.ok(hits.length > 0);
});

test('a folder sent over the socket opens; without openspec/ the Init dialog creates the tree', async () => {
  await freshWindow();
  const bare = fs.mkdtempSync(path.join(home, 'bare-'));
  await openProject(driver, bare);
  await waitFor(() => js('return document.querySelector("[data-dialog=init]") !== null'), { what: 'the Init dialog' });
  assert.match(await js('return document.querySelector("header").textContent'), /No openspec\//);
  // Claude is ticked by default; tick Cursor too, then Initialize.
  await js('document.querySelector("[data-dialog=init] [data-agent=cursor]").click()');
  await js(`[...document.querySelectorAll('[data-dialog=init] button')].find((b) => b.classList.contains('btn-confirm')).click()`);
  // The command writes on its own thread while the page goes on: wait for the whole tree.
  const made = ['openspec/config.yaml', 'openspec/specs', 'openspec/changes/archive', 'CLAUDE.md', '.claude/skills', '.cursor'];
  await waitFor(() => made.every((p) => fs.existsSync(path.join(bare, p))), { what: 'the new openspec/ tree' });
  for (const p of made) {
    assert.ok(fs.existsSync(path.join(bare, p)), p);
  }
  await waitFor(async () => !/No openspec\//.test(await js('return document.querySelector("header").textContent')), {
    what: 'the header badge to go'
  });
});

test('the recent-projects panel lists both projects, stars one first and removes one', async () => {
  await start();
  const other = path.join(home, 'other-project');
  copySample(other);
  await openProject(driver, other);
  // The list is written to disk after a project's index start; the panel's edits re-read it.
  const recentFile = path.join(home, '.veltrix/recent_projects.json');
  const saved = () => JSON.parse(fs.readFileSync(recentFile, 'utf8')).projects.map((p) => [p.path, p.starred]);
  await waitFor(() => fs.existsSync(recentFile) && JSON.parse(fs.readFileSync(recentFile, 'utf8')).projects.length === 2, {
    what: 'both projects saved as recent',
    timeout: 60000
  });
  await js('document.querySelector("[data-tour=header-recent-projects]").click()');
  const listed = () => js(`return [...document.querySelectorAll('[data-dialog=recent] [data-recent]')].map((e) => e.dataset.recent)`);
  const first = await waitFor(async () => ((await listed()).length === 2 ? listed() : null), { what: 'two recent projects' });
  assert.deepEqual(first, [other, project], 'the sample project was opened first, so it comes last');
  await js(`document.querySelector('[data-dialog=recent] [data-recent="${project}"] [data-action=star]').click()`);
  await waitFor(async () => (await listed())[0] === project, { what: 'the starred project first' });
  // The list re-renders while the star is saved; click once the entry's button is there.
  await waitFor(
    () => js(`const b = document.querySelector('[data-dialog=recent] [data-recent="${other}"] [data-action=remove]');
              if (b) b.click();
              return !!b`),
    { what: 'the remove button' }
  );
  await waitFor(async () => (await listed()).length === 1, { what: 'the removal' });
  // The page shows the edit before its save reaches the disk.
  await waitFor(() => saved().length === 1, { what: 'the removal on disk' });
  assert.deepEqual(saved(), [[project, true]]);
  // Opening the starred entry goes back to the sample project.
  await js(`document.querySelector('[data-dialog=recent] [data-recent="${project}"] [data-action=open]').click()`);
  await waitFor(() => js('return document.title === "Veltrix - sample-project"'), { what: 'the sample project' });
});

test('a web link in the rendered project context goes to the system opener', async () => {
  await start();
  fs.rmSync(openLog, { force: true });
  const config = path.join(project, 'openspec/config.yaml');
  const link = 'a[href="https://example.com/api-guide"]';
  // The watcher may still be arming itself after the opening, and the re-read waits behind the
  // index of the fresh copy on the command thread: write until the page has re-read the context.
  await waitFor(
    () => {
      fs.writeFileSync(config, 'schema: spec-driven\ncontext: |\n  See the [API guide](https://example.com/api-guide).\n');
      return js(`return document.querySelector('${link}') !== null`);
    },
    { what: 'the rendered link', interval: 700 }
  );
  // The page's own link handling takes the click (a tour step may cover the element for a real
  // pointer, so the click is dispatched on the link itself).
  await js(`document.querySelector('${link}').click()`);
  await waitFor(() => fs.existsSync(openLog) && fs.readFileSync(openLog, 'utf8').includes('https://example.com/api-guide'), {
    what: 'the opener'
  });
  assert.match(await driver.getCurrentUrl(), /^veltrix:\/\/localhost\//);
});

test('screenshots of the Overview in a light and a dark theme, in both languages', async () => {
  copySample(project);
  await freshWindow();
  for (const [theme, locale] of [['light', 'en'], ['light', 'zh-TW'], ['dark', 'en'], ['dark', 'zh-TW']]) {
    await freshPage(driver, { storage: { 'theme-preference': theme, veltrix_locale: locale } });
    await openProject(driver, project);
    await waitFor(() => js('return document.querySelector("[data-stat=specs] .stat-value")?.textContent === "3"'), {
      what: `the Overview (${theme}, ${locale})`
    });
    saveScreenshot(await driver.takeScreenshot(), `e2e-overview-${theme}-${locale}.png`);
  }
});

test('the upgrade dialog keeps the focus through the opening, closes on Escape, and is not offered again once done', async () => {
  // The header's tour seen, the tabs' not yet: that one must wait for the dialog.
  const headerSteps = ALL_TOUR_STEPS.filter((id) => id.startsWith('header-'));
  await freshWindow({ 'veltrix-tour-state': JSON.stringify({ viewedStepIds: headerSteps }) });
  // An older project set up for Cursor only: openspec/ without config.yaml and no skills yet.
  const legacy = fs.mkdtempSync(path.join(home, 'legacy-'));
  fs.mkdirSync(path.join(legacy, 'openspec/specs'), { recursive: true });
  fs.mkdirSync(path.join(legacy, 'openspec/changes/archive'), { recursive: true });
  fs.writeFileSync(path.join(legacy, '.cursorrules'), 'cursor rules\n');
  const dialog = 'document.querySelector("[data-dialog=migrate]")';

  await openProject(driver, legacy);
  await waitFor(() => js(`return ${dialog} !== null`), { what: 'the upgrade dialog' });
  // The navigation after the opening has run; the dialog still holds the focus.
  await waitFor(() => js('return location.pathname === "/"'), { what: 'the Overview' });
  await waitFor(() => js(`return ${dialog}?.contains(document.activeElement) ?? false`), { what: 'the focus in the dialog' });
  // No tour popover points at the tabs behind the dimmed dialog.
  assert.equal(await js('return document.querySelector(".driver-popover") === null'), true);
  // Tab walks the dialog's three buttons and stays inside it (the focus is not pulled back to
  // the frame at every step).
  const stops = [];
  for (let i = 0; i < 4; i++) {
    await (await driver.switchTo().activeElement()).sendKeys('\uE004');
    await nextFrames(driver);
    stops.push(await js(`const el = document.activeElement; return ${dialog}?.contains(el) && el.tagName === 'BUTTON' ? el.className : null`));
  }
  // The close button, "Later" and "Upgrade Now" (in whichever language the page is shown now).
  assert.deepEqual(stops.map((c) => c?.match(/btn-clear|btn-outline|btn-confirm/)?.[0]), ['btn-clear', 'btn-outline', 'btn-confirm', 'btn-clear']);
  await (await driver.switchTo().activeElement()).sendKeys('\uE00C');
  await waitFor(() => js(`return ${dialog} === null`), { what: 'Escape to close the dialog' });

  // Upgrading writes Cursor's skills; the next opening offers nothing.
  await js('document.querySelector(".driver-popover-close-btn")?.click()');
  await openProject(driver, legacy);
  await waitFor(() => js(`return ${dialog} !== null`), { what: 'the upgrade dialog again' });
  await js(`${dialog}.querySelector(".btn-confirm").click()`);
  await waitFor(() => js(`return ${dialog} === null`), { what: 'the upgrade to finish' });
  assert.ok(fs.existsSync(path.join(legacy, 'openspec/config.yaml')));
  assert.ok(fs.readdirSync(path.join(legacy, '.cursor/skills')).some((n) => n.startsWith('openspec-')));
  await js('document.querySelector(".driver-popover-close-btn")?.click()');
  await goTo(driver, '/settings', 'settings');
  await openProject(driver, legacy);
  await waitFor(() => js('return document.querySelector("[data-page=overview] [data-stat]") !== null'), { what: 'the Overview' });
  assert.equal(await js(`return ${dialog} === null`), true);
});
