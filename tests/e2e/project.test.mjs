// The app opened on the sample project from its launch argument: the native handlers and the
// Overview together in the real window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, waitFor, saveScreenshot, invoke } from './driver.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'sample-project');
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);

before(async () => {
  fs.cpSync(path.join(root, 'examples/sample-project'), project, { recursive: true });
  wd = await startDriver();
  driver = await wd.session([project]);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  wd?.stop();
});

test('the launch argument opens the project and the Overview shows its counts and context', async () => {
  const counts = await waitFor(
    async () => {
      const c = await js(`return Object.fromEntries([...document.querySelectorAll('[data-stat]')]
        .map((e) => [e.dataset.stat, e.querySelector('.stat-value').textContent]))`);
      return c.specs === '3' ? c : null;
    },
    { what: 'the project counts' }
  );
  assert.deepEqual(counts, { changes: '2', specs: '3', archived: '1', stale: '0' });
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
  await js(`window.__e2eChanged = 0; window.__VELTRIX__.listen('openspec-changed', () => window.__e2eChanged++)`);
  fs.writeFileSync(path.join(project, 'openspec/changes/add-note-tags/design.md'), '# Design\n\nTags are lower case.\n');
  await waitFor(() => js('return window.__e2eChanged > 0'), { what: 'openspec-changed' });
  const hits = await waitFor(async () => {
    const r = await invoke(driver, 'search_content', { projectPath: project, query: 'lower case' });
    return r.ok?.find((h) => h.file_path.endsWith('design.md')) ? r.ok : null;
  }, { what: 'the new file in the index' });
  assert.ok(hits.length > 0);
});
