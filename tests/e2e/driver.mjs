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

export const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fixed wait, for what only the passing of time can show: that something does not happen
// within `ms`, that a span the system measures (the double-click time) has passed, or a pace
// that is itself under test. Everything else waits on a condition.
export const holdFor = sleep;

// Generous by default: a met condition returns at once, and CI runs this suite beside the
// sanitizer builds, where a reply or a file on disk can take many seconds to come.
export async function waitFor(fn, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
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
    // Ends the driver once the app it started has ended. Every app of a run shares one session
    // bus, where a second instance hands its launch over to the first and exits: an app still
    // closing when the next test starts one would take that launch and leave no window.
    async stop() {
      const app = () => childApp(proc.pid);
      try {
        await waitFor(() => !app(), { what: 'the app to end', timeout: 15000 });
      } catch {
        // A session that could not be quit leaves its app running: end it.
        for (const signal of ['SIGTERM', 'SIGKILL']) {
          const pid = app();
          if (!pid) break;
          process.kill(pid, signal);
          await waitFor(() => !app(), { what: 'the app to end', timeout: 5000 }).catch(() => {});
        }
      }
      if (proc.exitCode === null && proc.signalCode === null) {
        const ended = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await ended;
      }
    }
  };
}

// The pid of the app a driver started, or 0 once there is none.
function childApp(driverPid) {
  const r = spawnSync('pgrep', ['-P', String(driverPid), '-x', 'veltrix'], { encoding: 'utf8' });
  return r.status === 0 ? Number(r.stdout.split('\n')[0]) : 0;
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
  return driverPids.some((pid) => childApp(pid) !== 0);
}
const driverPids = [];

export function windowState() {
  const r = spawnSync(xwin, ['state', 'Veltrix'], { encoding: 'utf8' });
  return r.stdout.trim();
}

/** The main window's WM_CLASS, "instance class". */
export function windowClass() {
  const r = spawnSync(xwin, ['class', 'Veltrix'], { encoding: 'utf8' });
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

// Brings the page to a first start of its own: loaded afresh at the Overview with no project open,
// its web storage holding only `storage` beside the light theme, English and, unless `tour` is
// false, every tour step seen. With `home`, the recent projects list of that home is emptied too.
export async function freshPage(driver, { tour = true, storage = {}, home = null } = {}) {
  const items = {
    'theme-preference': 'light',
    veltrix_locale: 'en',
    ...(tour ? { 'veltrix-tour-state': JSON.stringify({ viewedStepIds: ALL_TOUR_STEPS }) } : {}),
    ...storage
  };
  // The page before may still be about to write (a tour step it is just showing): its writes are
  // turned off first, so what the fresh page finds is what was set here.
  await driver.executeScript(
    `const set = Storage.prototype.setItem;
     Storage.prototype.setItem = () => {};
     localStorage.clear();
     for (const [k, v] of Object.entries(arguments[0])) set.call(localStorage, k, v);
     window.__e2eBeforeReload = true;`,
    items
  );
  await reload(driver);
  if (home) {
    // The page before may have left a save of its recent projects queued behind a busy command
    // thread, which would write the file again after it was removed. Commands run one after
    // another: once this page's first answer is back, nothing of that page is left to run. The
    // page read the list at its start, so it is loaded once more without it.
    await invoke(driver, 'ping', {});
    fs.rmSync(path.join(home, '.veltrix/recent_projects.json'), { force: true });
    await driver.executeScript('window.__e2eBeforeReload = true;');
    await reload(driver);
  }
}

async function reload(driver) {
  await driver.get('veltrix://localhost/');
  await waitFor(
    () => driver.executeScript('return !window.__e2eBeforeReload && document.querySelector("[data-page=overview]") !== null'),
    { what: 'the reloaded page' }
  );
}

// Hands a folder to the running app over its socket, as a second launch or the shell command does.
export function sendOverSocket(folder) {
  return new Promise((resolve, reject) => {
    const c = net.createConnection(process.env.VELTRIX_IPC_SOCKET, () => c.end(`${folder}\n`, resolve));
    c.on('error', reject);
  });
}

// Opens `folder` (by `how`, the socket unless given) and waits for the whole opening: the title
// names the folder and the page has gone to the Overview, which is the opening's last step (a
// tab clicked before it would be taken back). The router numbers its history entries, so a
// higher number than before says that navigation has happened.
export async function openProject(driver, folder, how = () => sendOverSocket(folder)) {
  const state = () =>
    driver.executeScript(
      'return { title: document.title, entry: history.state?.["sveltekit:history"] ?? null, path: location.pathname }'
    );
  const before = (await state()).entry;
  await how();
  // Generous: the command thread may still be busy with the index of the project before.
  await waitFor(
    async () => {
      const now = await state();
      return now.title === `Veltrix - ${path.basename(folder)}` && now.entry > before && now.path === '/';
    },
    { what: `${path.basename(folder)} to open`, timeout: 30000 }
  ).catch(async (e) => {
    throw new Error(`${e.message}; the page: ${JSON.stringify(await state())}, history entry ${before} before`);
  });
}

// Clicks a tab and waits for its page.
export async function goTo(driver, route, page) {
  await driver.executeScript('document.querySelector(arguments[0]).click()', `[data-nav="${route}"]`);
  await waitFor(() => driver.executeScript('return document.querySelector(arguments[0]) !== null', `[data-page=${page}]`), {
    what: `the ${page} page`
  });
}

// Waits for the page to come to rest: no transition or animation that ends is still running (a
// theme's colours fade in), the fonts are in, and two frames have drawn what that leaves.
export async function settled(driver) {
  await waitFor(
    () => driver.executeScript(
      'return document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity)'
    ),
    { what: 'the animations to end', interval: 50 }
  );
  await nextFrames(driver);
}

// Waits until the page has drawn twice (what a key press or a click set off has reached the screen).
export function nextFrames(driver) {
  return driver.executeAsyncScript(
    'const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(null))))'
  );
}

// Waits until nothing inside `selector` has changed for `quietMs`: the redraws a refresh of the
// page set off have ended.
export async function stillFor(driver, selector, quietMs) {
  await driver.executeScript(
    `window.__e2eLastChange = performance.now();
     window.__e2eObserver?.disconnect();
     window.__e2eObserver = new MutationObserver(() => (window.__e2eLastChange = performance.now()));
     window.__e2eObserver.observe(document.querySelector(arguments[0]), { subtree: true, childList: true, attributes: true, characterData: true });`,
    selector
  );
  await waitFor(() => driver.executeScript('return performance.now() - window.__e2eLastChange >= arguments[0]', quietMs), {
    what: `${selector} to stay unchanged for ${quietMs} ms`,
    interval: 50
  });
  await driver.executeScript('window.__e2eObserver.disconnect()');
}

// Removes a project folder the app may still be writing its index into. The folder is moved
// aside first, so the path is free at once however long the app goes on writing below it; what
// cannot be removed yet goes with the run's home.
let removals = 0;
export function removeProject(dir) {
  if (!fs.existsSync(dir)) return;
  const aside = `${dir}.removed-${process.pid}-${++removals}`;
  fs.renameSync(dir, aside);
  try {
    fs.rmSync(aside, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
  } catch {
    // Still written to: left for the end of the run.
  }
}

// A copy of the sample project at `dir`, whatever a test before left there.
export function copySample(dir) {
  removeProject(dir);
  fs.cpSync(path.join(repoRoot, 'examples/sample-project'), dir, { recursive: true });
}
