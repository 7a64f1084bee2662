// The body of bench/change_diff.sh's window part; run it through that script (Xvfb, session bus,
// home). In the real window, side by side: opening a change's Diff tab on a 108 KB main spec
// modified in 30 places (from the click until all 30 requirements are drawn, the native answer
// included) against opening that spec on the Specs page (until it is rendered).
import fs from 'node:fs';
import path from 'node:path';
import { startDriver, waitFor, writeUnder, freshPage, openProject, goTo } from '../tests/e2e/driver.mjs';
import { bigChange } from './change_diff_fixture.mjs';

const runs = Number(process.argv[2] ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const { main, delta, modified } = bigChange();

const project = path.join(process.env.VELTRIX_E2E_HOME, 'diff-bench-project');
writeUnder(project, 'openspec/config.yaml', 'schema: spec-driven\n');
writeUnder(project, '.claude/skills/openspec-propose/SKILL.md', '# skill\n');
writeUnder(project, 'openspec/specs/big/spec.md', main);
writeUnder(project, 'openspec/changes/rework/proposal.md', '# Rework\n');
writeUnder(project, 'openspec/changes/rework/specs/big/spec.md', delta);

const wd = await startDriver();
const driver = await wd.session();
const js = (script, ...args) => driver.executeScript(script, ...args);
// Clicks `click`, then waits frame by frame until `count` elements match `selector` (the page's
// policy allows no code made from text); answers the time from the click.
const timed = (click, selector, count) =>
  driver.executeAsyncScript(
    `const [click, selector, count, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
     const t0 = performance.now();
     document.querySelector(click).click();
     const tick = () => {
       const now = performance.now();
       if (document.querySelectorAll(selector).length >= count) done(now - t0);
       else if (now - t0 > 120000) done(-1);
       else requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    click,
    selector,
    count
  );
try {
  await driver.manage().setTimeouts({ script: 300000 });
  await freshPage(driver);
  await openProject(driver, project);

  await goTo(driver, '/changes', 'changes');
  await waitFor(() => js('return document.querySelector(\'[data-change="rework"] .change-row\') !== null'), { what: 'the change' });
  await js('document.querySelector(\'[data-change="rework"] .change-row\').click()');
  await waitFor(() => js('return document.querySelector(\'[data-change="rework"] [data-tab=diff]\') !== null'), { what: 'the tabs' });
  // All 30 requirements drawn (each with its lines in the same update).
  const drawn = '[data-change="rework"] [data-requirement]';
  const diffTimes = [];
  for (let i = 0; i <= runs; i++) {
    const ms = await timed('[data-change="rework"] [data-tab=diff]', drawn, modified.length);
    if (ms < 0) throw new Error('the Diff tab did not draw within two minutes');
    if (i > 0) diffTimes.push(ms); // the first run warms the page up
    await js('document.querySelector(\'[data-change="rework"] [data-tab=proposal]\').click()');
    await waitFor(() => js('return document.querySelector(\'[data-change="rework"] [data-requirement]\') === null'), { what: 'the tab to change' });
  }

  await goTo(driver, '/specs', 'specs');
  await waitFor(() => js('return document.querySelector(\'[data-spec="big"] [role=button]\') !== null'), { what: 'the spec' });
  const specTimes = [];
  for (let i = 0; i <= runs; i++) {
    const ms = await timed('[data-spec="big"] [role=button]', '[data-spec="big"] .prose[data-markdown-rendered]', 1);
    if (ms < 0) throw new Error('the spec did not render within two minutes');
    if (i > 0) specTimes.push(ms);
    await js('document.querySelector(\'[data-spec="big"] [role=button]\').click()');
    await waitFor(() => js('return document.querySelector(\'[data-spec="big"] .prose\') === null'), { what: 'the row to close' });
  }
  const diff = median(diffTimes), spec = median(specTimes);
  console.log(`window, from the click (ms, median of ${runs})   open the spec  its Diff tab (30 modified)  ratio`);
  console.log(`${' '.repeat(41)}${spec.toFixed(1).padStart(13)}  ${diff.toFixed(1).padStart(26)}  ${(diff / spec).toFixed(2)}`);
  console.log(`  spread: spec ${Math.min(...specTimes).toFixed(0)}-${Math.max(...specTimes).toFixed(0)}, diff ${Math.min(...diffTimes).toFixed(0)}-${Math.max(...diffTimes).toFixed(0)}`);
} finally {
  await driver.quit().catch(() => {});
  await wd.stop();
}
