// The big change both parts of bench/change_diff.sh time: a main spec of requirements with
// scenarios and code fences, about 108 KB, and a delta modifying 30 of them spread over it.
export function bigChange() {
  const requirement = (i, word) =>
    `### Requirement: Rule ${i}\nThe system SHALL ${word} case ${i} and keep its records for a year.\n\n` +
    '```ts\nexport const rule = (x: number) => x * 2;\n```\n\n' +
    `#### Scenario: case ${i} works\n- **WHEN** the user asks for case ${i}\n- **THEN** the system answers at once\n\n` +
    `#### Scenario: case ${i} fails\n- **WHEN** the store is down\n- **THEN** the system says so\n`;
  let main = '# big Specification\n\n## Purpose\nA generated spec.\n\n## Requirements\n\n';
  let count = 0;
  while (main.length < 108 * 1024) main += requirement(count++, 'handle') + '\n---\n\n';
  main += '## Notes\nGenerated.\n';
  const modified = Array.from({ length: 30 }, (_, k) => Math.floor((k * count) / 30));
  const delta = '## MODIFIED Requirements\n\n' + modified.map((i) => requirement(i, 'process')).join('\n');
  return { main, delta, modified, count };
}
