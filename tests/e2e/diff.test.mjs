// A change that rewords a requirement and drops one of its scenarios, in the real window and from
// the keyboard alone (Tab, Enter, Space), in a dark and a light theme: its Diff tab marks the
// changed words, the archive preview lists the dropped scenario and holds Confirm until the user
// accepts the loss, and Validate says it passed with a warning instead of a plain pass.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  startDriver, waitFor, saveScreenshot, nextFrames, settled, freshPage, openProject, goTo, copySample, writeUnder
} from './driver.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { Key } = require('selenium-webdriver');

const home = path.join(process.env.VELTRIX_E2E_HOME, 'diff-home');
const project = path.join(home, 'diff-project');
const CHANGE = 'reword-sign-in';
const row = (sel) => `[data-change="${CHANGE}"] ${sel}`;
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const press = async (...keys) => {
  for (const key of keys) {
    await (await driver.switchTo().activeElement()).sendKeys(key);
    await nextFrames(driver);
  }
};
const isFocused = (selector) => js('return document.activeElement === document.querySelector(arguments[0])', selector);
// Tabs (or Shift-Tabs) until the focus is on `selector`, as a keyboard user would.
async function tabTo(selector, { back = false, max = 60 } = {}) {
  for (let i = 0; i < max; i++) {
    if (await isFocused(selector)) return;
    await press(back ? Key.chord(Key.SHIFT, Key.TAB) : Key.TAB);
  }
  assert.fail(`Tab never reached ${selector}`);
}

// The sample's sign-in requirement with one more scenario, so the words edited at its top and
// the scenario dropped at its end have a long unchanged stretch between them.
function writeProject() {
  copySample(project);
  const spec = path.join(project, 'openspec/specs/auth/spec.md');
  const text = fs.readFileSync(spec, 'utf8').replace(
    '#### Scenario: Wrong password',
    '#### Scenario: Locked account\n- **WHEN** a user has failed five times in an hour\n- **THEN** the sign-in is refused for fifteen minutes\n\n#### Scenario: Wrong password'
  );
  fs.writeFileSync(spec, text);
  const changeDir = `openspec/changes/${CHANGE}`;
  writeUnder(project, `${changeDir}/proposal.md`, '# Why\n\nUsers sign in with a username now.\n');
  writeUnder(project, `${changeDir}/tasks.md`, '## 1. Sign-in\n- [x] 1.1 Accept a username on the sign-in form\n');
  writeUnder(
    project,
    `${changeDir}/specs/auth/spec.md`,
    [
      '## MODIFIED Requirements',
      '### Requirement: Password sign-in',
      'Users SHALL sign in with their username and password.',
      '',
      '#### Scenario: Correct password',
      '- **WHEN** a user submits a registered email and its password',
      '- **THEN** a session is created and the user is taken to their notes',
      '',
      '#### Scenario: Locked account',
      '- **WHEN** a user has failed five times in an hour',
      '- **THEN** the sign-in is refused for fifteen minutes',
      ''
    ].join('\n')
  );
}

// The contrast of an element's text against what it is drawn on: its own background when it has
// one, else the nearest ancestor's that is opaque. A mixed colour computes as color(srgb ...),
// its channels from 0 to 1.
const CONTRAST = `
  const rgb = (c) => { const n = c.match(/[\\d.]+/g).map(Number);
    return c.startsWith('color(') ? [n[0] * 255, n[1] * 255, n[2] * 255, n[3] ?? 1] : n; };
  const opaque = (el) => { for (; el; el = el.parentElement) { const c = rgb(getComputedStyle(el).backgroundColor); if (c.length < 4 || c[3] > 0.5) return c; } return [255, 255, 255]; };
  const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)]; return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  const text = (el) => ratio(rgb(getComputedStyle(el).color), opaque(el));
`;

function assertReadable(ratios, theme) {
  for (const [what, r] of Object.entries(ratios)) assert.ok(r >= 4.5, `${theme}: ${what} ${r.toFixed(2)}:1`);
}

