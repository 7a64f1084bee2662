// The In Progress page in the real window, on a copy of the sample project (two active changes):
// its edits reach the files on disk, and archive and delete move or remove the change folders.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, waitFor, saveScreenshot, freshPage, openProject, goTo, settled, stillFor, copySample } from './driver.mjs';

// A home of its own: the tour state, recent projects and web storage this file leaves behind
// must not reach the files that expect a first start.
const home = path.join(process.env.VELTRIX_E2E_HOME, 'changes-home');
const project = path.join(home, 'changes-project');
const changesDir = path.join(project, 'openspec/changes');
const TAGS = 'add-note-tags';
const TWO_FACTOR = 'add-two-factor';
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const read = (...p) => fs.readFileSync(path.join(changesDir, ...p), 'utf8');
const inRow = (id, sel) => `document.querySelector('[data-change="${id}"] ${sel}')`;
const click = (expr) => js(`${expr}.click()`);
// Sets a text field the way typing does: the page listens for input events.
const type = (expr, value) =>
  js(`const el = ${expr}; el.value = arguments[0]; el.dispatchEvent(new Event('input', { bubbles: true }));`, value);
const dialogText = () => js('return document.querySelector("[role=dialog]")?.textContent ?? null');

before(async () => {
  fs.mkdirSync(home, { recursive: true });
  wd = await startDriver({ HOME: home });
  driver = await wd.session();
});

// Every test starts on In Progress of an untouched copy of the sample project (two active changes).
beforeEach(async () => {
  copySample(project);
  await freshPage(driver);
  await openProject(driver, project);
  await goTo(driver, '/changes', 'changes');
  await waitFor(() => js('return document.querySelectorAll("[data-page=changes] [data-change]").length === 2'), {
    what: 'the two change rows'
  });
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

// The contrast of an element's text against the background it is drawn on, from the window's own
// computed colours (the nearest ancestor with an opaque background when it has none itself).
const CONTRAST = `
  const rgb = (c) => c.match(/[\\d.]+/g).map(Number);
  const opaque = (el) => { for (; el; el = el.parentElement) { const c = rgb(getComputedStyle(el).backgroundColor); if (c.length < 4 || c[3] > 0.5) return c; } return [255, 255, 255]; };
  const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)]; return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
`;

test('In Progress and Settings stay readable in high-contrast-dark and nord-dark', async () => {
  for (const id of ['high-contrast-dark', 'nord-dark']) {
    await click('document.querySelector("[data-nav=\\"/settings\\"]")');
    await waitFor(() => js('return document.querySelector("[data-page=settings] [data-card=update]") !== null'), { what: 'the Settings page' });
    await click(`document.querySelector("[data-theme-id=${id}]")`);
    assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), id);
    // This build has no update server: the card says so and reports no failure.
    const card = await waitFor(() => js('return document.querySelector("[data-update-unconfigured]")?.textContent ?? null'), {
      what: 'the update card'
    });
    assert.equal(card, 'Updates are not set up for this build.');
    assert.doesNotMatch(await js('return document.querySelector("[data-card=update]").textContent'), /failed/);
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-settings-${id}.png`);

    await click('document.querySelector("[data-nav=\\"/changes\\"]")');
    await waitFor(() => js('return document.querySelectorAll("[data-page=changes] [data-change]").length === 2'), { what: 'the rows' });
    await click(inRow(TAGS, '.change-row'));
    await waitFor(() => js(`return ${inRow(TAGS, '[data-task-id] .task-check')} !== null`), { what: 'the task list' });
    const ratios = await js(`${CONTRAST}
      const text = (el) => ratio(rgb(getComputedStyle(el).color), opaque(el));
      const track = document.querySelector('[data-change="${TAGS}"] .progress-track');
      return {
        navBadge: text(document.querySelector('[data-nav="/changes"] [data-badge]')),
        tabBadge: text(document.querySelector('[data-change="${TAGS}"] .tab-active .tab-badge')),
        taskText: text(document.querySelector('[data-change="${TAGS}"] .task-text')),
        track: ratio(rgb(getComputedStyle(track).backgroundColor), opaque(track.parentElement))
      };`);
    for (const [what, min] of [['navBadge', 4.5], ['tabBadge', 4.5], ['taskText', 4.5], ['track', 3]]) {
      assert.ok(ratios[what] >= min, `${id}: ${what} ${ratios[what].toFixed(2)}:1`);
    }
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-changes-${id}.png`);
    await click(inRow(TAGS, '.change-row'));
    await waitFor(() => js(`return ${inRow(TAGS, '[data-task-id]')} === null`), { what: 'the row to collapse' });
  }
});

