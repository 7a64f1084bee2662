// The page against the native side. The command map (commands.ts) and the records (records.ts)
// are read with the TypeScript checker, every `invoke` call in the page's sources with the
// TypeScript and Svelte parsers, and both are held against the native side's own words, copied
// into native/ by the native tests (tests/app/page_contract_test.cc): commands.json is what
// `veltrix-cmd --describe` prints, answers.json the shapes of real answers on the sample project.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse as parseSvelte } from 'svelte/compiler';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const srcDir = path.resolve(here, '..');
const commandsFile = path.join(here, 'commands.ts');

/** Native commands the page does not call, and who does. */
const OTHER_DOORS: Record<string, string> = {
  ping: "the bridge's tests and the end-to-end harness",
  close_search_db: 'the headless driver and the native tests',
  get_preferences: 'the headless driver and the native tests',
  set_preference: 'the headless driver and the native tests'
};

/** What each native argument type is on the page. */
const PAGE_KIND_OF_NATIVE: Record<string, { kind: string; optional: boolean }> = {
  text: { kind: 'text', optional: false },
  path: { kind: 'text', optional: false },
  change_id: { kind: 'text', optional: false },
  archived_id: { kind: 'text', optional: false },
  boolean: { kind: 'boolean', optional: false },
  text_list: { kind: 'text_list', optional: false },
  record_list: { kind: 'record_list', optional: false },
  optional_text: { kind: 'text', optional: true },
  optional_bool: { kind: 'boolean', optional: true }
};

interface NativeCommand {
  name: string;
  args: { key: string; type: string }[];
}
type Shape = string | { items: Shape[] } | { fields: Record<string, Shape> };

function readJson<T>(name: string): T {
  return JSON.parse(fs.readFileSync(path.join(here, 'native', name), 'utf8')) as T;
}
const nativeCommands = readJson<NativeCommand[]>('commands.json');
const nativeAnswers = readJson<Record<string, Shape>>('answers.json');

// ---- the command map, through the checker ----

interface PageArg {
  kind: string; // text, boolean, text_list, record_list, or the TypeScript type when none of them
  optional: boolean; // may be left out or sent as null
}
interface PageMap {
  checker: ts.TypeChecker;
  commands: Map<string, { args: Map<string, PageArg>; answer: ts.Type }>;
}

/** Reads the command map; `replace` edits commands.ts's text first (a copy, for the tests of the
 *  comparison itself). */
function readPageMap(replace?: [string, string]): PageMap {
  const options: ts.CompilerOptions = {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    types: []
  };
  const host = ts.createCompilerHost(options);
  const readFile = host.readFile.bind(host);
  host.readFile = (file) => {
    const text = readFile(file);
    if (!replace || path.resolve(file) !== commandsFile || text === undefined) return text;
    expect(text).toContain(replace[0]);
    return text.replace(replace[0], replace[1]);
  };
  const program = ts.createProgram([commandsFile], options, host);
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(commandsFile)!;
  // A type that does not resolve would be read as any and agree with everything.
  const errors = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  if (errors.length > 0) throw new Error(`commands.ts does not check: ${errors.join('; ')}`);
  const map = source.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === 'Commands'
  );
  if (!map) throw new Error('commands.ts has no interface Commands');
  const member = (t: ts.Type, name: string) => checker.getTypeOfSymbol(t.getProperty(name)!);
  const commands: PageMap['commands'] = new Map();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(map))) {
    const cmd = checker.getTypeOfSymbol(command);
    const args = new Map<string, PageArg>();
    for (const arg of checker.getPropertiesOfType(member(cmd, 'args'))) {
      const optional = (arg.flags & ts.SymbolFlags.Optional) !== 0;
      args.set(arg.name, pageArg(checker, checker.getTypeOfSymbol(arg), optional));
    }
    commands.set(command.name, { args, answer: member(cmd, 'answer') });
  }
  return { checker, commands };
}

const NOTHING = ts.TypeFlags.Null | ts.TypeFlags.Undefined;

