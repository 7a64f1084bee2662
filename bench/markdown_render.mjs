// The body of bench/markdown_render.sh; run it through that script (Xvfb, session bus, home).
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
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

// Node: the library alone, warmed up.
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
fs.mkdirSync(path.join(project, 'openspec/changes'), { recursive: true });

const wd = await startDriver();
const driver = await wd.session();
const js = (script, ...args) => driver.executeScript(script, ...args);
try {
  await freshPage(driver);
  await openProject(driver, project);
  await js('document.querySelector(\'[data-nav="/specs"]\').click()');
  await waitFor(() => js(`return document.querySelectorAll("[data-spec] [role=button]").length === ${sizes.length}`), { what: 'the specs' });

  // Opens a spec's row and waits, frame by frame, until the whole document is in the page (its
  // parts attached or held by placeholders; before the page held placeholders: until its last
  // heading is there); answers the time from the click and the longest gap between two frames.
  const openSpec = (name) =>
    driver.executeAsyncScript(
      `const [name, done] = [arguments[0], arguments[arguments.length - 1]];
       const row = document.querySelector('[data-spec="' + name + '"] [role=button]');
       const t0 = performance.now();
       let last = t0, gap = 0;
       row.click();
       const tick = () => {
         const now = performance.now();
         gap = Math.max(gap, now - last);
         last = now;
         const block = document.querySelector('[data-spec="' + name + '"] .prose');
         const hs = document.querySelectorAll('[data-spec="' + name + '"] .prose h2');
         if (block?.hasAttribute('data-markdown-rendered') || (hs.length && hs[hs.length - 1].textContent === 'The end'))
           done({ ms: now - t0, gap });
         else if (now - t0 > 120000) done({ ms: -1, gap });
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
    gapMs[kb] = Math.max(...gaps);
    endMs[kb] = median(ends);
    endGapMs[kb] = Math.max(...endGaps);
  }

  // The renderer alone in the window: each document cut and rendered slice by slice, as the page
  // does, but not put into the page.
  await js(rendererBundle + '; return true');
  const rendererMs = {};
  for (const kb of sizes) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(
        await driver.executeAsyncScript(
          `const [text, done] = [arguments[0], arguments[arguments.length - 1]];
           const md = window.__markdown;
           const t0 = performance.now();
           const pieces = md.splitBlocks(text);
           let slice = '';
           for (const p of pieces) {
             if (slice && slice.length + p.length > 4096) { md.renderMarkdown(slice); slice = ''; }
             slice += p;
           }
           md.renderMarkdown(slice);
           done(performance.now() - t0);`,
          docs[kb]
        )
      );
    }
    rendererMs[kb] = median(times);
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
  console.log(
    'size       node(lib)  window(app)  ratio  longest-frame  to-end  its-frame  window(renderer)  ratio  window(bare lib)  ratio'
  );
  const cell = (v, w) => v.toFixed(1).padStart(w);
  for (const kb of sizes) {
    const n = nodeMs[kb];
    console.log(
      `${label(kb).padEnd(8)} ${cell(n, 10)} ${cell(appMs[kb], 12)} ${cell(appMs[kb] / n, 6)} ${cell(gapMs[kb], 14)} ${cell(endMs[kb], 7)} ${cell(endGapMs[kb], 10)} ${cell(rendererMs[kb], 17)} ${cell(rendererMs[kb] / n, 6)} ${cell(bareMs[kb], 17)} ${cell(bareMs[kb] / n, 6)}`
    );
  }
  console.log(`growth 108->216 KB: node ${(nodeMs[216] / nodeMs[108]).toFixed(2)}, window ${(appMs[216] / appMs[108]).toFixed(2)}, bare ${(bareMs[216] / bareMs[108]).toFixed(2)}`);
} finally {
  await driver.quit().catch(() => {});
  wd.stop();
}
