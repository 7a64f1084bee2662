// Project text rendered as Markdown in the real window: it cannot cover or restyle the window,
// its links to paths go nowhere, and a big or a too deep document shows without freezing it.
import { test, before, beforeEach, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import {
  startDriver,
  waitFor,
  holdFor,
  saveScreenshot,
  freshPage,
  openProject,
  goTo as goToPage,
  writeUnder,
} from "./driver.mjs";
import { roadmap } from "./roadmap_doc.mjs";

const require = createRequire(path.join(process.cwd(), "package.json"));
const { By } = require("selenium-webdriver");

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, "markdown-project");
const appHome = path.join(home, "markdown-home");
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);
const write = (rel, text) => writeUnder(project, rel, text);

// A fake screen drawn with the app's own utility classes, as a cloned repository could write it.
const COVER =
  '<div class="fixed inset-0 z-1000 bg-bg flex items-center justify-center" id="update"><h1 class="text-2xl">Update required</h1> <a href="https://x.org/get" class="btn btn-primary">Update now</a></div>';

// The big document, with the fake screen in its middle and near its end: parts that are attached
// only when the view comes near them.
const BIG = (() => {
  const text = roadmap(216 * 1024);
  const [middle, end] = [text.indexOf("## 100."), text.indexOf("## The end")];
  return `${text.slice(0, middle)}${COVER}\n\n${text.slice(middle, end)}${COVER}\n\n${text.slice(end)}`;
})();

before(async () => {
  write(
    "openspec/config.yaml",
    `schema: spec-driven\ncontext: |\n  Project notes.\n\n  ${COVER}\n`,
  );
  write(".claude/skills/openspec-propose/SKILL.md", "# skill\n");
  write(
    "openspec/changes/add-guide/proposal.md",
    `# Why\n\nRead [the guide](/docs/guide.md) and [the notes](notes.md) first.\n\n${COVER}\n`,
  );
  write(
    "openspec/changes/add-guide/tasks.md",
    "## 1. Work\n- [ ] 1.1 Write the guide\n",
  );
  write(
    "openspec/changes/add-links/proposal.md",
    "# Why\n\nRead [the guide](/docs/guide.md), [the specs page](/specs) and [the notes](notes.md) first.\n",
  );
  write(
    "openspec/changes/add-links/tasks.md",
    "## 1. Work\n- [ ] 1.1 Link the guide\n",
  );
  write("openspec/specs/big/spec.md", BIG);
  write("openspec/specs/deep/spec.md", ">".repeat(10000) + " deep\n");
  fs.mkdirSync(appHome, { recursive: true });
  wd = await startDriver({ HOME: appHome });
  driver = await wd.session();
});

// No test writes to the project: each starts on its Overview in a fresh page.
beforeEach(async () => {
  await freshPage(driver);
  await openProject(driver, project);
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
});

const goTo = (route, page) => goToPage(driver, route, page);

// Whether the window's corner shows the app, and whether anything rendered from project text is
// positioned over the page or carries one of the app's classes.
const COVERAGE = `
  const rendered = [...document.querySelectorAll('[data-markdown] *')];
  return {
    shown: rendered.some((e) => e.textContent === 'Update now'),
    positioned: rendered.filter((e) => ['fixed', 'absolute', 'sticky'].includes(getComputedStyle(e).position)).length,
    classes: rendered.filter((e) => e.hasAttribute('class') && !/^language-/.test(e.getAttribute('class'))).length,
    navVisible: document.elementFromPoint(20, 20)?.closest('[data-markdown]') === null
  };`;

test("a context and a proposal drawn as a full-window screen stay in their place", async () => {
  await waitFor(
    () =>
      js(
        'return [...document.querySelectorAll("[data-markdown]")].some((e) => e.textContent.includes("Update now"))',
      ),
    {
      what: "the rendered context",
    },
  );
  const overview = await js(COVERAGE);
  saveScreenshot(
    await driver.takeScreenshot(),
    "e2e-markdown-hostile-overview.png",
  );
  assert.deepEqual(overview, {
    shown: true,
    positioned: 0,
    classes: 0,
    navVisible: true,
  });

  await goTo("/changes", "changes");
  await js(
    "document.querySelector('[data-change=\"add-guide\"] .change-row').click()",
  );
  await waitFor(
    () =>
      js(
        "return document.querySelector('[data-change=\"add-guide\"] [data-tab=proposal]') !== null",
      ),
    { what: "the tabs" },
  );
  await js(
    "document.querySelector('[data-change=\"add-guide\"] [data-tab=proposal]').click()",
  );
  await waitFor(
    () =>
      js(
        'return document.querySelector(\'[data-change="add-guide"] [data-markdown] a[href="/docs/guide.md"]\') !== null',
      ),
    {
      what: "the rendered proposal",
    },
  );
  const changes = await js(COVERAGE);
  saveScreenshot(
    await driver.takeScreenshot(),
    "e2e-markdown-hostile-proposal.png",
  );
  assert.deepEqual(changes, {
    shown: true,
    positioned: 0,
    classes: 0,
    navVisible: true,
  });
});