function pageArg(checker: ts.TypeChecker, type: ts.Type, optional: boolean): PageArg {
  const parts = type.isUnion() ? type.types : [type];
  const some = parts.filter((p) => !(p.flags & NOTHING));
  optional ||= some.length < parts.length;
  let kind = checker.typeToString(type);
  if (some.length > 0 && some.every((p) => p.flags & ts.TypeFlags.BooleanLike)) kind = 'boolean';
  else if (some.length === 1 && some[0].flags & ts.TypeFlags.StringLike) kind = 'text';
  else if (some.length === 1 && checker.isArrayType(some[0])) {
    const element = checker.getTypeArguments(some[0] as ts.TypeReference)[0];
    if (element.flags & ts.TypeFlags.String) kind = 'text_list';
    else if (element.flags & ts.TypeFlags.Object) kind = 'record_list';
  }
  return { kind, optional };
}

// ---- the page's calls, through the parsers ----

interface Call {
  where: string;
  name?: string; // missing when the name is not written out
  keys?: string[]; // missing when the arguments are not an object literal of plain keys
}

/** The `invoke(...)`, `x.invoke(...)` and `this.#invoke(...)` (a class's own alias of its bridge's) calls of one source file. */
function callsIn(file: string, text: string): Call[] {
  return file.endsWith('.svelte') ? svelteCalls(file, text) : tsCalls(file, text);
}

