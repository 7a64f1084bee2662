// The desktop shell end to end: embedded assets, the command bridge, the window lifecycle,
// the second-launch hand-over and the navigation policy.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  startDriver, invoke, appRunning, waitFor, holdFor, windowState, windowClass, pressCloseButton, saveScreenshot, appBinary,
  freshPage, repoRoot
} from './driver.mjs';

const home = process.env.VELTRIX_E2E_HOME;
const openLog = path.join(home, 'opened.txt');
const dialogAnswers = path.join(home, 'dialog-answers.txt');
const project = fs.mkdtempSync(path.join(home, 'project-'));
let wd;
let driver;

before(async () => {
  wd = await startDriver({ VELTRIX_TEST_OPEN_LOG: openLog, VELTRIX_TEST_DIALOG_ANSWERS: dialogAnswers });
  driver = await wd.session();
});

// Every test starts on a fresh page with no project, the tour seen (it would cover the link the
// navigation test clicks), the window shown and nothing opened or answered yet.
beforeEach(async () => {
  fs.rmSync(openLog, { force: true });
  fs.rmSync(dialogAnswers, { force: true });
  await freshPage(driver);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

test('the page loads from the embedded assets on our own secure scheme', async () => {
  assert.match(await driver.getCurrentUrl(), /^veltrix:\/\/localhost\//);
  await waitFor(() => driver.executeScript('return document.querySelector("[data-page=overview]") !== null'), {
    what: 'the Overview page'
  });
  assert.equal(await driver.executeScript('return window.isSecureContext'), true);
  assert.equal(await driver.executeScript('return typeof crypto.randomUUID()'), 'string');
  const styles = await driver.executeScript('return document.styleSheets.length');
  assert.ok(styles > 0, 'style sheets were served');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-window.png');
});

test('a route loaded directly is served by its prerendered page', async () => {
  await driver.get('veltrix://localhost/specs');
  await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-page=specs]") !== null')), {
    what: 'the Specs page'
  });
  await driver.get('veltrix://localhost/no/such/page');
  const status = await waitFor(() => driver.executeScript('return document.querySelector("h1")?.textContent'), {
    what: 'the error page'
  });
  assert.equal(status, '404');
  await driver.get('veltrix://localhost/');
});

test('commands answer through the bridge, and every failure rejects', async () => {
  assert.deepEqual(await invoke(driver, 'ping', {}), { ok: 'pong' });
  assert.deepEqual(await invoke(driver, 'ping'), { ok: 'pong' });
  assert.deepEqual(await invoke(driver, 'no_such_command', {}), { err: 'command no_such_command not found' });
  assert.deepEqual(await invoke(driver, 'list_specs', { projectPath: '/nonexistent' }), { ok: [] });
  assert.deepEqual(await invoke(driver, 'open_url', {}), {
    err: 'invalid args `url` for command `open_url`: missing required key url'
  });
  assert.deepEqual(await invoke(driver, 'open_url', { url: 'file:///etc/passwd' }), {
    err: "Refusing to open 'file:///etc/passwd': only http, https, mailto and tel links can be opened"
  });
  assert.deepEqual(await invoke(driver, 'shell:app_version', {}), { ok: '1.1.2' });
  assert.deepEqual(await invoke(driver, 'get_initial_project_path_cmd', {}), { ok: null });
});

test('the shell services answer the page: dialogs, badge, dragging', async () => {
  fs.writeFileSync(dialogAnswers, `${project}\n\n/tmp/backup.zip\n`);
  assert.deepEqual(await invoke(driver, 'shell:open_dialog', { directory: true, title: 'Select Project Directory' }), {
    ok: project
  });
  assert.deepEqual(await invoke(driver, 'shell:open_dialog', { filters: [{ name: 'ZIP', extensions: ['zip'] }] }), {
    ok: null
  });
  assert.deepEqual(await invoke(driver, 'shell:save_dialog', { defaultPath: 'backup.zip' }), { ok: '/tmp/backup.zip' });
  assert.equal(fs.readFileSync(dialogAnswers, 'utf8'), '');
  assert.deepEqual(await invoke(driver, 'shell:set_badge_count', { count: 3 }), { ok: null });
  assert.deepEqual(await invoke(driver, 'shell:set_badge_count', { count: null }), { ok: null });
  // No pointer press started it, so there is nothing to drag from: a clear refusal.
  assert.deepEqual(await invoke(driver, 'shell:start_dragging', {}), { err: 'no pointer press to drag from' });
  assert.deepEqual(await invoke(driver, 'shell:no_such_service', {}), { err: 'shell service shell:no_such_service not found' });
});

test('the page cannot leave our scheme; a clicked web link goes to the system opener', async () => {
  await driver.executeScript('location.href = "https://example.com/away"');
  await holdFor(500); // time for a navigation that must not come
  assert.match(await driver.getCurrentUrl(), /^veltrix:\/\/localhost\//);

  await driver.executeScript(`
    const a = document.createElement('a');
    a.href = 'https://example.com/clicked';
    a.id = 'e2e-link';
    a.textContent = 'outside';
    document.body.prepend(a);`);
  await driver.findElement({ css: '#e2e-link' }).click();
  const opened = await waitFor(() => fs.existsSync(openLog) && fs.readFileSync(openLog, 'utf8'), {
    what: 'the opener'
  });
  assert.equal(opened, 'https://example.com/clicked\n');
  assert.match(await driver.getCurrentUrl(), /^veltrix:\/\/localhost\//);
  assert.equal(await driver.executeScript('return window.open("https://example.com/popup")'), null);
});

test('the window carries the application id as its class, the name of its desktop file', () => {
  const desktop = path.join(repoRoot, 'packaging/dev.veltrix.Veltrix.desktop');
  assert.equal(windowClass(), 'dev.veltrix.Veltrix dev.veltrix.Veltrix');
  assert.equal(path.basename(desktop, '.desktop'), 'dev.veltrix.Veltrix');
  assert.match(fs.readFileSync(desktop, 'utf8'), /^StartupWMClass=dev\.veltrix\.Veltrix$/m);
});

test('closing the window hides it; a second launch shows it and hands over its folder', async () => {
  await driver.executeScript(`
    window.__e2eEvents = [];
    window.__VELTRIX__.listen('open-project', (p) => window.__e2eEvents.push(p));`);
  assert.equal(windowState(), 'viewable');
  pressCloseButton();
  await waitFor(() => windowState() === 'unmapped', { what: 'the window to hide' });
  // The process and its page are still there.
  assert.deepEqual(await invoke(driver, 'ping', {}), { ok: 'pong' });

  const second = spawnSync(appBinary, [project], { encoding: 'utf8', timeout: 20000 });
  assert.equal(second.status, 0, second.stderr);
  await waitFor(() => windowState() === 'viewable', { what: 'the window to come back' });
  const events = await waitFor(async () => {
    const e = await driver.executeScript('return window.__e2eEvents');
    return e.length ? e : null;
  }, { what: 'the open-project event' });
  assert.deepEqual(events, [project]);
});

test('local storage survives a restart of the app', async () => {
  await driver.executeScript('localStorage.setItem("e2e-key", "kept")');
  await driver.quit();
  driver = null;
  // The next session must start a new primary instance, not reach the one that is ending.
  await waitFor(() => !appRunning(), { what: 'the app to end' });
  driver = await wd.session();
  assert.equal(await driver.executeScript('return localStorage.getItem("e2e-key")'), 'kept');
});
