// The terminal integration end to end: the shell command installed from the page opens a
// folder in the running app, over the socket and, where nc cannot reach it, through the app's
// second-launch hand-over.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, invoke, waitFor, windowState, pressCloseButton, appBinary, freshPage } from './driver.mjs';

const home = process.env.VELTRIX_E2E_HOME;
const socketPath = process.env.VELTRIX_IPC_SOCKET;
const script = path.join(home, '.local', 'bin', 'veltrix');
let wd;
let driver;

before(async () => {
  wd = await startDriver();
  driver = await wd.session();
});

// Every test starts on a fresh page that records the folders handed to it, with the shell
// command installed or not as the test asks.
async function start({ installed }) {
  await freshPage(driver);
  await driver.executeAsyncScript(`const done = arguments[0];
    window.__e2eOpened = [];
    window.__VELTRIX__.listen('open-project', (p) => window.__e2eOpened.push(p)).then(() => done(null));`);
  if (installed) {
    const r = await invoke(driver, 'install_cli_command', {});
    assert.ok(r.ok?.status.is_installed, JSON.stringify(r));
  } else {
    fs.rmSync(script, { force: true });
  }
}

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

async function opened() {
  return waitFor(async () => {
    const e = await driver.executeScript('return window.__e2eOpened.splice(0)');
    return e.length ? e : null;
  }, { what: 'an open-project event' });
}

test('the running app listens on its socket, private to its user', async () => {
  await waitFor(() => fs.existsSync(socketPath), { what: 'the socket file' });
  const st = fs.statSync(socketPath);
  assert.ok(st.isSocket());
  assert.equal(st.mode & 0o777, 0o600);
});

test('the page installs the shell command for the running executable', async () => {
  await start({ installed: false });
  const before = await invoke(driver, 'get_cli_status', {});
  assert.equal(before.ok.is_installed, false);
  const r = await invoke(driver, 'install_cli_command', {});
  assert.equal(r.ok.message_code, null);
  assert.equal(r.ok.status.is_installed, true);
  assert.equal(r.ok.status.target_path, fs.realpathSync(appBinary));
  assert.equal(r.ok.status.platform, 'linux');
  assert.equal(fs.statSync(script).mode & 0o777, 0o755);
  const again = await invoke(driver, 'install_cli_command', {});
  assert.equal(again.ok.message_code, 'already_installed');
});

test('the script sends a folder to the running app, which comes forward', async () => {
  await start({ installed: true });
  const project = fs.mkdtempSync(path.join(home, 'over-socket-'));
  pressCloseButton();
  await waitFor(() => windowState() === 'unmapped', { what: 'the window to hide' });
  const r = spawnSync(script, ['.'], { cwd: project, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(await opened(), [project]);
  await waitFor(() => windowState() === 'viewable', { what: 'the window to come back' });
});

test('without a usable nc the script starts the app, and the running one takes the folder', async () => {
  await start({ installed: true });
  const project = fs.mkdtempSync(path.join(home, 'hand-over-'));
  const stubs = fs.mkdtempSync(path.join(home, 'stubs-'));
  fs.writeFileSync(path.join(stubs, 'nc'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  const r = spawnSync(script, [project], {
    encoding: 'utf8',
    timeout: 20000,
    env: { ...process.env, PATH: `${stubs}:${process.env.PATH}` }
  });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(await opened(), [project]);
});

test('the page uninstalls the shell command', async () => {
  await start({ installed: true });
  const r = await invoke(driver, 'uninstall_cli_command', {});
  assert.equal(r.ok.message_code, null);
  assert.equal(r.ok.status.is_installed, false);
  assert.equal(fs.existsSync(script), false);
  const again = await invoke(driver, 'uninstall_cli_command', {});
  assert.equal(again.ok.message_code, 'not_installed');
});
