// The app as it is used for real: a project of realistic size, minutes of answers, files that
// change on disk while it runs, and commands slow enough to notice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, invoke, appBinary, xwin, waitFor, holdFor, windowState, freshPage } from './driver.mjs';
import { makeProject } from './realistic_project.mjs';

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'realistic-project');
// A home of this file's own: its recent projects and tour state never meet the other files'.
const appHome = path.join(home, 'long-session-home');
let capabilities;

before(() => {
  ({ capabilities } = makeProject(project));
  fs.mkdirSync(appHome, { recursive: true });
});

function alive(proc) {
  return proc.exitCode === null && proc.signalCode === null;
}

test('a spec rewritten every 300 ms, 100 times, while the app has the project open', { timeout: 90000 }, async () => {
  // No WebDriver: the page runs on its own, re-reading its lists on every change event.
  fs.rmSync(path.join(project, '.veltrix'), { recursive: true, force: true });
  const app = spawn(appBinary, [project], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, HOME: appHome } });
  let stderr = '';
  app.stderr.on('data', (d) => (stderr += d));
  try {
    await waitFor(() => windowState() === 'viewable', { what: 'the window' });
    // The page opens the project and starts its index (the database file) and its watcher.
    await waitFor(() => fs.existsSync(path.join(project, '.veltrix/veltrix.db')), { what: 'the index' });
    const spec = path.join(project, 'openspec/specs', capabilities[0], 'spec.md');
    const original = fs.readFileSync(spec, 'utf8');
    for (let i = 0; i < 100; i++) {
      fs.writeFileSync(spec, `${original}\n### Requirement: Edit ${i}\nThe system SHALL keep edit ${i}.\n`);
      await holdFor(300); // the pace of the rewrites under test
      assert.ok(alive(app), `the app ended after ${i + 1} rewrites (${app.signalCode ?? app.exitCode}): ${stderr}`);
    }
    // The main loop still answers: a close request hides the window.
    spawnSync(xwin, ['close', 'Veltrix']);
    await waitFor(() => windowState() === 'unmapped', { what: 'the window to hide on close' });
    assert.ok(alive(app), `the app ended: ${stderr}`);
  } finally {
    app.kill('SIGTERM');
    await new Promise((r) => (app.exitCode !== null || app.signalCode !== null ? r() : app.once('exit', r)));
  }
  assert.equal(app.signalCode, null, `the app was killed by ${app.signalCode}: ${stderr}`);
});

test('bridge round trips through the page', { timeout: 90000 }, async (t) => {
  // An outside openspec tool that takes seconds to say its version: a slow probe as users meet
  // one (a login shell can take that long).
  const stubs = path.join(home, 'slow-tool');
  fs.mkdirSync(stubs, { recursive: true });
  fs.writeFileSync(path.join(stubs, 'openspec'), '#!/bin/sh\nsleep 3\necho 1.4.0\n', { mode: 0o755 });
  const wd = await startDriver({ HOME: appHome, PATH: `${stubs}:${process.env.PATH}` });
  const driver = await wd.session();
  t.after(async () => {
    await driver.quit().catch(() => {});
    await wd.stop();
  });
  await freshPage(driver);

  await t.test('2,000 answers of about 20 KB each arrive whole', async () => {
    const spec = path.join(project, 'openspec/specs', capabilities.find((c) => {
      const size = fs.statSync(path.join(project, 'openspec/specs', c, 'spec.md')).size;
      return size > 18000 && size < 25000;
    }), 'spec.md');
    const expected = fs.readFileSync(spec, 'utf8');
    const result = await driver.executeAsyncScript(
      `const [file, rounds, done] = arguments;
       (async () => {
         let bad = 0, first;
         for (let i = 0; i < rounds; i++) {
           const text = await window.__VELTRIX__.invoke('read_file', { filePath: file });
           if (i === 0) first = text;
           else if (text !== first) bad++;
         }
         return { bad, length: first.length, first };
       })().then(done, (e) => done({ error: String(e) }));`,
      spec,
      2000
    );
    assert.equal(result.error, undefined);
    assert.equal(result.bad, 0);
    assert.equal(result.first, expected);
    assert.deepEqual(await invoke(driver, 'ping', {}), { ok: 'pong' });
  });

  await t.test('a slow probe leaves the window live and holds back no command', async () => {
    const r = await driver.executeAsyncScript(
      `const done = arguments[0];
       const bridge = window.__VELTRIX__;
       const order = [];
       let frames = 0, shellAnswers = 0, slowDone = false;
       const tick = () => { frames++; if (!slowDone) requestAnimationFrame(tick); };
       requestAnimationFrame(tick);
       const started = performance.now();
       const slow = bridge.invoke('detect_openspec_cli', {}).then((status) => {
         slowDone = true;
         order.push('slow');
         return { ms: performance.now() - started, version: status.version };
       });
       const after = bridge.invoke('ping', {}).then(() => order.push('ping'));
       (async () => {
         // Shell services answer from the main loop while the probe runs.
         while (!slowDone && shellAnswers < 20) {
           await bridge.invoke('shell:app_version', {});
           shellAnswers++;
           await new Promise((res) => setTimeout(res, 20));
         }
         const shellMs = performance.now() - started;
         const framesDuring = frames;
         const s = await slow;
         await after;
         return { ...s, shellAnswers, shellMs, framesDuring, order };
       })().then(done, (e) => done({ error: String(e) }));`
    );
    assert.equal(r.error, undefined);
    assert.ok(r.ms > 2500, `the probe was meant to be slow, took ${r.ms} ms`);
    assert.equal(r.version, '1.4.0');
    assert.equal(r.shellAnswers, 20, 'shell calls answered while the probe ran');
    assert.ok(r.shellMs < r.ms, `shell answers (${r.shellMs} ms) came before the slow one (${r.ms} ms)`);
    assert.ok(r.framesDuring > 5, `the page painted ${r.framesDuring} frames during the probe`);
    // The probe runs beside the command thread: a command asked after it answers first.
    assert.deepEqual(r.order, ['ping', 'slow']);
  });
});

test('a command that throws answers an error and the app goes on', async (t) => {
  const wd = await startDriver({ HOME: appHome, VELTRIX_TEST_THROWING_COMMAND: 'list_specs' });
  const driver = await wd.session();
  t.after(async () => {
    await driver.quit().catch(() => {});
    await wd.stop();
  });
  assert.deepEqual(await invoke(driver, 'list_specs', { projectPath: project }), {
    err: 'command list_specs failed with an internal error: injected test fault'
  });
  assert.deepEqual(await invoke(driver, 'ping', {}), { ok: 'pong' });
  const changes = await invoke(driver, 'list_changes', { projectPath: project });
  assert.ok(changes.ok.length >= 25);
});

test('a shell service that throws answers an error instead of leaving the page waiting', async (t) => {
  const wd = await startDriver({ HOME: appHome, VELTRIX_TEST_THROWING_COMMAND: 'shell:open_dialog' });
  const driver = await wd.session();
  t.after(async () => {
    await driver.quit().catch(() => {});
    await wd.stop();
  });
  // A dialog answers later, but this one throws before it has taken the call's reply.
  assert.deepEqual(await invoke(driver, 'shell:open_dialog', { directory: true }), {
    err: 'command shell:open_dialog failed with an internal error: injected test fault'
  });
  assert.deepEqual(await invoke(driver, 'shell:app_version', {}), { ok: '1.1.2' });
  assert.deepEqual(await invoke(driver, 'ping', {}), { ok: 'pong' });
});