test('expanding a change and ticking a task rewrites that line of tasks.md', async () => {
  await driver.executeAsyncScript(`const done = arguments[0];
    window.__VELTRIX__.listen('openspec-changed', () => window.__e2eChangeEvents++).then(() => done(null));`);
  assert.equal(await js('return document.querySelector("[data-count]").textContent'), '2');
  await click(inRow(TAGS, '.change-row'));
  await waitFor(() => js(`return ${inRow(TAGS, '[data-task-id] .task-check')} !== null`), { what: 'the task list' });
  await js('window.__e2eChangeEvents = 0');
  await click(inRow(TAGS, '[data-task-id] .task-check'));
  await waitFor(() => read(TAGS, 'tasks.md').includes('- [x] 1.1'), { what: 'tasks.md to change' });
  assert.equal(
    read(TAGS, 'tasks.md'),
    '## 1. Tags\n- [x] 1.1 Tags table and note-tag link table\n- [ ] 1.2 Tag editor on the note page\n- [ ] 1.3 Filter the note list by a tag\n'
  );
  // The refresh reaches the row's counts.
  await waitFor(() => js(`return ${inRow(TAGS, '[data-subtitle]')}.textContent.includes('1/3')`), { what: 'the new count' });

  // Drag the last task by its handle above the section header, once the watcher's own refresh
  // of the tick has landed (a redraw during the drag would end it; on a loaded machine the
  // refresh can take more than a second): its event has come, and the page has not changed for
  // longer than the refresh waits after an event.
  await waitFor(() => js('return window.__e2eChangeEvents > 0'), { what: 'the watcher event of the tick' });
  await stillFor(driver, '[data-page=changes]', 600);
  // Viewport points, since the rows move under the pointer while it drags.
  const [from, to] = await js(`const box = (e) => { const r = e.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), h: r.height }; };
    const row = document.querySelector('[data-change="${TAGS}"]');
    return [box(row.querySelectorAll('.task-drag-handle')[2]), box(row.querySelector('.task-header'))];`);
  const actions = driver.actions({ async: true }).move({ origin: 'viewport', x: from.x, y: from.y }).press();
  const target = to.y - Math.round(to.h / 2) + 2;
  for (let k = 1; k <= 8; k++) {
    actions.move({ origin: 'viewport', x: from.x, y: Math.round(from.y + ((target - from.y) * k) / 8), duration: 60 });
  }
  await actions.pause(200).release().perform();
  await waitFor(() => read(TAGS, 'tasks.md').startsWith('- [ ] 1.3'), { what: 'the moved line in tasks.md' });
  assert.equal(
    read(TAGS, 'tasks.md'),
    '- [ ] 1.3 Filter the note list by a tag\n## 1. Tags\n- [x] 1.1 Tags table and note-tag link table\n- [ ] 1.2 Tag editor on the note page\n'
  );
  await waitFor(
    () => js(`return [...document.querySelectorAll('[data-change="${TAGS}"] [data-task-id]')].map((e) => e.textContent.trim()).join('|')`)
      .then((t) => t.startsWith('1.3 Filter')),
    { what: 'the page to show the moved task first' }
  );
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-changes.png');
  await click('document.querySelector("[data-tour=header-theme]")');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-changes-dark.png');
});

