// The Memo and Settings pages in the real window on a copy of the sample project: memos reach
// the project's memo file, agents their files, backups a ZIP and back, and the theme survives
// a restart.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, appRunning, invoke, settled, freshPage, openProject, goTo as goToPage, copySample
} from './driver.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { By, Key } = require('selenium-webdriver');

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'memo-project');
const memoFile = path.join(project, '.veltrix/todos.json');
const dialogAnswers = path.join(home, 'memo-settings-dialogs.txt');
let wd;
let driver;

const js = (script, ...args) => driver.executeScript(script, ...args);
const answerNextDialog = (answer) => fs.writeFileSync(dialogAnswers, `${answer}\n`);
const memosOnDisk = () => JSON.parse(fs.readFileSync(memoFile, 'utf8')).todos;
const memoTexts = () => js(`return [...document.querySelectorAll('[data-memo-list] li')].map((li) => li.textContent.trim())`);
const click = (selector) => js('document.querySelector(arguments[0]).click()', selector);

const goTo = (route, page) => goToPage(driver, route, page);

async function waitForDisk(check, what) {
  return waitFor(() => {
    try {
      return check();
    } catch {
      return false;
    }
  }, { what });
}

// The run's files share one home folder; this file's app gets a home of its own inside it, so
// its tour state, theme, recent projects and installed command never meet the other files'.
const appHome = path.join(home, 'memo-settings-home');

before(async () => {
  fs.mkdirSync(appHome, { recursive: true });
  wd = await startDriver({ HOME: appHome, VELTRIX_TEST_DIALOG_ANSWERS: dialogAnswers });
  driver = await wd.session();
});

