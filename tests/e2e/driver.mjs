// Starts WebKitWebDriver and opens sessions on our own binary through selenium-webdriver's
// W3C client (pointed at that driver; it never downloads a driver or browser of its own).
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import fs from 'node:fs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { WebDriver, Capabilities } = require('selenium-webdriver');
const http = require('selenium-webdriver/http');

export const buildDir = process.env.VELTRIX_BUILD_DIR;
export const appBinary = path.join(buildDir, 'veltrix');
export const xwin = path.join(buildDir, 'xwin');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export async function startDriver(env = {}) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit']
  });
  driverPids.push(proc.pid);
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${url}/status`)).ok, { what: 'WebKitWebDriver' });
  return {
    url,
    pid: proc.pid,
    async session(args = [], binary = appBinary) {
      const caps = new Capabilities();
      caps.set('webkitgtk:browserOptions', { binary, args: ['--automation', ...args] });
      const executor = new http.Executor(new http.HttpClient(url));
      const driver = await WebDriver.createSession(executor, caps);
      await waitFor(async () => (await driver.getCurrentUrl()).startsWith('veltrix://localhost/'), {
        what: 'the app page'
      });
      return driver;
    },
    stop() {
      proc.kill('SIGTERM');
    }
  };
}

// Calls the bridge inside the page; resolves to {ok} or {err}.
export function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__VELTRIX__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: e }));`,
    name,
    args
  );
}

// Whether an app started by this test's driver is still running (other runs on the machine
// are not ours to wait for).
export function appRunning() {
  return driverPids.some((pid) => spawnSync('pgrep', ['-P', String(pid), '-x', 'veltrix']).status === 0);
}
const driverPids = [];

export function windowState() {
  const r = spawnSync(xwin, ['state', 'Veltrix'], { encoding: 'utf8' });
  return r.stdout.trim();
}

export function pressCloseButton() {
  const r = spawnSync(xwin, ['close', 'Veltrix'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`xwin close failed: ${r.stdout}${r.stderr}`);
}

export function saveScreenshot(base64, name) {
  fs.writeFileSync(path.join(buildDir, name), Buffer.from(base64, 'base64'));
}

// Every tour step, as the page stores them once seen.
export const ALL_TOUR_STEPS = [
  'header-open-project', 'header-recent-projects', 'header-theme', 'header-locale',
  'nav-overview', 'nav-changes', 'nav-specs', 'nav-archive', 'nav-todos'
];

// Writes a file below `root`, making its folders.
export function writeUnder(root, rel, text) {
  const file = path.join(root, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Closes the tour's popovers one by one (a first start shows them over the page) when a test
// does not look at the tour but at what it covers.
export async function dismissTour(driver) {
  await sleep(500);
  for (let i = 0; i < 10 && (await driver.executeScript('return document.querySelector(".driver-popover") !== null')); i++) {
    await driver.executeScript('document.querySelector(".driver-popover-close-btn")?.click()');
    await sleep(300);
  }
}

// A first start shows the tour over the page; tests that click what it covers mark it seen and
// start the page afresh.
export async function markToursSeen(driver) {
  await driver.executeScript(
    'localStorage.setItem("veltrix-tour-state", JSON.stringify({ viewedStepIds: arguments[0] })); window.__e2eBeforeReload = true',
    ALL_TOUR_STEPS
  );
  await driver.navigate().refresh();
  await waitFor(
    () => driver.executeScript('return !window.__e2eBeforeReload && document.querySelector("[data-page]") !== null'),
    { what: 'the reloaded page' }
  );
}
