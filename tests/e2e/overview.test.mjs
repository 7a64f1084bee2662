// The interface shell and the Overview page in the real window, with no project open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDriver, waitFor, saveScreenshot, appRunning, freshPage, holdFor, settled, ALL_TOUR_STEPS } from './driver.mjs';

let wd;
let driver;

const js = (script, ...args) => driver.executeScript(script, ...args);

before(async () => {
  wd = await startDriver();
  driver = await wd.session();
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

test('with no project the Overview offers to open one, and the tour starts on the header', async () => {
  await freshPage(driver, { tour: false });
  await waitFor(() => js('return document.querySelector("[data-page=overview] [data-action=open-project]") !== null'), {
    what: 'the empty Overview'
  });
  assert.equal(await js('return document.title'), 'Veltrix');
  assert.match(await js('return document.querySelector("header").textContent'), /No project selected/);
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'light');
  // Only Overview and Settings are links without a project.
  const tabs = await js(`return [...document.querySelectorAll('[data-nav]')].map((e) => e.tagName + ' ' + e.dataset.nav)`);
  assert.deepEqual(tabs, ['A /', 'SPAN /changes', 'SPAN /specs', 'SPAN /archive', 'SPAN /todos', 'A /settings']);
  const title = await waitFor(() => js('return document.querySelector(".driver-popover-title")?.textContent'), {
    what: 'the header tour'
  });
  assert.equal(title, 'Open Project');
  // The fonts ship inside the app.
  await js('return document.fonts.ready.then(() => null)');
  assert.equal(await js('return document.fonts.check("900 16px Montserrat")'), true);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-overview-empty.png');
  await js('document.querySelector(".driver-popover-close-btn").click()');
  await waitFor(() => js('return document.querySelector(".driver-popover") === null'), { what: 'the tour to close' });
  assert.deepEqual(JSON.parse(await js('return localStorage.getItem("veltrix-tour-state")')).viewedStepIds, ['header-open-project']);
});

test('Ctrl+1/2/3 navigate, but not inside a text field', async () => {
  await freshPage(driver);
  const press = (key, target = 'document.body') =>
    js(`(${target}).dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', ctrlKey: true, bubbles: true, cancelable: true }))`);
  const path = () => js('return location.pathname');
  for (const [key, route] of [['1', '/changes'], ['2', '/specs'], ['3', '/archive']]) {
    await press(key);
    await waitFor(async () => (await path()) === route, { what: `Ctrl+${key} to open ${route}` });
  }
  await js(`const i = document.createElement('input'); i.id = 'e2e-field'; document.querySelector('main').prepend(i); i.focus();`);
  await press('1', 'document.getElementById("e2e-field")');
  await holdFor(300); // time for a navigation that must not come
  assert.equal(await path(), '/archive');
});

test('the theme and language buttons switch the whole page', async () => {
  await freshPage(driver);
  await js('document.querySelector("[data-tour=header-theme]").click()');
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'dark');
  assert.equal(await js('return localStorage.getItem("theme-preference")'), 'dark');
  await js('document.querySelector("[data-tour=header-locale]").click()');
  await waitFor(() => js('return document.querySelector("[data-nav=\\"/\\"]").textContent.includes("總覽")'), { what: 'Chinese texts' });
  assert.equal(await js('return localStorage.getItem("veltrix_locale")'), 'zh-TW');
  await settled(driver);
  saveScreenshot(await driver.takeScreenshot(), 'e2e-overview-empty-dark-zh.png');

  // Both survive a restart, and the theme is on the page before the interface starts.
  await driver.quit();
  driver = null;
  await waitFor(() => !appRunning(), { what: 'the app to end' });
  driver = await wd.session();
  await waitFor(() => js('return document.querySelector("[data-nav=\\"/\\"]")?.textContent.includes("總覽")'), { what: 'Chinese after restart' });
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'dark');
  await js('document.querySelector("[data-tour=header-locale]").click()');
  await js('document.querySelector("[data-tour=header-theme]").click()');
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'light');
});

test('the theme step of the tour, the theme button and the credit line read right in both languages', async () => {
  const cases = [
    {
      locale: 'en',
      step: 'Switch between the light and the dark version of the theme. Settings has all 12 themes.',
      button: 'Dark',
      theme: 'Light',
      credits: 'Inspired by OpenSpec · Powered by Veltrix · Made with and'
    },
    {
      locale: 'zh-TW',
      step: '在目前主題的淺色與深色版本之間切換。設定頁提供全部 12 種主題。',
      button: '深色',
      theme: '淺色',
      credits: '靈感來自 OpenSpec · 由 Veltrix 驅動 · 以 與 製作'
    }
  ];
  for (const c of cases) {
    // Every step seen but the theme's: the header tour shows that one alone.
    const seen = ALL_TOUR_STEPS.filter((s) => s !== 'header-theme');
    await freshPage(driver, { tour: false, storage: { veltrix_locale: c.locale, 'veltrix-tour-state': JSON.stringify({ viewedStepIds: seen }) } });
    const step = await waitFor(() => js('return document.querySelector(".driver-popover-description")?.textContent ?? null'), {
      what: `the theme step in ${c.locale}`
    });
    assert.equal(step, c.step);
    if (c.locale === 'zh-TW') {
      await settled(driver);
      saveScreenshot(await driver.takeScreenshot(), 'e2e-tour-theme-zh.png');
    }
    await js('document.querySelector(".driver-popover-close-btn").click()');
    await waitFor(() => js('return document.querySelector(".driver-popover") === null'), { what: 'the tour to close' });
    // On a light theme the button offers the dark one.
    assert.equal(await js('return document.querySelector("[data-tour=header-theme]").getAttribute("title")'), c.button);
    await js('document.querySelector("[data-nav=\\"/settings\\"]").click()');
    const credits = await waitFor(() => js('return document.querySelector("[data-credits]")?.textContent ?? null'), {
      what: 'the credit line'
    });
    assert.equal(credits.replace(/\s+/g, ' ').trim(), c.credits);
    assert.equal((await js('return document.querySelector("[data-theme-name]").textContent')).trim(), c.theme);
    await js('document.querySelector("[data-credits]").scrollIntoView({ block: "end" })');
    await settled(driver);
    saveScreenshot(await driver.takeScreenshot(), `e2e-settings-credits-${c.locale}.png`);
  }
});
