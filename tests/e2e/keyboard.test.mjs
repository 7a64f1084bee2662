// Every dialog from the keyboard alone in the real window, on a copy of the sample project: real
// Tab, Enter and Escape keys (WebDriver sends them to the focused element, as a keyboard does).
// The focus moves into a dialog when it opens, Tab stays inside it, Enter on a button is that
// button's, and the focus goes back to the opener when it closes. A refused save keeps the draft.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, holdFor, nextFrames, settled, freshPage, openProject, goTo, copySample
} from './driver.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { Key } = require('selenium-webdriver');

const home = path.join(process.env.VELTRIX_E2E_HOME, 'keyboard-home');
const project = path.join(home, 'keyboard-project');
const changesDir = path.join(project, 'openspec/changes');
const TAGS = 'add-note-tags';
const dialogAnswers = path.join(home, 'dialog-answers.txt');
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const press = async (...keys) => {
  for (const key of keys) {
    await (await driver.switchTo().activeElement()).sendKeys(key);
    await nextFrames(driver);
  }
};
// Where the focus is, in words a failure message can show.
const focused = () =>
  js(`const el = document.activeElement;
    return { inDialog: !!el.closest('[role=dialog], [data-dialog]'), action: el.dataset.action ?? null,
      label: el.getAttribute('aria-label'), text: el.textContent.trim().slice(0, 40), tag: el.tagName,
      role: el.getAttribute('role'), agent: el.closest('[data-agent]')?.dataset.agent ?? null,
      recent: el.closest('[data-recent]')?.dataset.recent ?? null,
      option: el.dataset.option ?? null, opacity: getComputedStyle(el).opacity }`);
const focusOn = (selector) => js('document.querySelector(arguments[0]).focus()', selector);
const dialogOpen = () => js('return document.querySelector("[role=dialog]") !== null');
const focusIn = (what) => waitFor(async () => (await focused()).inDialog, { what: `the focus in ${what}` });
const focusBackOn = (selector, what) =>
  waitFor(() => js('return document.activeElement === document.querySelector(arguments[0])', selector), { what: `the focus back on ${what}` });

// Tabs through the open dialog `count` times and answers every stop, all of which lie inside it.
async function walk(count, shift = false) {
  const stops = [];
  for (let i = 0; i < count; i++) {
    await press(shift ? Key.chord(Key.SHIFT, Key.TAB) : Key.TAB);
    const at = await focused();
    assert.equal(at.inDialog, true, `Tab ${i + 1} left the dialog for ${JSON.stringify(at)}`);
    stops.push(at);
  }
  return stops;
}

before(async () => {
  fs.mkdirSync(home, { recursive: true });
  wd = await startDriver({ HOME: home, VELTRIX_TEST_DIALOG_ANSWERS: dialogAnswers });
  driver = await wd.session();
});