before(async () => {
  fs.mkdirSync(home, { recursive: true });
  wd = await startDriver({ HOME: home });
  driver = await wd.session();
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

for (const theme of ['dark', 'light']) {
  test(`a reworded requirement with a dropped scenario, from the keyboard in the ${theme} theme`, async () => {
    writeProject();
    await freshPage(driver, { storage: { 'theme-preference': theme } });
    await openProject(driver, project);
    await goTo(driver, '/changes', 'changes');
    await waitFor(() => js(`return document.querySelector('${row('.change-row')}') !== null`), { what: 'the change row' });
    assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), theme);

    // The Diff tab: the changed words marked, the long unchanged stretch folded.
    await tabTo(row('[data-toggle]'));
    await press(Key.ENTER);
    await waitFor(() => js(`return document.querySelector('${row('[data-tab=diff]')}') !== null`), { what: 'the tabs' });
    await tabTo(row('[data-tab=diff]'));
    await press(Key.ENTER);
    const req = row('[data-requirement="Password sign-in"]');
    await waitFor(() => js(`return document.querySelector('${req} ins') !== null`), { what: 'the marked words' });
    const marks = await js(`const r = document.querySelector('${req}');
      return { kind: r.querySelector('[data-kind-badge]').textContent.trim(),
        ins: [...r.querySelectorAll('ins')].map((e) => e.textContent), del: [...r.querySelectorAll('del')].map((e) => e.textContent) };`);
    assert.equal(marks.kind, 'Modified');
    assert.deepEqual(marks.ins, ['username']);
    assert.ok(marks.del.join('').includes('email'), JSON.stringify(marks.del));
    assert.ok(marks.del.join('').includes('Scenario: Wrong password'), JSON.stringify(marks.del));
    const fold = `${req} [data-fold]`;
    assert.equal(await js(`return document.querySelector('${fold}').textContent.trim()`), '6 unchanged lines');
    await tabTo(fold);
    await press(Key.SPACE);
    assert.equal(await js(`return document.querySelector('${fold}').getAttribute('aria-expanded')`), 'true');
    assert.match(await js(`return document.querySelector('${req}').textContent`), /Scenario: Locked account/);
    // Blank lines of the requirement keep their place.
    const heights = await js(`return [...document.querySelectorAll('${req} [data-line]')].map((l) => l.offsetHeight)`);
    assert.equal(heights.length, 14);
    assert.ok(Math.min(...heights) > 0, JSON.stringify(heights));
    assertReadable(
      await js(`${CONTRAST}
        const r = document.querySelector('${req}');
        return { ins: text(r.querySelector('ins')), del: text(r.querySelector('del')),
          badge: text(r.querySelector('[data-kind-badge]')), fold: text(r.querySelector('[data-fold]')),
          line: text(r.querySelector('[data-line=removed] .text')) };`),
      theme
    );
    await js(`document.querySelector('${req}').scrollIntoView({ block: 'center' })`);
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-diff-tab-${theme}.png`);

    // The preview: the dropped scenario listed, a card opened to its diff, Confirm held.
    const archive = row('[data-action=archive]');
    await tabTo(archive, { back: true });
    await press(Key.ENTER);
    await waitFor(() => js('return document.querySelector("[data-dialog=archive-preview] [data-unapplied]") !== null'), {
      what: 'the unapplied list'
    });
    const listed = await js('return document.querySelector("[data-unapplied] [data-unapplied-item]").textContent.replace(/\\s+/g, " ").trim()');
    assert.match(listed, /^auth · Requirement: Password sign-in · Scenario: Wrong password auth: MODIFIED/);
    const confirm = '[data-action=confirm-archive]';
    const confirmDisabled = () => js(`return document.querySelector('${confirm}').disabled`);
    assert.equal(await confirmDisabled(), true);
    const card = '[data-spec-update=auth] [data-action=toggle-diff]';
    await tabTo(card);
    await press(Key.ENTER);
    assert.equal(await js(`return document.querySelector('${card}').getAttribute('aria-expanded')`), 'true');
    await waitFor(() => js('return document.querySelector("[data-spec-update=auth] [data-card-diff] ins")?.textContent === "username"'), {
      what: 'the card diff'
    });
    await tabTo('[data-option=accept-unapplied]');
    await press(Key.SPACE);
    assert.equal(await js('return document.querySelector("[data-option=accept-unapplied]").checked'), true);
    assert.equal(await confirmDisabled(), false);
    assertReadable(
      await js(`${CONTRAST}
        return { title: text(document.querySelector('[data-unapplied] .unapplied-title')),
          item: text(document.querySelector('[data-unapplied-item]')),
          ins: text(document.querySelector('[data-card-diff] ins')) };`),
      theme
    );
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-diff-archive-${theme}.png`);
    await press(Key.ESCAPE);
    await waitFor(() => js('return document.querySelector("[role=dialog]") === null'), { what: 'the preview to close' });
    assert.ok(fs.existsSync(path.join(project, 'openspec/changes', CHANGE)), 'nothing archived');

    // Validate: a pass with a warning is amber and names the warning.
    await tabTo(row('[data-action=validate]'), { back: true });
    await press(Key.ENTER);
    const toast = await waitFor(() => js('return document.querySelector(".toast.warning")?.textContent ?? null'), {
      what: 'the warning toast'
    });
    assert.match(toast, /Validation passed with 1 warning/);
    assert.match(toast, /drops scenario\(s\) 'Wrong password'/);
    assert.equal(await js('return document.querySelector(".toast.success")'), null);
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-diff-validate-${theme}.png`);
  });
}
