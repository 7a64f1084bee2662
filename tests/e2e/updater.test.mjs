// The update client against a local endpoint: the header offers the newer version; the shell's
// download refuses an archive whose signature does not verify, leaving the program as it was; a
// signed archive replaces a copy of the program, and the relaunch starts the new file.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { startDriver, waitFor, saveScreenshot, invoke, appBinary, freshPage, settled } from './driver.mjs';

let wd;
let driver;
let server;
const requests = [];
const emptyZip = Buffer.from('PK\x05\x06' + '\0'.repeat(18), 'binary');
let archive;
const keyId = crypto.randomBytes(8);

const js = (script, ...args) => driver.executeScript(script, ...args);
const b64 = (b) => Buffer.from(b).toString('base64');

// A well-formed key and a signature that names that key but whose bytes are not its work.
const pubkeySetting = b64(`untrusted comment: e2e key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, crypto.randomBytes(32)]))}\n`);
let signature;
const forgedSignature = `untrusted comment: forged\n${b64(Buffer.concat([Buffer.from('ED'), keyId, crypto.randomBytes(64)]))}\n` +
  `trusted comment: timestamp:0\n${b64(crypto.randomBytes(64))}\n`;

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/latest.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ version: '9.0.0', notes: 'e2e', url: `${base}/veltrix.zip`, signature: signature ?? forgedSignature }));
    } else if (req.url === '/veltrix.zip') {
      res.setHeader('Content-Length', archive.length);
      res.end(archive);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  wd = await startDriver({
    VELTRIX_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
    VELTRIX_TEST_UPDATE_PUBKEY: pubkeySetting
  });
  driver = await wd.session();
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
  server?.close();
});

// The endpoint offers an empty archive under a forged signature unless a test says otherwise.
beforeEach(() => {
  archive = emptyZip;
  signature = undefined;
  requests.length = 0;
});

const updateLink = 'return [...document.querySelectorAll("header a[href=\\"/settings\\"]")].find((a) => !a.dataset.nav)?.textContent.trim() ?? null';

test('the header links to Settings when the endpoint offers a newer version', async () => {
  // A fresh page asks the endpoint again.
  await freshPage(driver);
  assert.equal(await waitFor(() => js(updateLink), { what: 'the Update available link' }), 'Update available');
  assert.ok(requests.includes('/latest.json'));
  // Let the fonts and the link reach the screen before the picture.
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-updater-available.png');
  await js('document.querySelector("[data-tour=header-theme]").click()');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-updater-available-dark.png');
});

test('a download whose signature does not verify is refused and nothing is replaced', async () => {
  const before = fs.readFileSync(appBinary);
  const offer = await invoke(driver, 'shell:update_check', {});
  assert.equal(offer.ok.version, '9.0.0');
  assert.equal(offer.ok.current_version, '1.1.2');
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const seen = [];
     window.__VELTRIX__.listen('e2e-download', (m) => seen.push(m.event)).then(() =>
       window.__VELTRIX__.invoke('shell:update_download_and_install', { rid: arguments[0], channel: 'e2e-download' })
         .then((v) => done({ ok: v, seen }), (e) => done({ err: e, seen })));`,
    offer.ok.rid
  );
  assert.deepEqual(result, { err: "the update's signature does not match its archive", seen: ['Started', 'Progress', 'Finished'] });
  assert.ok(requests.includes('/veltrix.zip'));
  assert.ok(fs.readFileSync(appBinary).equals(before), 'the program file is unchanged');
});

// A real minisign signature (prehashed form) made with a fresh key.
function signer() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  const id = crypto.randomBytes(8);
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const setting = b64(`untrusted comment: e2e key\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`);
  const sign = (bytes) => {
    const sig = crypto.sign(null, crypto.createHash('blake2b512').update(bytes).digest(), privateKey);
    const trusted = 'timestamp:0\tfile:veltrix.zip';
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    return `untrusted comment: e2e\n${b64(Buffer.concat([Buffer.from('ED'), id, sig]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`;
  };
  return { setting, sign };
}

test('a signed update replaces the program and the relaunch starts the new one', async () => {
  await driver.quit().catch(() => {});
  await wd.stop();
  driver = null;
  let appPid = 0;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrix-update-e2e-'));
  try {
    // The "new version": a script that notes it was started.
    const marker = path.join(dir, 'relaunched');
    fs.mkdirSync(path.join(dir, 'pkg'));
    fs.writeFileSync(path.join(dir, 'pkg', 'veltrix'), `#!/bin/sh\necho "$0" > '${marker}'\n`, { mode: 0o755 });
    execFileSync('zip', ['-qj', path.join(dir, 'veltrix.zip'), path.join(dir, 'pkg', 'veltrix')]);
    archive = fs.readFileSync(path.join(dir, 'veltrix.zip'));
    const key = signer();
    signature = key.sign(archive);
    const installed = path.join(dir, 'bin', 'veltrix');
    fs.mkdirSync(path.join(dir, 'bin'));
    fs.copyFileSync(appBinary, installed);
    fs.chmodSync(installed, 0o755);

    wd = await startDriver({
      VELTRIX_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
      VELTRIX_TEST_UPDATE_PUBKEY: key.setting
    });
    driver = await wd.session([], installed);
    const offer = await invoke(driver, 'shell:update_check', {});
    assert.equal(offer.ok.version, '9.0.0');
    const result = await invoke(driver, 'shell:update_download_and_install', { rid: offer.ok.rid, channel: 'e2e-install' });
    assert.deepEqual(result, { ok: null });
    assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(path.join(dir, 'pkg', 'veltrix'))), 'the new program is in place');
    assert.deepEqual(fs.readdirSync(path.join(dir, 'bin')), ['veltrix']);
    // Relaunching keeps the process id: should the old program come back, it is ended below.
    appPid = Number(spawnSync('pgrep', ['-P', String(wd.pid), '-x', 'veltrix'], { encoding: 'utf8' }).stdout.trim()) || 0;
    await invoke(driver, 'shell:relaunch', {}).catch(() => {});
    await waitFor(() => fs.existsSync(marker), { what: 'the relaunched new program' });
    // Started by its path (not the old program's unlinked file).
    assert.equal(fs.readFileSync(marker, 'utf8').trim(), installed);
  } finally {
    if (appPid) try { process.kill(appPid); } catch {}
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