// Every test starts on the Overview of an untouched copy of the sample project, opened through
// the folder dialog, with the shell command not installed.
beforeEach(async () => {
  copySample(project);
  fs.rmSync(path.join(appHome, '.local/bin/veltrix'), { force: true });
  await freshPage(driver);
  await openProject(driver, project, async () => {
    answerNextDialog(project);
    await click('[data-page=overview] [data-action=open-project]');
  });
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

test('memos are added, ticked, edited, deleted and dragged, and the memo file follows', async () => {
  await goTo('/todos', 'todos');
  assert.equal(fs.existsSync(memoFile), false);
  const field = await driver.findElement(By.css('[data-field=new-memo]'));
  for (const text of ['2. Build', '1.2. b', '1.1. a', '1. Setup', 'draft']) await field.sendKeys(text, Key.ENTER);
  await waitForDisk(() => memosOnDisk().length === 5, 'five memos on disk');
  assert.deepEqual(await memoTexts(), ['draft', '1. Setup', '1.1. a', '1.2. b', '2. Build']);
  assert.deepEqual(memosOnDisk().map((m) => [m.text, m.order, m.completed]), [
    ['draft', 0, false], ['1. Setup', 1, false], ['1.1. a', 2, false], ['1.2. b', 3, false], ['2. Build', 4, false]
  ]);
  assert.match(fs.readFileSync(path.join(project, '.gitignore'), 'utf8'), /^\.veltrix\/$/m);
  const idOf = (text) => memosOnDisk().find((m) => m.text === text).id;
  const row = (text) => `[data-memo-list] li[data-id="${idOf(text)}"]`;

  await click(`${row('2. Build')} input[type=checkbox]`);
  await waitForDisk(() => memosOnDisk().find((m) => m.text === '2. Build').completed, 'the tick on disk');
  assert.equal(await js('return document.querySelector("[data-count]").textContent'), '1/5');

  await click(`${row('draft')} [data-action=edit]`);
  const edit = await driver.findElement(By.css('[data-field=edit-memo]'));
  // (WebDriver's clear would blur the field, which commits the edit.)
  await edit.sendKeys(...Array(5).fill(Key.BACK_SPACE), 'final **note**', Key.ENTER);
  await waitForDisk(() => memosOnDisk()[0].text === 'final **note**', 'the edit on disk');
  assert.equal(await js(`return document.querySelector('${row('final **note**')} strong').textContent`), 'note');

  await click(`${row('final **note**')} [data-action=delete]`);
  await waitForDisk(() => memosOnDisk().length === 4, 'the deletion on disk');

  // A real pointer drag of "1.2. b" by its handle to above "1.1. a", in window coordinates.
  const centre = (selector) => js(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }`, selector);
  const from = await centre(`${row('1.2. b')} .drag-handle`);
  const to = await centre(`${row('1.1. a')} .drag-handle`);
  const actions = driver.actions({ async: true }).move({ origin: 'viewport', ...from }).press();
  for (let step = 1; step <= 8; step++) {
    actions.move({ origin: 'viewport', x: from.x, y: Math.round(from.y + ((to.y - 6 - from.y) * step) / 8), duration: 30 });
  }
  await actions.pause(200).release().perform();
  await waitForDisk(() => memosOnDisk()[1].text === '1.1. b', 'the renumbered memos on disk');
  assert.deepEqual(memosOnDisk().map((m) => [m.text, m.order]), [
    ['1. Setup', 0], ['1.1. b', 1], ['1.2. a', 2], ['2. Build', 3]
  ]);
  await waitFor(async () => (await memoTexts()).join('|') === '1. Setup|1.1. b|1.2. a|2. Build', { what: 'the new order on screen' });
  assert.equal(await js(`return document.querySelector('${row('1. Setup')}').classList.contains('main-item')`), true);
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-memo.png');
  await click('[data-tour=header-theme]');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-memo-dark.png');
});

test('the shell command card shows its status and installs and removes the command', async () => {
  await goTo('/settings', 'settings');
  const badge = () => js('return document.querySelector("[data-cli-status]")?.textContent.trim()');
  await waitFor(async () => (await badge()) === 'Not installed', { what: 'the shell command status' });
  const status = (await invoke(driver, 'get_cli_status', {})).ok;
  assert.ok(status.install_path.startsWith(appHome), status.install_path);
  await click('[data-action=cli-install]');
  await waitFor(async () => (await badge()) === 'Installed', { what: 'the installed badge' });
  assert.ok(fs.existsSync(status.install_path));
  await click('[data-action=cli-uninstall]');
  await waitFor(async () => (await badge()) === 'Not installed', { what: 'the badge after removal' });
  assert.equal(fs.existsSync(status.install_path), false);
  assert.match(await js('return document.querySelector("[data-version]").textContent'), /Current version: 1\.1\.2/);
});

test('an agent added in the dialog gets its files, and removing it takes them away', async () => {
  await goTo('/settings', 'settings');
  const badges = () => js(`return [...document.querySelectorAll('[data-agent-badge]')].map((b) => b.dataset.agentBadge)`);
  await waitFor(async () => (await badges()).join() === 'claude', { what: 'the installed agents' });
  const applyIn = async (agentId) => {
    await click('[data-action=manage-agents]');
    await waitFor(() => js('return document.querySelector("[data-dialog=agents]") !== null'), { what: 'the agents dialog' });
    await click(`[data-dialog=agents] [data-agent=${agentId}]`);
    await click('[data-dialog=agents] [data-action=apply]');
  };
  await applyIn('cline');
  // The command writes its files one after another on its own thread: wait for the last kind.
  await waitForDisk(
    () => fs.existsSync(path.join(project, 'CLINE.md')) && fs.readdirSync(path.join(project, '.clinerules/workflows')).length > 0,
    'CLINE.md and the workflow files'
  );
  await waitFor(async () => (await badges()).join() === 'claude,cline', { what: 'the new badge' });
  saveScreenshot(await driver.takeScreenshot(), 'e2e-settings.png');

  await applyIn('cline');
  // The removal runs on the command thread: wait for all of it, not its first file.
  await waitForDisk(
    () => !fs.existsSync(path.join(project, 'CLINE.md')) && !fs.existsSync(path.join(project, '.clinerules')),
    'CLINE.md and .clinerules to go'
  );
  await waitFor(async () => (await badges()).join() === 'claude', { what: 'the badge to go' });
});

test('a backup exported through the save dialog is a ZIP, and importing it restores openspec/', async () => {
  await goTo('/settings', 'settings');
  const zip = path.join(home, 'memo-backup.zip');
  fs.rmSync(zip, { force: true });
  answerNextDialog(zip);
  await click('[data-action=export]');
  await waitForDisk(() => fs.existsSync(zip) && fs.readFileSync(zip).subarray(0, 2).toString() === 'PK', 'the ZIP');
  await waitFor(() => js('return !document.querySelector("[data-action=export]").disabled'), { what: 'the export to end' });

  const spec = path.join(project, 'openspec/specs/notes/spec.md');
  const original = fs.readFileSync(spec, 'utf8');
  fs.rmSync(path.dirname(spec), { recursive: true });
  answerNextDialog(zip);
  await click('[data-action=import]');
  await waitFor(() => js('return document.querySelector("[data-selected-zip]")?.textContent'), { what: 'the chosen ZIP' }).then((t) =>
    assert.equal(t, 'Selected: memo-backup.zip')
  );
  await click('[data-action=execute-import]');
  await waitFor(() => js('return document.querySelector("[role=dialog] .btn-confirm") !== null'), { what: 'the import confirmation' });
  await click('[role=dialog] .btn-confirm');
  await waitForDisk(() => fs.readFileSync(spec, 'utf8') === original, 'the restored spec');
  await waitFor(() => js('return document.querySelector("[data-selected-zip]") === null'), { what: 'the selection to clear' });
  assert.ok(fs.readdirSync(path.join(appHome, '.veltrix/backups')).length > 0, 'the replaced tree was kept');
});

test('the chosen theme sticks across a restart', async () => {
  await goTo('/settings', 'settings');
  await click('[data-theme-id=gruvbox-dark]');
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'gruvbox-dark');
  await driver.quit();
  driver = null;
  await waitFor(() => !appRunning(), { what: 'the app to end' });
  driver = await wd.session();
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'gruvbox-dark');
  await waitFor(() => js('return document.querySelector("[data-nav=\\"/settings\\"]") !== null'), { what: 'the header' });
  await goTo('/settings', 'settings');
  assert.equal(await js('return document.querySelector("[data-theme-id=gruvbox-dark]").classList.contains("active")'), true);
  assert.equal(await js('return document.querySelector("[data-theme-name]").textContent'), 'Gruvbox Dark');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-settings-dark.png');
});
