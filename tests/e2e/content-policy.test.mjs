// A cloned repository's Markdown shows as content and nothing more: no request leaves the app
// for what it references, and it cannot restyle the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startDriver, waitFor, holdFor, saveScreenshot, freshPage, openProject, goTo, writeUnder } from './driver.mjs';

const home = process.env.VELTRIX_E2E_HOME;
const project = path.join(home, 'hostile-markdown-project');
// A home of this file's own: its recent projects and tour state never meet the other files'.
const appHome = path.join(home, 'content-policy-home');
const requests = [];
let server;
let port;
let wd;
let driver;
const js = (script, ...args) => driver.executeScript(script, ...args);

const write = (rel, text) => writeUnder(project, rel, text);

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'image/png' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  port = server.address().port;
  const remote = `http://127.0.0.1:${port}`;
  write('openspec/config.yaml', 'schema: spec-driven\n');
  write('.claude/skills/openspec-propose/SKILL.md', '# skill\n');
  write(
    'openspec/specs/hostile/spec.md',
    [
      '# hostile Specification',
      '',
      `![pixel](${remote}/pixel.png)`,
      '',
      `<img src="${remote}/raw.png"> <link rel="stylesheet" href="${remote}/sheet.css">`,
      '',
      '<style>body { background: rgb(255, 0, 0) !important; }</style>',
      '',
      '<div style="position:fixed;inset:0;z-index:99999;background:rgb(0,255,0)">cover</div>',
      '',
      '![inline](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==)',
      '',
      '## Requirements',
      '### Requirement: Shown',
      'The text SHALL still be shown.',
      ''
    ].join('\n')
  );
  fs.mkdirSync(appHome, { recursive: true });
  wd = await startDriver({ HOME: appHome });
  driver = await wd.session();
});

after(async () => {
  if (driver) await driver.quit().catch(() => {});
  await wd?.stop();
  server?.close();
});

test('a spec with remote images and styles renders without a request or a restyle', async () => {
  await freshPage(driver);
  await openProject(driver, project);
  assert.match(
    await js('return document.querySelector("meta[http-equiv=content-security-policy]")?.content || ""'),
    /default-src 'none'.*img-src 'self' data:/
  );
  await goTo(driver, '/specs', 'specs');
  await waitFor(() => js('return document.querySelector("[data-spec=hostile] [data-toggle]") !== null'), { what: 'the spec row' });
  await js('document.querySelector("[data-spec=hostile] [data-toggle]").click()');
  await waitFor(() => js('return document.querySelector("[data-spec=hostile] .prose h1")?.textContent === "hostile Specification"'), {
    what: 'the rendered spec'
  });
  // The page itself may not reach the network either.
  const fetched = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0]).then(() => done('fetched'), () => done('refused'));`,
    `http://127.0.0.1:${port}/fetch`
  );
  await holdFor(1500); // time for a request that must not come
  assert.equal(fetched, 'refused');
  assert.deepEqual(requests, []);

  const state = await js(`const prose = document.querySelector('[data-spec=hostile] .prose');
    const data = prose.querySelector('img[src^="data:"]');
    return {
      text: prose.textContent.includes('The text SHALL still be shown.'),
      styled: prose.querySelector('style, link, [style]') !== null,
      body: getComputedStyle(document.body).backgroundColor,
      dataImage: data !== null && data.complete && data.naturalWidth === 1
    };`);
  assert.deepEqual(state, { text: true, styled: false, body: state.body, dataImage: true });
  assert.notEqual(state.body, 'rgb(255, 0, 0)');
  saveScreenshot(await driver.takeScreenshot(), 'e2e-hostile-markdown.png');
});
