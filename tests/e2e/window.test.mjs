// The window under a real window manager: a double click on the header maximises the window and
// a second one restores it, as a title bar does. Openbox runs only for this file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { startDriver, waitFor, holdFor, xwin, freshPage } from './driver.mjs';

let wd;
let driver;
let wm;

before(async () => {
  wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await waitFor(() => spawnSync(xwin, ['wm']).status === 0, { what: 'openbox to take the screen' });
  wd = await startDriver();
  driver = await wd.session();
  // The header's tour would cover the header.
  await freshPage(driver);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
  wm?.kill('SIGTERM');
});

// A point of the header that no child covers, in page coordinates.
async function bareHeaderPoint() {
  return driver.executeScript(`
    const header = document.querySelector('header[data-drag-region]');
    const r = header.getBoundingClientRect();
    const y = Math.round(r.top + r.height / 2);
    for (let x = Math.round(r.left + r.width / 2); x < r.right; x += 4)
      if (document.elementFromPoint(x, y) === header) return { x, y };
    return null;`);
}

async function doubleClickAt(point) {
  const actions = driver.actions({ async: true });
  await actions.move({ x: point.x, y: point.y }).doubleClick().perform();
}

test('a double click on the bare header toggles maximisation, one on a child does not', async () => {
  await waitFor(() => driver.executeScript('return document.querySelector("header[data-drag-region]") !== null'), {
    what: 'the header'
  });
  const screen = await driver.executeScript('return { w: screen.width, h: screen.height }');
  const normal = await driver.manage().window().getRect();
  assert.ok(normal.width < screen.w, `the window starts smaller than the screen (${normal.width})`);

  const title = await driver.executeScript(`
    const el = document.querySelector('header[data-drag-region] > *');
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + 4), y: Math.round(r.top + r.height / 2) };`);
  await doubleClickAt(title);
  await holdFor(700); // time for a maximisation that must not come
  assert.equal((await driver.manage().window().getRect()).width, normal.width, 'a child of the header is no drag region');

  const point = await bareHeaderPoint();
  assert.ok(point, 'the header has a bare stretch');
  await doubleClickAt(point);
  await waitFor(async () => (await driver.manage().window().getRect()).width === screen.w, { what: 'the maximised window' });

  // Clicks that follow within the double-click time count on (a third and fourth click), and
  // a title bar toggles only on the second.
  await holdFor(700); // past the double-click time, so the next two clicks are a double click of their own
  await doubleClickAt(await bareHeaderPoint());
  await waitFor(async () => (await driver.manage().window().getRect()).width === normal.width, {
    what: 'the restored window'
  });
});