// Every test starts on In Progress of an untouched copy of the sample project, the only recent one.
beforeEach(async () => {
  copySample(project);
  await freshPage(driver, { home });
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

test('the delete confirmation starts on Cancel, Enter there keeps the change, and Tab stays inside', async () => {
  const del = `[data-change="${TAGS}"] [data-action=delete]`;
  await focusOn(del);
  await press(Key.ENTER);
  await waitFor(dialogOpen, { what: 'the confirmation' });
  await focusIn('the confirmation');
  assert.deepEqual(
    [(await focused()).action, (await focused()).inDialog],
    ['cancel', true],
    'the focus starts on Cancel'
  );
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-confirm.png');
  const round = await walk(3);
  assert.deepEqual(round.map((s) => s.action ?? s.label), ['confirm', 'Cancel', 'cancel']);
  const back = await walk(1, true);
  assert.equal(back[0].label, 'Cancel', 'Shift+Tab goes back to the close button');
  await press(Key.TAB, Key.ENTER);
  await waitFor(async () => !(await dialogOpen()), { what: 'the confirmation to close' });
  await focusBackOn(del, 'Delete');
  await holdFor(300); // time for a deletion that must not come
  assert.equal(fs.existsSync(path.join(changesDir, TAGS)), true, 'Enter on Cancel deletes nothing');
  // Escape closes it as well, and the focus comes back again.
  await press(Key.ENTER);
  await waitFor(dialogOpen, { what: 'the confirmation again' });
  await press(Key.ESCAPE);
  await waitFor(async () => !(await dialogOpen()), { what: 'Escape to close it' });
  assert.equal(await js(`return document.activeElement === document.querySelector('${del}')`), true);
  assert.equal(fs.existsSync(path.join(changesDir, TAGS)), true);
});

test('the archive preview walks its checkbox and buttons by Tab, ticks with Space, and closes on Escape', async () => {
  const archive = `[data-change="${TAGS}"] [data-action=archive]`;
  await focusOn(archive);
  await press(Key.ENTER);
  await waitFor(() => js('return document.querySelector("[data-option=mark-tasks]") !== null'), { what: 'the preview' });
  await focusIn('the preview');
  const stops = await walk(6);
  const names = stops.map((s) => s.option ?? s.action ?? s.label);
  assert.ok(names.includes('mark-tasks'), `the task box is a Tab stop: ${JSON.stringify(names)}`);
  assert.ok(names.includes('confirm-archive'), `Confirm Archive is a Tab stop: ${JSON.stringify(names)}`);
  while ((await focused()).option !== 'mark-tasks') await press(Key.TAB);
  await press(Key.SPACE);
  assert.equal(await js('return document.querySelector("[data-option=mark-tasks]").checked'), true);
  assert.match(await js('return document.querySelector("[data-tasks-line]").textContent'), /will be marked as complete/);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-archive.png');
  await press(Key.ESCAPE);
  await waitFor(async () => !(await dialogOpen()), { what: 'the preview to close' });
  assert.equal(fs.existsSync(path.join(changesDir, TAGS)), true, 'nothing archived');
  assert.equal(await js(`return document.activeElement === document.querySelector('${archive}')`), true);
});

test('a task row shows its delete button to the keyboard, and a refused proposal save keeps the draft', async () => {
  await focusOn(`[data-change="${TAGS}"] [data-toggle]`);
  await press(Key.ENTER);
  await waitFor(() => js(`return document.querySelector('[data-change="${TAGS}"] .task-text') !== null`), {
    what: 'the task list'
  });
  await focusOn(`[data-change="${TAGS}"] .task-text`);
  await press(Key.TAB);
  const del = await focused();
  assert.equal(del.label, 'Delete task');
  assert.equal(del.opacity, '1', 'shown while it has the focus');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-task-delete.png');

  await js(`document.querySelector('[data-change="${TAGS}"] [data-tab=proposal]').click()`);
  await js(`document.querySelector('[data-change="${TAGS}"] [data-action=edit]').click()`);
  const area = `[data-change="${TAGS}"] textarea`;
  await waitFor(() => js(`return document.querySelector('${area}') !== null`), { what: 'the editor' });
  await focusOn(area);
  await press(Key.chord(Key.CONTROL, Key.END), '\nA line typed by hand.');
  // proposal.md becomes a link that leaves the project: the write is refused.
  const proposal = path.join(changesDir, TAGS, 'proposal.md');
  const before = fs.readFileSync(proposal, 'utf8');
  const outside = path.join(home, 'outside.md');
  fs.writeFileSync(outside, 'outside\n');
  fs.rmSync(proposal);
  fs.symlinkSync(outside, proposal);
  await js(`document.querySelector('[data-change="${TAGS}"] [data-action=save-edit]').click()`);
  const toast = await waitFor(() => js('return document.querySelector("li.toast.error ._toastMsg")?.textContent ?? null'), {
    what: 'the error toast'
  });
  assert.match(toast, /^\s*Failed to save proposal: \S/);
  assert.equal(fs.readFileSync(outside, 'utf8'), 'outside\n', 'nothing written outside the project');
  assert.match(await js(`return document.querySelector('${area}')?.value ?? ''`), /A line typed by hand\.$/);
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-save-refused.png');
  // Once the file is a file again, the same draft is saved.
  fs.rmSync(proposal);
  fs.writeFileSync(proposal, before);
  await js(`document.querySelector('[data-change="${TAGS}"] [data-action=save-edit]').click()`);
  await waitFor(() => fs.readFileSync(proposal, 'utf8').endsWith('A line typed by hand.'), { what: 'the draft on disk' });
});

test('Manage Agents walks every agent row by Tab, ticks with Space, and gives the focus back', async () => {
  await goTo(driver, '/settings', 'settings');
  const manage = '[data-page=settings] [data-action=manage-agents]';
  await waitFor(() => js(`return document.querySelector('${manage}') !== null`), { what: 'the Settings page' });
  await focusOn(manage);
  await press(Key.ENTER);
  await waitFor(() => js('return document.querySelectorAll("[data-dialog=agents] [data-agent]").length === 21'), {
    what: 'Manage Agents'
  });
  await focusIn('Manage Agents');
  const stops = await walk(25);
  const agents = new Set(stops.map((s) => s.agent).filter(Boolean));
  assert.equal(agents.size, 21, 'every agent row is a Tab stop');
  while ((await focused()).agent !== 'cursor') await press(Key.TAB);
  await press(Key.SPACE);
  assert.equal(await js('return document.querySelector("[data-agent=cursor]").dataset.change'), 'add');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-agents.png');
  await press(Key.ESCAPE);
  await waitFor(async () => !(await dialogOpen()), { what: 'Manage Agents to close' });
  assert.equal(await js(`return document.activeElement === document.querySelector('${manage}')`), true);
  assert.equal(fs.existsSync(path.join(project, '.cursor')), false, 'nothing applied');
});

test('the recent projects panel takes the focus and reaches its star and remove buttons', async () => {
  const toggle = '[data-tour=header-recent-projects]';
  await focusOn(toggle);
  await press(Key.ENTER);
  await waitFor(() => js('return document.querySelector("[data-dialog=recent] [data-recent]") !== null'), { what: 'the panel' });
  await waitFor(async () => {
    const at = await focused();
    return at.recent === project && at.action === 'open';
  }, { what: 'the focus on the first project' });
  await press(Key.chord(Key.SHIFT, Key.TAB));
  const star = await focused();
  assert.deepEqual([star.action, star.opacity, star.recent], ['star', '1', project]);
  await press(Key.TAB, Key.TAB);
  assert.deepEqual([(await focused()).action, (await focused()).recent], ['remove', project]);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-recent.png');
  await press(Key.TAB, Key.TAB, Key.TAB);
  assert.deepEqual([(await focused()).action, (await focused()).recent], ['open', project], 'Tab goes round inside the panel');
  await press(Key.ESCAPE);
  await waitFor(() => js('return document.querySelector("[data-dialog=recent]") === null'), { what: 'the panel to close' });
  assert.equal(await js(`return document.activeElement === document.querySelector('${toggle}')`), true);
});

test('the Initialise dialog of a folder without openspec/ takes the focus and walks every agent row', async () => {
  const bare = path.join(home, 'bare-project');
  fs.mkdirSync(bare, { recursive: true });
  fs.writeFileSync(dialogAnswers, `${bare}\n`);
  const openButton = '[data-tour=header-open-project]';
  await focusOn(openButton);
  await press(Key.ENTER);
  await waitFor(() => js('return document.querySelectorAll("[data-dialog=init] [data-agent]").length === 21'), {
    what: 'the Initialise dialog'
  });
  await focusIn('the Initialise dialog');
  const stops = await walk(24);
  assert.equal(new Set(stops.map((s) => s.agent).filter(Boolean)).size, 21, 'every agent row is a Tab stop');
  assert.ok(stops.some((s) => s.text === 'Initialize'), 'Initialize is a Tab stop');
  while ((await focused()).agent !== 'cursor') await press(Key.TAB);
  await press(Key.SPACE);
  assert.equal(await js('return document.querySelector("[data-agent=cursor] input").checked'), true);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-keyboard-init.png');
  await press(Key.ESCAPE);
  await waitFor(async () => !(await dialogOpen()), { what: 'the Initialise dialog to close' });
  assert.equal(fs.existsSync(path.join(bare, 'openspec')), false, 'nothing initialised');
});