function tsCalls(file: string, text: string): Call[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.ES2022, true);
  const calls: Call[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const named = ts.isIdentifier(callee) ? callee : ts.isPropertyAccessExpression(callee) ? callee.name : undefined;
      if (named?.text === 'invoke' || named?.text === '#invoke') {
        const where = `${file}:${source.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
        const names = (e: ts.Expression): string[] | undefined =>
          ts.isStringLiteralLike(e)
            ? [e.text]
            : ts.isConditionalExpression(e)
              ? [names(e.whenTrue), names(e.whenFalse)].every(Boolean)
                ? [...names(e.whenTrue)!, ...names(e.whenFalse)!]
                : undefined
              : undefined;
        const arg = node.arguments[1];
        let keys: string[] | undefined = [];
        if (arg && ts.isObjectLiteralExpression(arg)) {
          for (const p of arg.properties) {
            const key = ts.isPropertyAssignment(p) || ts.isShorthandPropertyAssignment(p) ? p.name : undefined;
            if (key && (ts.isIdentifier(key) || ts.isStringLiteral(key))) keys?.push(key.text);
            else keys = undefined;
          }
        } else if (arg) keys = undefined;
        const found = node.arguments[0] ? names(node.arguments[0]) : undefined;
        if (found) for (const name of found) calls.push({ where, name, keys });
        else calls.push({ where, keys });
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return calls;
}

interface EsNode {
  type: string;
  start?: number;
  [field: string]: unknown;
}
const isNode = (v: unknown): v is EsNode =>
  typeof v === 'object' && v !== null && typeof (v as EsNode).type === 'string';

function svelteCalls(file: string, text: string): Call[] {
  const calls: (Call & { at: number })[] = [];
  const lineAt = (at = 0) => text.slice(0, at).split('\n').length;
  const names = (e: EsNode): string[] | undefined =>
    e.type === 'Literal' && typeof e.value === 'string'
      ? [e.value]
      : e.type === 'ConditionalExpression' && isNode(e.consequent) && isNode(e.alternate)
        ? [names(e.consequent), names(e.alternate)].every(Boolean)
          ? [...names(e.consequent)!, ...names(e.alternate)!]
          : undefined
        : undefined;
  const seen = new Set<unknown>();
  const visit = (v: unknown) => {
    if (typeof v !== 'object' || v === null || seen.has(v)) return;
    seen.add(v);
    if (Array.isArray(v)) return v.forEach(visit);
    if (isNode(v) && v.type === 'CallExpression' && isNode(v.callee)) {
      const callee = v.callee;
      const named = callee.type === 'MemberExpression' && isNode(callee.property) ? callee.property : callee;
      if (named.type === 'Identifier' && named.name === 'invoke') {
        const [first, arg] = (v.arguments as EsNode[]) ?? [];
        let keys: string[] | undefined = [];
        if (arg?.type === 'ObjectExpression') {
          for (const p of arg.properties as EsNode[]) {
            const key = p.type === 'Property' && isNode(p.key) ? p.key : undefined;
            if (key?.type === 'Identifier') keys?.push(key.name as string);
            else if (key?.type === 'Literal' && typeof key.value === 'string') keys?.push(key.value);
            else keys = undefined;
          }
        } else if (arg) keys = undefined;
        const at = v.start ?? 0;
        const where = `${file}:${lineAt(at)}`;
        const found = first ? names(first) : undefined;
        if (found) for (const name of found) calls.push({ at, where, name, keys });
        else calls.push({ at, where, keys });
      }
    }
    for (const field of Object.values(v)) visit(field);
  };
  visit(parseSvelte(text, { modern: true }));
  // The tree holds the markup before the script: in the order of the text, as the script's calls.
  return calls.sort((a, b) => a.at - b.at).map(({ at: _at, ...call }) => call);
}

/** Every call in the page's sources: not the tests, their fixtures, nor the bridge itself. */
function pageCalls(): Call[] {
  const calls: Call[] = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const rel = path.relative(srcDir, full);
      if (entry.isDirectory()) {
        if (rel !== path.join('lib', 'testing')) walk(full);
      } else if (/\.(ts|svelte)$/.test(entry.name) && !/\.(test|d)\.ts$/.test(entry.name) && rel !== 'lib/bridge.ts') {
        calls.push(...callsIn(path.join('src', rel), fs.readFileSync(full, 'utf8')));
      }
    }
  };
  walk(srcDir);
  return calls;
}

// ---- the comparisons: each answers what does not agree ----

function compareCommands(native: NativeCommand[], page: PageMap, calls: Call[]): string[] {
  const problems: string[] = [];
  const byName = new Map(native.map((c) => [c.name, c]));
  for (const [name, declared] of page.commands) {
    if (name.startsWith('shell:')) continue;
    const row = byName.get(name);
    if (!row) {
      problems.push(`${name}: in the command map, not in the native table`);
      continue;
    }
    const keys = new Set(row.args.map((a) => a.key));
    for (const key of declared.args.keys())
      if (!keys.has(key)) problems.push(`${name}: the command map has key ${key}, which the native side does not read`);
    for (const { key, type } of row.args) {
      const arg = declared.args.get(key);
      const want = PAGE_KIND_OF_NATIVE[type];
      if (!arg) problems.push(`${name}: the native side reads key ${key}, which the command map lacks`);
      else if (!want) problems.push(`${name}: key ${key} has the native type ${type}, which this test does not know`);
      else if (arg.kind !== want.kind)
        problems.push(`${name}: key ${key} is ${type} natively, ${arg.kind} on the page`);
      else if (arg.optional && !want.optional)
        problems.push(`${name}: key ${key} is required natively, may be left out or null on the page`);
    }
  }
  for (const call of calls) {
    if (call.name === undefined) {
      problems.push(`${call.where}: the command's name is not written out`);
      continue;
    }
    if (call.name.startsWith('shell:')) continue;
    const row = byName.get(call.name);
    if (!row) {
      problems.push(`${call.where}: calls ${call.name}, which is not in the native table`);
      continue;
    }
    if (!call.keys) {
      problems.push(`${call.where}: the arguments of ${call.name} are not an object literal of plain keys`);
      continue;
    }
    for (const key of call.keys)
      if (!row.args.some((a) => a.key === key))
        problems.push(`${call.where}: sends key ${key} to ${call.name}, which does not read it`);
    for (const { key, type } of row.args)
      if (!PAGE_KIND_OF_NATIVE[type]?.optional && !call.keys.includes(key))
        problems.push(`${call.where}: does not send ${call.name} its required key ${key}`);
  }
  const called = new Set(calls.map((c) => c.name));
  for (const { name } of native) {
    if (name in OTHER_DOORS) {
      if (called.has(name)) problems.push(`${name}: called by the page, yet listed as used by other doors`);
    } else if (!called.has(name))
      problems.push(`${name}: neither called by the page nor listed as used by other doors`);
  }
  for (const name of Object.keys(OTHER_DOORS))
    if (!byName.has(name)) problems.push(`${name}: listed as used by other doors, not in the native table`);
  return problems;
}