// Expands a change's row and waits for its tabs.
async function expand(id) {
  await click(inRow(id, '.change-row'));
  await waitFor(() => js(`return ${inRow(id, '[data-tab=proposal]')} !== null`), { what: `the tabs of ${id}` });
}

// Opens a tab of an expanded row and its editor, once the tab's text has loaded.
async function edit(id, tab) {
  await click(inRow(id, `[data-tab=${tab}]`));
  await waitFor(() => js(`return ${inRow(id, '[data-action=edit]')} !== null`), { what: `the Edit button of ${tab}` });
  await click(inRow(id, '[data-action=edit]'));
  await waitFor(() => js(`return ${inRow(id, 'textarea')} !== null`), { what: `the ${tab} editor` });
}

test('the proposal editor saves to proposal.md', async () => {
  await expand(TAGS);
  await edit(TAGS, 'proposal');
  await type(inRow(TAGS, 'textarea'), '# Why\n\nTags make notes easy to find.\n');
  await click(inRow(TAGS, '[data-action=save-edit]'));
  await waitFor(() => read(TAGS, 'proposal.md') === '# Why\n\nTags make notes easy to find.\n', { what: 'proposal.md' });
  await waitFor(() => js(`return ${inRow(TAGS, 'textarea')} === null`), { what: 'the editor to close' });
  assert.match(await js(`return ${inRow(TAGS, '[data-panel=proposal]')}.textContent`), /Tags make notes easy to find/);
});

test('a change deleted on disk while its proposal is edited keeps the editor and the draft; Save writes it back', async () => {
  await expand(TAGS);
  await edit(TAGS, 'proposal');
  const draft = '# Why\n\nTags, written while the folder went away.\n';
  await type(inRow(TAGS, 'textarea'), draft);
  fs.rmSync(path.join(changesDir, TAGS), { recursive: true });
  const notice = await waitFor(() => js(`return ${inRow(TAGS, '[data-gone]')}?.textContent ?? null`), { what: 'the word that it is gone' });
  assert.equal(notice.trim(), 'This change was deleted on disk. Save to create it again with your text, or Cancel to discard your edits.');
  assert.equal(await js(`return ${inRow(TAGS, 'textarea')}.value`), draft);
  assert.equal(await js('return document.querySelectorAll("[data-page=changes] [data-change]").length'), 2);
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-changes-gone.png');

  await click(inRow(TAGS, '[data-action=save-edit]'));
  await waitFor(() => fs.existsSync(path.join(changesDir, TAGS, 'proposal.md')), { what: 'proposal.md to be written again' });
  assert.equal(read(TAGS, 'proposal.md'), draft);
  await waitFor(() => js(`return ${inRow(TAGS, '[data-gone]')} === null && ${inRow(TAGS, 'textarea')} === null`), {
    what: 'the notice and the editor to close'
  });
  assert.match(await js(`return ${inRow(TAGS, '[data-panel=proposal]')}.textContent`), /written while the folder went away/);
  // Listed from disk again, still open.
  await stillFor(driver, '[data-page=changes]', 600);
  assert.equal(await js(`return ${inRow(TAGS, '[data-panel=proposal]')} !== null`), true);
  assert.equal(await js('return document.querySelectorAll("[data-page=changes] [data-change]").length'), 2);
});

