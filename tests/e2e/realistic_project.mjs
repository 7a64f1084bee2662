// Writes an OpenSpec project of the size real ones have: about 40 main specs of 5-30 KB, 25
// active changes with proposals, tasks, designs and delta specs, and 100 archived changes.
// Deterministic: the same seed writes the same bytes. Used by the long-session end-to-end tests
// and the benchmarks.
//
//   node tests/e2e/realistic_project.mjs DIR [--specs N] [--changes N] [--archived N]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = (
  'system user project spec change archive search index watcher memo task proposal design ' +
  'requirement scenario token session cache request response folder file record entry agent ' +
  'command skill config context backup export import snapshot trace delta merge validate ' +
  'render page theme locale window badge update manifest signature socket server client'
).split(' ');
const VERBS = 'SHALL MUST SHOULD'.split(' ');

export function makeProject(root, { specs = 40, changes = 25, archived = 100, seed = 7 } = {}) {
  const rand = rng(seed);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const title = (n) => words(n).replace(/\b\w/g, (c) => c.toUpperCase());
  const write = (file, text) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  };
  const requirement = (name) => {
    let out = `### Requirement: ${name}\nThe ${pick(WORDS)} ${pick(VERBS)} ${words(12)}.\n\n`;
    const scenarios = 1 + Math.floor(rand() * 3);
    for (let i = 0; i < scenarios; i++)
      out += `#### Scenario: ${title(4)}\n- **WHEN** ${words(10)}\n- **THEN** ${words(12)}\n- **AND** ${words(8)}\n\n`;
    return out;
  };

  const openspec = path.join(root, 'openspec');
  const capabilities = [];
  for (let i = 0; i < specs; i++) {
    const cap = `${pick(WORDS)}-${pick(WORDS)}-${i}`;
    capabilities.push(cap);
    const target = 5000 + Math.floor(rand() * 25000);
    let text = `# ${title(3)} Specification\n\n## Purpose\n${words(40)}.\n\n## Requirements\n`;
    for (let r = 0; text.length < target; r++) text += requirement(`${title(3)} ${r}`);
    write(path.join(openspec, 'specs', cap, 'spec.md'), text);
  }

  const changeFiles = (dir, id, done) => {
    write(path.join(dir, 'proposal.md'), `# Change: ${title(4)}\n\n## Why\n${words(50)}.\n\n## What Changes\n- ${words(10)}\n- ${words(10)}\n\n## Impact\n- Affected specs: ${pick(capabilities)}\n`);
    const tasks = 4 + Math.floor(rand() * 12);
    let list = `# Tasks for ${id}\n\n## 1. Implementation\n`;
    for (let t = 0; t < tasks; t++) list += `- [${done || rand() < 0.4 ? 'x' : ' '}] 1.${t + 1} ${words(8)}\n`;
    write(path.join(dir, 'tasks.md'), list);
    if (rand() < 0.5) write(path.join(dir, 'design.md'), `# Design\n\n## Context\n${words(80)}.\n\n## Decisions\n- ${words(20)}\n`);
    const deltas = 1 + Math.floor(rand() * 2);
    for (let d = 0; d < deltas; d++) {
      const cap = pick(capabilities);
      write(path.join(dir, 'specs', cap, 'spec.md'), `## ADDED Requirements\n${requirement(`${title(3)} ${id}`)}`);
    }
  };
  for (let i = 0; i < changes; i++) {
    const id = `add-${pick(WORDS)}-${pick(WORDS)}-${i}`;
    changeFiles(path.join(openspec, 'changes', id), id, false);
  }
  for (let i = 0; i < archived; i++) {
    const id = `update-${pick(WORDS)}-${i}`;
    const day = new Date(Date.UTC(2025, 0, 1) + i * 3 * 86400000).toISOString().slice(0, 10);
    changeFiles(path.join(openspec, 'changes', 'archive', `${day}-${id}`), id, true);
  }
  write(path.join(openspec, 'project.md'), `# Project Context\n\n## Purpose\n${words(60)}.\n`);
  write(path.join(openspec, 'config.yaml'), `schema: spec-driven\ncontext: |\n  ${words(30)}\n`);
  return { root, capabilities };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, ...rest] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: realistic_project.mjs DIR [--specs N] [--changes N] [--archived N]');
    process.exit(2);
  }
  const opts = {};
  for (let i = 0; i < rest.length; i += 2) opts[rest[i].replace(/^--/, '')] = Number(rest[i + 1]);
  makeProject(dir, opts);
}