function compareAnswers(answers: Record<string, Shape>, page: PageMap): string[] {
  const { checker } = page;
  const problems: string[] = [];
  const shown = (t: ts.Type) => checker.typeToString(t);
  const flags: Record<string, ts.TypeFlags> = {
    string: ts.TypeFlags.StringLike,
    number: ts.TypeFlags.NumberLike,
    boolean: ts.TypeFlags.BooleanLike,
    null: ts.TypeFlags.Null
  };
  const match = (shape: Shape, type: ts.Type, where: string): string[] => {
    const members = type.isUnion() ? type.types : [type];
    if (typeof shape === 'string')
      return members.some((m) => m.flags & (flags[shape] ?? 0))
        ? []
        : [`${where}: sent ${shape}, declared ${shown(type)}`];
    if ('items' in shape) {
      const list = members.find((m) => checker.isArrayType(m));
      if (!list) return [`${where}: sent a list, declared ${shown(type)}`];
      const element = checker.getTypeArguments(list as ts.TypeReference)[0];
      return shape.items.flatMap((item) => match(item, element, `${where}[]`));
    }
    const records = members.filter((m) => m.flags & ts.TypeFlags.Object && !checker.isArrayType(m));
    if (records.length === 0) return [`${where}: sent a record, declared ${shown(type)}`];
    let first: string[] | undefined;
    for (const record of records) {
      const found = matchRecord(shape.fields, record, where);
      if (found.length === 0) return [];
      first ??= found;
    }
    return first!;
  };
  const matchRecord = (fields: Record<string, Shape>, type: ts.Type, where: string): string[] => {
    const found: string[] = [];
    if (checker.getIndexInfosOfType(type).length > 0)
      found.push(`${where}: ${shown(type)} has an index signature; declare the fields that are sent`);
    const declared = new Map(checker.getPropertiesOfType(type).map((p) => [p.name, p]));
    for (const [key, shape] of Object.entries(fields)) {
      const field = declared.get(key);
      if (!field) found.push(`${where}.${key}: sent, not declared in ${shown(type)}`);
      else found.push(...match(shape, checker.getTypeOfSymbol(field), `${where}.${key}`));
    }
    for (const [key, field] of declared)
      if (!(field.flags & ts.SymbolFlags.Optional) && !(key in fields))
        found.push(`${where}.${key}: declared in ${shown(type)}, never sent`);
    return found;
  };
  for (const [name, shape] of Object.entries(answers)) {
    const declared = page.commands.get(name);
    if (!declared) problems.push(`${name}: answered natively, not in the command map`);
    else problems.push(...match(shape, declared.answer, name));
  }
  // Every command whose answer is more than null has a real answer to be held against.
  for (const [name, { answer }] of page.commands)
    if (!name.startsWith('shell:') && !(answer.flags & ts.TypeFlags.Null) && !(name in answers))
      problems.push(
        `${name}: answers ${shown(answer)}, but no real answer was taken (tests/app/page_contract_test.cc)`
      );
  return problems;
}

// ---- the tests ----

const page = readPageMap();
const calls = pageCalls();

describe('the page and the native side', () => {
  it('agree on every command, its keys and their types', () => {
    expect(calls.length).toBeGreaterThan(40);
    expect(compareCommands(nativeCommands, page, calls)).toEqual([]);
  });

  it("agree on every record's fields in real answers", () => {
    expect(Object.keys(nativeAnswers).length).toBeGreaterThan(20);
    expect(compareAnswers(nativeAnswers, page)).toEqual([]);
  });
});

/** A copy of the native description with one row changed. */
function nativeWith(name: string, change: (row: NativeCommand) => NativeCommand | null): NativeCommand[] {
  expect(nativeCommands.some((c) => c.name === name)).toBe(true);
  return nativeCommands.flatMap((c) => (c.name === name ? (change(structuredClone(c)) ?? []) : [c]));
}

