// The body of bench/markdown_render.sh; run it through that script (Xvfb, session bus, home).
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Worker } from 'node:worker_threads';
import { startDriver, waitFor, writeUnder, freshPage, openProject } from '../tests/e2e/driver.mjs';
import { roadmap } from '../tests/e2e/roadmap_doc.mjs';

const runs = Number(process.argv[2] ?? 5);
const require = createRequire(path.join(process.cwd(), 'package.json'));
const markedFile = path.join(process.cwd(), 'node_modules/marked/lib/marked.umd.js');
const { Marked } = require('marked');
const OPTIONS = { gfm: true, breaks: true };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Roadmaps of 108 and 216 KB, and 20,000 short paragraphs (each a block of its own).
const sizes = [108, 216, 'p20k'];
const docs = Object.fromEntries(sizes.map((kb) => [kb, typeof kb === 'number' ? roadmap(kb * 1024) : paragraphs(20000)]));
const label = (kb) => (typeof kb === 'number' ? `${kb} KB` : '20k para');

function paragraphs(n) {
  const parts = [];
  for (let i = 1; i <= n; i++) parts.push(`Paragraph ${i} with a **word** in it.\n\n`);
  parts.push('## The end\n\nLast words.\n');
  return parts.join('');
}

// The app's own renderer (its rules, the sanitiser), bundled as the app bundles it, to time it in
// the window without the page's layout: what of the window's time is the renderer's.
const esbuild = require('esbuild');
const rendererBundle = esbuild.buildSync({
  stdin: { contents: "import * as md from './src/lib/markdown'; window.__markdown = md;", resolveDir: process.cwd(), loader: 'ts' },
  alias: { $lib: path.join(process.cwd(), 'src/lib') },
  bundle: true,
  format: 'iife',
  write: false,
  logLevel: 'error'
}).outputFiles[0].text;

// Node: the library alone, in two ways. "As warm as the window": in a fresh engine (a thread of
// its own), the documents parsed in the order the window renders them below, after the same
// warm-up (the 108 KB roadmap once); the engine's compiler speeds a parser up over the first
// dozens of documents, the window's as node's. "Hot": after ten parses of every document.
const nodeLikeWindow = await new Promise((resolve, reject) => {
  const thread = new Worker(
    `const { workerData, parentPort } = require('node:worker_threads');
     const { Marked } = require(workerData.marked);
     const m = new Marked(workerData.options);
     const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     m.parse(workerData.docs['108']);
     const out = {};
     for (const kb of workerData.sizes) {
       const times = [];
       for (let i = 0; i < workerData.runs; i++) {
         const t0 = performance.now();
         m.parse(workerData.docs[kb]);
         times.push(performance.now() - t0);
       }
       out[kb] = median(times);
     }
     parentPort.postMessage(out);`,
    { eval: true, workerData: { marked: require.resolve('marked'), options: OPTIONS, docs, sizes, runs } }
  );
  thread.once('message', resolve);
  thread.once('error', reject);
});
const nodeMs = {};
for (const kb of sizes) {
  const m = new Marked(OPTIONS);
  for (let i = 0; i < 10; i++) for (const d of Object.values(docs)) m.parse(d);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    m.parse(docs[kb]);
    times.push(performance.now() - t0);
  }
  nodeMs[kb] = median(times);
}

// The window: each document as a spec of a project, opened and rendered by the Specs page.
const project = path.join(process.env.VELTRIX_E2E_HOME, 'bench-project');
writeUnder(project, 'openspec/config.yaml', 'schema: spec-driven\n');
writeUnder(project, '.claude/skills/openspec-propose/SKILL.md', '# skill\n');
for (const kb of sizes) writeUnder(project, `openspec/specs/roadmap-${kb}/spec.md`, docs[kb]);
// A short spec, rendered at once: what opening a row costs besides the rendering.
writeUnder(project, 'openspec/specs/short/spec.md', roadmap(1024));
fs.mkdirSync(path.join(project, 'openspec/changes'), { recursive: true });

