// A generated roadmap-like document of a given size, for the window's tests and the rendering
// bench. It ends with the heading "The end", which shows that the whole of it was rendered.
// A roadmap as projects keep them: milestones with headings, paragraphs with inline formatting,
// task lists with nested items, tables, code fences, quotes and ordered steps.
/** @param {number} bytes @returns {string} */
export function roadmap(bytes) {
  const parts = ['# Roadmap\n\nWhere the project is going, release by release.\n\n'];
  let size = parts[0].length;
  for (let i = 1; size < bytes; i++) {
    const part =
      `## ${i}. Milestone ${i}: **workflow** improvements\n\n` +
      `The milestone brings the \`propose\` and \`apply\` steps closer together, see [the guide](https://example.org/guide/${i}) and _the notes_ below.\n` +
      'A second line of the same paragraph, with a ~~struck~~ word.\n\n' +
      `### Goals\n\n- [x] ${i}.1 Keep the **delta** specs readable\n- [ ] ${i}.2 Validate \`tasks.md\` on save\n  - nested item with *emphasis*\n  - another one\n- ${i}.3 Ship it\n\n` +
      `| Area | Owner | State |\n|---|---|---|\n| CLI | core | done |\n| Docs | docs | in progress |\n| Schema ${i} | core | planned |\n\n` +
      '```ts\nexport function apply(change: Change): Result {\n  if (change.tasks.length === 0) return { ok: false };\n  return { ok: true };\n}\n```\n\n' +
      `> Note: milestone ${i} depends on the previous one.\n\n1. First ordered step\n2. Second ordered step\n\n`;
    parts.push(part);
    size += part.length;
  }
  parts.push('## The end\n\nLast words.\n');
  return parts.join('');
}