test('a change deleted on disk while its delta spec is edited goes once the draft is discarded', async () => {
  await expand(TAGS);
  await edit(TAGS, 'specs');
  await type(inRow(TAGS, 'textarea'), '## ADDED Requirements\n### Requirement: Kept\nA draft.\n');
  fs.rmSync(path.join(changesDir, TAGS), { recursive: true });
  await waitFor(() => js(`return ${inRow(TAGS, '[data-gone]')} !== null`), { what: 'the word that it is gone' });
  // Only this row is kept for its draft; the rest of the list follows the disk.
  fs.rmSync(path.join(changesDir, TWO_FACTOR), { recursive: true });
  await waitFor(() => js(`return ${inRow(TWO_FACTOR, '')} === null`), { what: 'the other change to leave the list' });
  assert.match(await js(`return ${inRow(TAGS, 'textarea')}.value`), /Requirement: Kept/);
  await click(inRow(TAGS, '[data-action=cancel-edit]'));
  await waitFor(() => js(`return ${inRow(TAGS, '')} === null`), { what: 'the row to go' });
  await waitFor(() => js('return document.querySelector("[data-page=changes]").textContent.includes("No active changes.")'), {
    what: 'the empty list'
  });
  assert.equal(fs.existsSync(path.join(changesDir, TAGS)), false);
});

test('saving a delta spec the validator rejects asks first; cancelling writes nothing', async () => {
  const before = read(TAGS, 'specs/notes/spec.md');
  await expand(TAGS);
  await edit(TAGS, 'specs');
  await type(inRow(TAGS, 'textarea'), 'just some prose, no delta sections\n');
  await click(inRow(TAGS, '[data-action=save-edit]'));
  const text = await waitFor(() => dialogText(), { what: 'the format warning' });
  assert.match(text, /Spec Format Warning/);
  assert.match(text, /Save anyway\?/);
  await click('[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Cancel")');
  await waitFor(async () => (await dialogText()) === null, { what: 'the warning to close' });
  assert.equal(await js(`return ${inRow(TAGS, 'textarea')} !== null`), true);
  assert.equal(read(TAGS, 'specs/notes/spec.md'), before);
  await click(inRow(TAGS, '[data-action=cancel-edit]'));
});

test('archiving through the preview dialog moves the change into the archive', async () => {
  await click(inRow(TWO_FACTOR, '[data-action=archive]'));
  await waitFor(() => js('return document.querySelector("[data-dialog=archive-preview] [data-spec-update]") !== null'), {
    what: 'the archive preview'
  });
  const box = await js('return document.querySelector("[data-incomplete-tasks]").textContent');
  assert.match(box, /3 task\(s\) incomplete/);
  await click('document.querySelector("[data-option=mark-tasks]")');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-changes-archive.png');
  await click('document.querySelector("[data-action=confirm-archive]")');
  await waitFor(() => !fs.existsSync(path.join(changesDir, TWO_FACTOR)), { what: 'the change folder to move' });
  const moved = fs.readdirSync(path.join(changesDir, 'archive')).filter((n) => n.endsWith(`-${TWO_FACTOR}`));
  assert.equal(moved.length, 1);
  assert.doesNotMatch(read('archive', moved[0], 'tasks.md'), /- \[ \]/);
  await waitFor(() => js(`return ${inRow(TWO_FACTOR, '')} === null`), { what: 'the row to go' });
});

test('delete asks for confirmation, then removes the change', async () => {
  // The last active change, so the list is empty once it goes.
  fs.rmSync(path.join(changesDir, TWO_FACTOR), { recursive: true });
  await waitFor(() => js(`return ${inRow(TWO_FACTOR, '')} === null`), { what: 'the other change to leave the list' });
  await click(inRow(TAGS, '[data-action=delete]'));
  const text = await waitFor(() => dialogText(), { what: 'the delete question' });
  assert.match(text, /Delete "add-note-tags"\? This cannot be undone\./);
  assert.ok(fs.existsSync(path.join(changesDir, TAGS)));
  await click('document.querySelector("[role=dialog] .btn-danger")');
  await waitFor(() => !fs.existsSync(path.join(changesDir, TAGS)), { what: 'the change folder to go' });
  await waitFor(() => js('return document.querySelector("[data-page=changes]").textContent.includes("No active changes.")'), {
    what: 'the empty list'
  });
});