test("links to paths in a proposal do not navigate the app", async () => {
  await goTo("/changes", "changes");
  await js(
    "document.querySelector('[data-change=\"add-links\"] .change-row').click()",
  );
  await waitFor(
    () =>
      js(
        "return document.querySelector('[data-change=\"add-links\"] [data-tab=proposal]') !== null",
      ),
    { what: "the tabs" },
  );
  await js(
    "document.querySelector('[data-change=\"add-links\"] [data-tab=proposal]').click()",
  );
  await waitFor(
    () =>
      js(
        "return document.querySelectorAll('[data-change=\"add-links\"] [data-markdown] a').length === 3",
      ),
    {
      what: "the rendered links",
    },
  );
  for (const href of ["/docs/guide.md", "/specs", "notes.md"]) {
    await js("window.__e2eStay = true");
    await driver
      .findElement(
        By.css(`[data-change="add-links"] [data-markdown] a[href="${href}"]`),
      )
      .click();
    await holdFor(1000); // time for a navigation that must not come
    const state = await js(
      'return { stay: window.__e2eStay === true, path: location.pathname, title: document.title, page: document.querySelector("[data-page]")?.getAttribute("data-page") }',
    );
    assert.deepEqual(
      state,
      {
        stay: true,
        path: "/changes",
        title: "Veltrix - markdown-project",
        page: "changes",
      },
      href,
    );
  }
});

// Scrolls the page from the top of the open row to its end, a view's height at a time and two
// frames after each step, and answers the headings of the document in its order, what is still
// held by placeholders, and how many tables there are.
const SCROLL_THROUGH = `
  const [name, done] = [arguments[0], arguments[arguments.length - 1]];
  const main = document.querySelector('main');
  const block = document.querySelector('[data-spec="' + name + '"] [data-markdown]');
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  (async () => {
    main.scrollTop = 0;
    let steps = 0;
    for (let last = -1; main.scrollTop !== last && steps < 5000; steps++) {
      last = main.scrollTop;
      main.scrollTop += main.clientHeight;
      await frames();
    }
    done({
      steps,
      headings: [...block.querySelectorAll('h2')].map((h) => h.textContent),
      held: block.querySelectorAll('[data-markdown-pending]').length,
      tables: block.querySelectorAll('table').length
    });
  })();`;

// Opens the big spec's row and waits until the whole document is in its block (a generous
// bound: it hangs or not).
async function openBig(what) {
  await js(
    "document.querySelector('[data-spec=\"big\"] [data-toggle]').click()",
  );
  await waitFor(
    () =>
      js(
        "return document.querySelector('[data-spec=\"big\"] [data-markdown-rendered]') !== null",
      ),
    { what, timeout: 60000 },
  );
}

test("a 216 KB document is whole and inert when scrolled through, and one quoted 10,000 deep shows as plain text with a note", async () => {
  const text = BIG;
  const headings = [...text.matchAll(/^## (.*)$/gm)].map(([, h]) =>
    h.replace(/\*\*(.*?)\*\*/g, "$1"),
  );
  await goTo("/specs", "specs");
  await waitFor(
    () =>
      js(
        'return document.querySelectorAll("[data-spec] [data-toggle]").length === 2',
      ),
    { what: "the spec rows" },
  );
  await openBig("the whole big document");
  // Only its start is in the page; the rest waits for the view to come near.
  const start = await js(
    `const block = document.querySelector('[data-spec="big"] [data-markdown]');
     return { first: block.querySelector('h1')?.textContent, held: block.querySelectorAll('[data-markdown-pending]').length };`,
  );
  assert.equal(start.first, "Roadmap");
  assert.ok(start.held > 10, `${start.held} parts held`);
  saveScreenshot(await driver.takeScreenshot(), "e2e-markdown-big.png");

  await driver.manage().setTimeouts({ script: 120000 });
  const through = await driver.executeAsyncScript(SCROLL_THROUGH, "big");
  assert.equal(through.held, 0);
  assert.deepEqual(through.headings, headings);
  assert.equal(through.headings.at(-1), "The end");
  assert.ok(through.tables > 250);
  // The fake screens of its middle and end came in with their parts, without their classes.
  assert.deepEqual(await js(COVERAGE), {
    shown: true,
    positioned: 0,
    classes: 0,
    navVisible: true,
  });
  assert.equal(
    await js(
      "return [...document.querySelectorAll('[data-spec=\"big\"] [data-markdown] a')].filter((a) => a.textContent === 'Update now').length",
    ),
    2,
  );
  saveScreenshot(await driver.takeScreenshot(), "e2e-markdown-big-end.png");
  await js(
    "document.querySelector('[data-spec=\"big\"] [data-toggle]').click()",
  );

  // Opened afresh, the whole document selected and copied: the copy holds all of it.
  await openBig("the big document again");
  const copied = await js(
    `const block = document.querySelector('[data-spec="big"] [data-markdown]');
     const held = block.querySelectorAll('[data-markdown-pending]').length;
     const selection = getSelection();
     selection.selectAllChildren(block);
     block.firstElementChild.dispatchEvent(new Event('copy', { bubbles: true }));
     const copied = selection.toString();
     selection.removeAllRanges();
     return { held, after: block.querySelectorAll('[data-markdown-pending]').length, start: copied.slice(0, 7), end: copied.trim().slice(-11) };`,
  );
  assert.ok(copied.held > 10);
  assert.deepEqual(
    { ...copied, held: 0 },
    { held: 0, after: 0, start: "Roadmap", end: "Last words." },
  );
  await js(
    "document.querySelector('[data-spec=\"big\"] [data-toggle]').click()",
  );

  await js(
    "document.querySelector('[data-spec=\"deep\"] [data-toggle]').click()",
  );
  const note = await waitFor(
    () =>
      js(
        "return document.querySelector('[data-spec=\"deep\"] [data-markdown-note]')?.textContent ?? null",
      ),
    {
      what: "the note",
      timeout: 30000,
    },
  );
  assert.equal(
    note,
    "Too large or too deeply nested to format; shown as plain text.",
  );
  assert.ok(
    (
      await js(
        "return document.querySelector('[data-spec=\"deep\"] [data-markdown-plain] pre').textContent",
      )
    ).endsWith("> deep\n"),
  );
  saveScreenshot(await driver.takeScreenshot(), "e2e-markdown-deep.png");
});