const wd = await startDriver();
const driver = await wd.session();
const js = (script, ...args) => driver.executeScript(script, ...args);
try {
  await freshPage(driver);
  await openProject(driver, project);
  await js('document.querySelector(\'[data-nav="/specs"]\').click()');
  await waitFor(() => js(`return document.querySelectorAll("[data-spec] [role=button]").length === ${sizes.length + 1}`), { what: 'the specs' });

  // Opens a spec's row and waits, frame by frame, until the whole document is in the page (its
  // parts attached or held by placeholders; before the page held placeholders: until its last
  // heading is there); answers the time from the click and the longest gap between two frames.
  // Opens a spec's row and waits until the whole document is in the page (its parts attached or
  // held by placeholders; a short one, rendered at once, until its heading is there); answers the
  // time from the click and the longest gap between two frames meanwhile.
  const openSpec = (name) =>
    driver.executeAsyncScript(
      `const [name, done] = [arguments[0], arguments[arguments.length - 1]];
       const row = document.querySelector('[data-spec="' + name + '"] [role=button]');
       const selector = '[data-spec="' + name + '"] .prose';
       const t0 = performance.now();
       let last = t0, gap = 0, finished = false;
       const finish = (result) => {
         finished = true;
         observer.disconnect();
         done(result);
       };
       const observer = new MutationObserver(() => {
         const block = document.querySelector(selector);
         const now = performance.now();
         const short = name === 'short' && block?.querySelector('h1');
         if ((block?.hasAttribute('data-markdown-rendered') || short) && !finished)
           finish({ ms: now - t0, gap: Math.max(gap, now - last) });
       });
       observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-markdown-rendered'] });
       row.click();
       const tick = () => {
         if (finished) return;
         const now = performance.now();
         gap = Math.max(gap, now - last);
         last = now;
         if (now - t0 > 120000) finish({ ms: -1, gap });
         else requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);`,
      name
    );
  // Then jumps to the end of the open document, as the End key does, frame after frame until its
  // last heading is in view; answers that time and the longest gap between two frames.
  const toEnd = (name) =>
    driver.executeAsyncScript(
      `const [name, done] = [arguments[0], arguments[arguments.length - 1]];
       const main = document.querySelector('main');
       const t0 = performance.now();
       let last = t0, gap = 0;
       const tick = () => {
         const now = performance.now();
         gap = Math.max(gap, now - last);
         last = now;
         const hs = document.querySelectorAll('[data-spec="' + name + '"] .prose h2');
         const end = hs.length && hs[hs.length - 1].textContent === 'The end' ? hs[hs.length - 1] : null;
         const view = main.getBoundingClientRect();
         if (end && end.getBoundingClientRect().top < view.bottom && end.getBoundingClientRect().bottom > view.top)
           done({ ms: now - t0, gap });
         else if (now - t0 > 120000) done({ ms: -1, gap });
         else {
           main.scrollTop = main.scrollHeight;
           requestAnimationFrame(tick);
         }
       };
       requestAnimationFrame(tick);`,
      name
    );
  const closeSpec = async (name) => {
    await js(`document.querySelector('[data-spec="${name}"] [role=button]').click()`);
    await waitFor(() => js(`return document.querySelector('[data-spec="${name}"] .prose') === null`), { what: 'the row to close' });
  };

  await driver.manage().setTimeouts({ script: 300000 });
  // Warm-up: fetches the renderer and fills the caches.
  await openSpec('roadmap-108');
  await closeSpec('roadmap-108');
  const appMs = {};
  // The fastest and the slowest run: the window's runs of one document differ by up to three
  // times (its collector and compiler), a median of few of them by a third from run to run.
  const spreadMs = {};
  const gapMs = {};
  const endMs = {};
  const endGapMs = {};
  for (const kb of sizes) {
    const [times, gaps, ends, endGaps] = [[], [], [], []];
    for (let i = 0; i < runs; i++) {
      const r = await openSpec(`roadmap-${kb}`);
      if (r.ms < 0) throw new Error(`roadmap-${kb} did not render within two minutes`);
      const e = await toEnd(`roadmap-${kb}`);
      if (e.ms < 0) throw new Error(`the end of roadmap-${kb} did not come into view within two minutes`);
      times.push(r.ms);
      gaps.push(r.gap);
      ends.push(e.ms);
      endGaps.push(e.gap);
      await closeSpec(`roadmap-${kb}`);
    }
    appMs[kb] = median(times);
    spreadMs[kb] = [Math.min(...times), Math.max(...times)];
    gapMs[kb] = Math.max(...gaps);
    endMs[kb] = median(ends);
    endGapMs[kb] = Math.max(...endGaps);
  }
  const shortTimes = [];
  for (let i = 0; i < runs; i++) {
    shortTimes.push((await openSpec('short')).ms);
    await closeSpec('short');
  }

  // The renderer alone in the window: each document cut and rendered slice by slice, as the page
  // does, but not put into the page; then every slice sanitised, as attaching them all would.
  await js(rendererBundle + '; return true');
  const rendererMs = {};
  const sanitiserMs = {};
  for (const kb of sizes) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(
        await driver.executeAsyncScript(
          `const [text, done] = [arguments[0], arguments[arguments.length - 1]];
           const md = window.__markdown;
           const t0 = performance.now();
           // Every slice in one go, without the page's turns.
           md.renderDocument(text, () => false, async () => {}, Infinity).then((slices) => {
             const t1 = performance.now();
             for (const slice of slices) slice.html();
             done([t1 - t0, performance.now() - t1]);
           });`,
          docs[kb]
        )
      );
    }
    rendererMs[kb] = median(times.map(([render]) => render));
    sanitiserMs[kb] = median(times.map(([, sanitise]) => sanitise));
  }

  // The bare library in the window, once per size: how it was before its rules were anchored.
  await js(fs.readFileSync(markedFile, 'utf8') + '; return true');
  // Not the paragraphs: there the bare library takes minutes.
  const bareMs = { p20k: NaN };
  for (const kb of [108, 216]) {
    bareMs[kb] = await driver.executeAsyncScript(
      `const [text, done] = [arguments[0], arguments[arguments.length - 1]];
       const m = typeof marked !== 'undefined' ? marked : window.marked;
       const r = new m.Marked({ gfm: true, breaks: true });
       const t0 = performance.now();
       r.parse(text);
       done(performance.now() - t0);`,
      docs[kb]
    );
  }

  console.log(`Markdown rendering, medians of ${runs} (ms); longest frames over all runs`);
  console.log('the app in the window, from the click, against the library under node as warm as the window and hot:');
  console.log('size       node(warm)  node(hot)  window(app)  ratio(warm)  ratio(hot)  longest-frame  to-end  its-frame  window(min-max)');
  const cell = (v, w) => v.toFixed(1).padStart(w);
  for (const kb of sizes) {
    const [w, h, a] = [nodeLikeWindow[kb], nodeMs[kb], appMs[kb]];
    console.log(
      `${label(kb).padEnd(8)} ${cell(w, 11)} ${cell(h, 10)} ${cell(a, 12)} ${cell(a / w, 12)} ${cell(a / h, 11)} ${cell(gapMs[kb], 14)} ${cell(endMs[kb], 7)} ${cell(endGapMs[kb], 10)} ${`${Math.round(spreadMs[kb][0])}-${Math.round(spreadMs[kb][1])}`.padStart(16)}`
    );
  }
  console.log(`opening a 1 KB spec, rendered at once (reading it and its traces, the row): ${cell(median(shortTimes), 1)} ms`);
  console.log('the renderer alone in the window (ratio to node hot), and the sanitiser over every slice:');
  console.log('size       window(renderer)  ratio  sanitise-all  window(bare lib)  ratio');
  for (const kb of sizes) {
    const h = nodeMs[kb];
    console.log(
      `${label(kb).padEnd(8)} ${cell(rendererMs[kb], 17)} ${cell(rendererMs[kb] / h, 6)} ${cell(sanitiserMs[kb], 13)} ${cell(bareMs[kb], 17)} ${cell(bareMs[kb] / h, 6)}`
    );
  }
  console.log(
    `growth 108->216 KB: node(warm) ${(nodeLikeWindow[216] / nodeLikeWindow[108]).toFixed(2)}, node(hot) ${(nodeMs[216] / nodeMs[108]).toFixed(2)}, window ${(appMs[216] / appMs[108]).toFixed(2)}, bare ${(bareMs[216] / bareMs[108]).toFixed(2)}`
  );
} finally {
  await driver.quit().catch(() => {});
  await wd.stop();
}
