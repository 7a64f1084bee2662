// The program as the Debian package installs it, run from the package's files: it opens the
// sample project in its window and answers through it, carries the desktop file's id, leaves
// updates to the package manager and offers no shell command in front of its own.
// VELTRIX_PACKAGE_ROOT is where the package's files are: an extracted copy, or "/" once installed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';
import {
  startDriver,
  waitFor,
  invoke,
  freshPage,
  goTo,
  settled,
  saveScreenshot,
  windowClass,
  repoRoot,
  holdFor
} from '../e2e/driver.mjs';

const root = process.env.VELTRIX_PACKAGE_ROOT;
assert.ok(root, 'VELTRIX_PACKAGE_ROOT names the package files');
const program = path.join(root, 'usr/bin/veltrix');
const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'package-sample');
const requests = [];
let server;
let wd;
let driver;

const js = (script, ...args) => driver.executeScript(script, ...args);

before(async () => {
  fs.cpSync(path.join(repoRoot, 'examples/sample-project'), project, { recursive: true });
  // An endpoint that would offer a newer version to a copy that updates itself.
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ version: '9.0.0', notes: '', url: 'https://127.0.0.1/x.zip', signature: 'x' }));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const env = {
    VELTRIX_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
    // The package's own folder is on the PATH, as /usr/bin is.
    PATH: `${path.join(root, 'usr/bin')}:${process.env.PATH}`
  };
  // An extracted copy stands where /usr and /opt would.
  if (root !== '/') env.VELTRIX_TEST_SYSTEM_PREFIXES = `${path.join(root, 'usr')}:${path.join(root, 'opt')}`;
  wd = await startDriver(env);
  driver = await wd.session([project], program);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
  server?.close();
});

test('the packaged program opens the sample project and answers through its window', async () => {
  await waitFor(async () => (await js('return document.title')) === 'Veltrix - package-sample', {
    what: 'the sample project to open'
  });
  const specs = await invoke(driver, 'list_specs', { projectPath: project });
  assert.ok(Array.isArray(specs.ok), JSON.stringify(specs));
  const want = fs.readdirSync(path.join(project, 'openspec/specs')).sort();
  assert.deepEqual(specs.ok.map((s) => s.id ?? s.name).sort(), want);
  // The launcher matches the window to the desktop file by this id.
  assert.equal(windowClass(), 'dev.veltrix.Veltrix dev.veltrix.Veltrix');
  const desktop = fs.readFileSync(path.join(root, 'usr/share/applications/dev.veltrix.Veltrix.desktop'), 'utf8');
  assert.match(desktop, /^Exec=veltrix %f$/m);
  assert.match(desktop, /^Icon=dev\.veltrix\.Veltrix$/m);
  assert.ok(fs.existsSync(path.join(root, 'usr/share/icons/hicolor/scalable/apps/dev.veltrix.Veltrix.svg')));
});

test('the launcher badge names the desktop file the package installs', async () => {
  // The badge is a signal on the session bus, which docks match to a desktop file by its name.
  const monitor = spawn('dbus-monitor', ['--session', "type='signal',interface='com.canonical.Unity.LauncherEntry'"]);
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += d));
  try {
    // Sent again until the monitor, which takes a moment to start, has seen it.
    await waitFor(
      async () => {
        assert.deepEqual(await invoke(driver, 'shell:set_badge_count', { count: 3 }), { ok: null });
        return /string "application:\/\/([^"]+)"/.exec(seen) && /int64 3/.test(seen);
      },
      { what: 'the badge signal' }
    );
    const desktopId = /string "application:\/\/([^"]+)"/.exec(seen)[1];
    assert.equal(desktopId, 'dev.veltrix.Veltrix.desktop');
    assert.ok(fs.existsSync(path.join(root, 'usr/share/applications', desktopId)));
  } finally {
    monitor.kill();
    await invoke(driver, 'shell:set_badge_count', { count: null });
  }
});

test('updates are left to the package manager: none is checked, offered or downloaded', async () => {
  await freshPage(driver);
  await goTo(driver, '/settings', 'settings');
  const said = await waitFor(() => js('return document.querySelector("[data-update-managed]")?.textContent.trim()'), {
    what: 'the update card'
  });
  assert.equal(said, "This copy was installed by the system's package manager: updates come through it (apt).");
  assert.equal(await js('return document.querySelector("[data-action=check-update], [data-action=download-update]")'), null);
  assert.deepEqual(await invoke(driver, 'shell:update_managed', {}), { ok: true });
  const refused = await invoke(driver, 'shell:update_check', {});
  assert.equal(refused.err, "this copy of Veltrix was installed by the system's package manager, which updates it");
  // The start-up check has had its chance to run by now.
  await holdFor(500);
  assert.deepEqual(requests, [], 'the update endpoint was never asked');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'package-settings.png');
});

test('the shell command card names the package\'s command and installs nothing in front of it', async () => {
  await goTo(driver, '/settings', 'settings');
  const said = await waitFor(() => js('return document.querySelector("[data-cli-on-path]")?.textContent.trim()'), {
    what: 'the shell command card'
  });
  assert.equal(said, `The "veltrix" command is already installed at ${program}.`);
  assert.equal(await js('return document.querySelector("[data-action=cli-install]")'), null);
  const answer = await invoke(driver, 'install_cli_command', {});
  assert.equal(answer.ok?.message_code, 'on_path', JSON.stringify(answer));
  assert.equal(fs.existsSync(path.join(home, '.local/bin/veltrix')), false);
});
