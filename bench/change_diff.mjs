// The requirement diff on a big change, side by side in one run: the native side's
// get_change_diff against preview_archive (the same plan and merge, without the diff's texts) on a
// 108 KB main spec modified in 30 places, and the page's fold-and-mark of those 30 requirements
// against rendering the 108 KB spec alone with the app's Markdown renderer (node, jsdom as the
// sanitiser's document). Prints medians and ratios.
// The body of bench/change_diff.sh's first part (run from ui/, after scripts/build).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { bigChange } from './change_diff_fixture.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const runs = Number(process.argv[2] ?? 9);
const build = process.env.VELTRIX_BUILD_DIR ?? path.resolve(process.cwd(), '../build');
const cmd = path.join(build, 'veltrix-cmd');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { main, delta, modified, count: n } = bigChange();

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrix-diff-bench-'));
try {
  const project = path.join(work, 'p');
  fs.mkdirSync(path.join(project, 'openspec/specs/big'), { recursive: true });
  fs.mkdirSync(path.join(project, 'openspec/changes/rework/specs/big'), { recursive: true });
  fs.writeFileSync(path.join(project, 'openspec/specs/big/spec.md'), main);
  fs.writeFileSync(path.join(project, 'openspec/changes/rework/specs/big/spec.md'), delta);
  const env = { ...process.env, HOME: work, PATH: '/usr/bin:/bin' };
  // One process per batch of calls, so its start is paid once; the batch of pings is that start.
  const batch = (name, count, projectPath = project, changeId = 'rework') => {
    const line = `${name} ${JSON.stringify({ projectPath, changeId })}\n`;
    const t0 = performance.now();
    execFileSync(cmd, ['--batch'], { input: line.repeat(count), env, maxBuffer: 1 << 28 });
    return performance.now() - t0;
  };
  const perCall = (name, projectPath, changeId) => {
    const times = [];
    for (let i = 0; i < runs; i++) times.push((batch(name, 21, projectPath, changeId) - batch('ping', 1)) / 20);
    return median(times);
  };
  const diffAnswer = JSON.parse(execFileSync(cmd, ['get_change_diff', JSON.stringify({ projectPath: project, changeId: 'rework' })], { env, maxBuffer: 1 << 28 }));
  const requirements = diffAnswer.capabilities[0].requirements;
  const preview = perCall('preview_archive');
  const diff = perCall('get_change_diff');
  console.log(`main spec ${(main.length / 1024).toFixed(0)} KB, ${n} requirements, ${requirements.length} modified`);
  console.log('native, per call (ms)   preview_archive  get_change_diff  ratio');
  console.log(`                        ${preview.toFixed(2).padStart(15)}  ${diff.toFixed(2).padStart(15)}  ${(diff / preview).toFixed(2)}`);

  // The largest real change of the corpus from the outside tool's own repository: the one whose
  // delta specs are the most text.
  const corpus = path.join(work, 'corpus');
  fs.cpSync(path.resolve(process.cwd(), '../tests/fixtures/openspec-repo'), corpus, { recursive: true });
  const changes = path.join(corpus, 'openspec/changes');
  const deltaBytes = (id) => {
    const specs = path.join(changes, id, 'specs');
    if (!fs.existsSync(specs)) return 0;
    return fs.readdirSync(specs).reduce((n, cap) => {
      const f = path.join(specs, cap, 'spec.md');
      return n + (fs.existsSync(f) ? fs.statSync(f).size : 0);
    }, 0);
  };
  const largest = fs.readdirSync(changes).filter((id) => id !== 'archive').sort((a, b) => deltaBytes(b) - deltaBytes(a))[0];
  const real = JSON.parse(execFileSync(cmd, ['get_change_diff', JSON.stringify({ projectPath: corpus, changeId: largest })], { env, maxBuffer: 1 << 28 }));
  const realPreview = perCall('preview_archive', corpus, largest);
  const realDiff = perCall('get_change_diff', corpus, largest);
  const realCount = real.capabilities.reduce((n, c) => n + c.requirements.length, 0);
  console.log(`largest real change ${largest}: ${(deltaBytes(largest) / 1024).toFixed(0)} KB of delta specs, ${real.capabilities.length} capabilities, ${realCount} requirements`);
  console.log(`                        ${realPreview.toFixed(2).padStart(15)}  ${realDiff.toFixed(2).padStart(15)}  ${(realDiff / realPreview).toFixed(2)}`);

  // The page's modules, bundled as the app bundles them.
  const { JSDOM } = require('jsdom');
  const dom = new JSDOM('<!doctype html><html><body></body></html>');
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  const esbuild = require('esbuild');
  const out = path.join(work, 'page.mjs');
  esbuild.buildSync({
    stdin: {
      contents: "export * from './src/lib/requirement-diff'; export { renderMarkdown } from './src/lib/markdown';",
      resolveDir: process.cwd(),
      loader: 'ts'
    },
    alias: { $lib: path.join(process.cwd(), 'src/lib') },
    bundle: true,
    platform: 'browser',
    format: 'esm',
    outfile: out,
    logLevel: 'error'
  });
  const page = await import(pathToFileURL(out).href);
  const time = (f) => {
    for (let i = 0; i < 3; i++) f();
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      f();
      times.push(performance.now() - t0);
    }
    return median(times);
  };
  const render = time(() => page.renderMarkdown(main));
  const { Marked } = require('marked');
  const library = new Marked({ gfm: true, breaks: true });
  const parse = time(() => library.parse(main));
  const rows = time(() => requirements.map((r) => page.diffRows(r.before, r.after)));
  // jsdom's document makes the sanitiser far slower than the window's; the library's parse alone
  // is the fairer measure of rendering.
  console.log('page, node (ms)         render (jsdom)  parse (library)  fold-and-mark 30  ratio to render  ratio to parse');
  console.log(
    `                        ${render.toFixed(2).padStart(14)}  ${parse.toFixed(2).padStart(15)}  ${rows.toFixed(2).padStart(16)}` +
      `  ${(rows / render).toFixed(3).padStart(15)}  ${(rows / parse).toFixed(2).padStart(14)}`
  );
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
