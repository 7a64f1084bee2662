// A slow outside `openspec` (a fake on PATH that takes 3 s to print its version) must not hold up
// opening a project: the Overview's counts, the Upgrade dialog and a second project's reads all
// come while the probe is still running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, waitFor, freshPage, sendOverSocket, repoRoot as root } from './driver.mjs';

const home = path.join(process.env.VELTRIX_E2E_HOME, 'probe-home');
const bin = path.join(home, 'bin');
const probeLog = path.join(home, 'probe.log');
const first = path.join(home, 'first-project');
const second = path.join(home, 'second-project');
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);

const probeLines = () => (fs.existsSync(probeLog) ? fs.readFileSync(probeLog, 'utf8').split('\n').filter(Boolean) : []);
const started = () => probeLines().filter((l) => l === 'start').length;
const ended = () => probeLines().filter((l) => l === 'end').length;

// Polls `what` until it holds; fails if the probe number `probe` ends first.
async function beforeProbeEnds(probe, what, check) {
  let over = false;
  await waitFor(
    async () => {
      // Read before the check: a condition first seen after the probe ended may have waited for it.
      over = ended() >= probe;
      let ok = false;
      try {
        ok = await check();
      } catch {
        ok = false;
      }
      return over || ok;
    },
    { what, timeout: 20000, interval: 50 }
  );
  if (over) assert.fail(`${what} waited for the openspec probe to end`);
}

const counts = () =>
  js(`return Object.fromEntries([...document.querySelectorAll('[data-stat]')]
    .map((e) => [e.dataset.stat, e.querySelector('.stat-value').textContent]))`);

before(async () => {
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(
    path.join(bin, 'openspec'),
    `#!/bin/sh\necho start >> '${probeLog}'\nsleep 3\necho end >> '${probeLog}'\necho 1.2.0\n`,
    { mode: 0o755 }
  );
  // The first project has agent files but no skills: it asks for the upgrade.
  fs.cpSync(path.join(root, 'examples/sample-project'), first, { recursive: true });
  fs.rmSync(path.join(first, '.claude'), { recursive: true });
  fs.cpSync(path.join(root, 'examples/sample-project'), second, { recursive: true });
  fs.rmSync(path.join(second, 'openspec/changes/add-two-factor'), { recursive: true });
  wd = await startDriver({ HOME: home, PATH: `${bin}:${process.env.PATH}` });
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

test('the project opens and the Upgrade dialog shows while the openspec probe still runs', async () => {
  // Opened by its launch argument, in a window of its own: the first probe of this file's run.
  fs.rmSync(probeLog, { force: true });
  if (driver) await driver.quit();
  driver = await wd.session([first]);
  await beforeProbeEnds(1, 'the probe to start', () => started() >= 1);
  await beforeProbeEnds(1, 'the counts', async () => (await counts()).changes === '2');
  assert.deepEqual(await counts(), { changes: '2', specs: '3', requirements: '5', archived: '1', stale: '0' });
  await beforeProbeEnds(1, 'the Upgrade dialog', () => js('return document.querySelector("[data-dialog=migrate]") !== null'));
  // The probe's answer still arrives, once.
  await waitFor(() => ended() >= 1, { what: 'the probe to end', timeout: 15000 });
  assert.equal(ended(), 1);
  await js('document.querySelector("[data-dialog=migrate] [data-action=dismiss], [data-dialog=migrate] .btn-ghost")?.click()');
});

test('a project opened while a probe runs reads its lists at once', async () => {
  // A fresh page with no probe running.
  driver ??= await wd.session();
  await freshPage(driver);
  await waitFor(() => started() === ended(), { what: 'the probes before to end', timeout: 15000 });
  const before = started();
  await sendOverSocket(second);
  // Its own probe, asked after its reads, starts and runs for seconds; the reads do not wait.
  await beforeProbeEnds(before + 1, 'the second project', () => js('return document.title === "Veltrix - second-project"'));
  await beforeProbeEnds(before + 1, 'the second project counts', async () => (await counts()).changes === '1');
  // Opening the first project again while the second one's probe runs.
  await beforeProbeEnds(before + 1, 'the second probe to start', () => started() >= before + 1);
  await sendOverSocket(first);
  await beforeProbeEnds(before + 1, 'the first project again', async () => (await counts()).changes === '2');
});