describe('the comparison of commands', () => {
  it('finds a key, a type or a command that differs on one side', () => {
    // The page's one call of list_specs, wherever the project state makes it.
    const listSpecsAt = calls.filter((c) => c.name === 'list_specs').map((c) => c.where);
    expect(listSpecsAt).toHaveLength(1);
    const cases: [NativeCommand[], string[]][] = [
      [
        nativeWith('list_specs', (c) => ({ ...c, args: [{ key: 'projectDir', type: 'text' }] })),
        [
          'list_specs: the command map has key projectPath, which the native side does not read',
          'list_specs: the native side reads key projectDir, which the command map lacks',
          `${listSpecsAt[0]}: sends key projectPath to list_specs, which does not read it`,
          `${listSpecsAt[0]}: does not send list_specs its required key projectDir`
        ]
      ],
      [
        nativeWith('archive_change_full', (c) => {
          c.args[2].type = 'text';
          return c;
        }),
        ['archive_change_full: key skipSpecs is text natively, boolean on the page']
      ],
      [
        nativeWith('search_content', (c) => {
          c.args[2].type = 'text';
          return c;
        }),
        ['search_content: key scope is required natively, may be left out or null on the page']
      ],
      [
        nativeWith('add_agents', (c) => {
          c.args[1].type = 'fancy_list';
          return c;
        }),
        ['add_agents: key agents has the native type fancy_list, which this test does not know']
      ],
      [
        nativeWith('ping', () => null),
        [
          'ping: in the command map, not in the native table',
          'ping: listed as used by other doors, not in the native table'
        ]
      ],
      [
        [...nativeCommands, { name: 'rebuild_world', args: [] }],
        ['rebuild_world: neither called by the page nor listed as used by other doors']
      ]
    ];
    for (const [native, problems] of cases) expect(compareCommands(native, page, calls)).toEqual(problems);
  });

  it('finds a wrong key in a copy of the command map', { timeout: 30_000 }, () => {
    const wrong = readPageMap([
      'get_project_info: Cmd<{ path: string }',
      'get_project_info: Cmd<{ projectPath: string }'
    ]);
    expect(compareCommands(nativeCommands, wrong, calls)).toEqual([
      'get_project_info: the command map has key projectPath, which the native side does not read',
      'get_project_info: the native side reads key path, which the command map lacks'
    ]);
  });

  it('reads the calls of scripts and of Svelte markup, and refuses calls it cannot read', () => {
    const script = [
      "await bridge.invoke('list_specs', { projectPath: p, extra: 1 });",
      "invoke(x ? 'shell:toggle_maximize' : 'shell:start_dragging');",
      'invoke(name, {});',
      "invoke('get_todos', { ...args });"
    ].join('\n');
    const svelte = [
      '<script lang="ts">',
      "  const go = () => invoke('open_url', { url });",
      '</script>',
      "<button onclick={() => bridge.invoke('get_todos', {})}>x</button>"
    ].join('\n');
    const found = [...callsIn('a.ts', script), ...callsIn('b.svelte', svelte)];
    expect(found).toEqual([
      { where: 'a.ts:1', name: 'list_specs', keys: ['projectPath', 'extra'] },
      { where: 'a.ts:2', name: 'shell:toggle_maximize', keys: [] },
      { where: 'a.ts:2', name: 'shell:start_dragging', keys: [] },
      { where: 'a.ts:3', keys: [] },
      { where: 'a.ts:4', name: 'get_todos', keys: undefined },
      { where: 'b.svelte:2', name: 'open_url', keys: ['url'] },
      { where: 'b.svelte:4', name: 'get_todos', keys: [] }
    ]);
    const problems = compareCommands(nativeCommands, page, [...calls, ...found]);
    expect(problems).toEqual([
      'a.ts:1: sends key extra to list_specs, which does not read it',
      "a.ts:3: the command's name is not written out",
      'a.ts:4: the arguments of get_todos are not an object literal of plain keys',
      'b.svelte:4: does not send get_todos its required key projectPath'
    ]);
  });
});

describe('the comparison of answers', () => {
  it('finds a field sent but not declared, declared but not sent, or of another type', () => {
    const info = nativeAnswers.get_project_info as { fields: Record<string, Shape> };
    const { name: _name, ...withoutName } = info.fields;
    const cases: [Record<string, Shape>, string[]][] = [
      [
        { get_project_info: { fields: { ...info.fields, owner: 'string' } } },
        ['get_project_info.owner: sent, not declared in ProjectInfo']
      ],
      [{ get_project_info: { fields: withoutName } }, ['get_project_info.name: declared in ProjectInfo, never sent']],
      [
        { get_project_info: { fields: { ...info.fields, specs_count: 'string' } } },
        ['get_project_info.specs_count: sent string, declared number']
      ],
      [{ list_specs: { items: ['string'] } }, ['list_specs[]: sent string, declared SpecInfo']],
      [{ read_file: 'null' }, ['read_file: sent null, declared string']],
      [{ no_such_command: 'null' }, ['no_such_command: answered natively, not in the command map']]
    ];
    for (const [answers, problems] of cases)
      expect(
        compareAnswers({ ...nativeAnswers, ...answers }, page).filter((p) => !p.includes('no real answer'))
      ).toEqual(problems);
  });

  it('asks for a real answer of every command that answers more than null', () => {
    const { get_todos: _todos, ...rest } = nativeAnswers;
    expect(compareAnswers(rest, page)).toEqual([
      'get_todos: answers TodoItem[], but no real answer was taken (tests/app/page_contract_test.cc)'
    ]);
  });
});
