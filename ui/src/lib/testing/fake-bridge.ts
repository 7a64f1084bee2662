// A scripted stand-in for the shell's bridge in unit tests: handlers by command name (a
// missing one is declined like an unbuilt command), a call log, and events fired by hand.
import { vi } from 'vitest';
import type { Bridge, NativeBridge } from '../bridge';
import type { ArgsOf, CommandName } from '../commands';
import type { ProjectInfo } from '../records';

/** A scripted answer per command, named and called with arguments as the command map says.
 *  Answers stay loose, so a fixture can hold just the fields a case reads. */
export type Handlers = { [N in CommandName]?: (args: ArgsOf<N>) => unknown };
type AnyHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  /** The typed bridge to build the application's state with; it answers as the window's does. */
  bridge: Bridge;
  calls: { name: string; args: Record<string, unknown> }[];
  handlers: Handlers;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  names(): string[];
}

/** A fake over the given handlers, also installed as the window's bridge for the few direct
 *  calls that do not go through the application's state. */
export function installFakeBridge(handlers: Handlers = {}): FakeBridge {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const native: NativeBridge = {
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      fake.calls.push({ name, args });
      const h = fake.handlers[name as CommandName] as AnyHandler | undefined;
      if (!h) throw `command ${name} not found`;
      return await h(args);
    }),
    listen: vi.fn(async (event: string, cb: (p: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb);
      return () => listeners.get(event)!.delete(cb);
    })
  };
  const fake: FakeBridge = {
    bridge: {
      invoke: ((name: string, args?: Record<string, unknown>) => native.invoke(name, args ?? {})) as Bridge['invoke'],
      listen: ((event: string, cb: (p: unknown) => void) => native.listen(event, cb)) as Bridge['listen']
    },
    calls: [],
    handlers,
    emit(event, payload = null) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    names() {
      return fake.calls.map((c) => c.name);
    }
  };
  window.__VELTRIX__ = native;
  return fake;
}

/** A promise with its resolve and reject at hand, to hold an answer back. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function projectInfo(path: string, over: Partial<ProjectInfo> = {}): ProjectInfo {
  return {
    path,
    name: path.split('/').pop() ?? path,
    has_openspec: true,
    specs_count: 0,
    changes_count: 0,
    archived_count: 0,
    frontmatter_updated: false,
    ...over
  };
}

export function recentEntry(path: string, at: string, starred = false, name: string | null = null) {
  return { path, name, starred, last_opened_at: at };
}

/** A change's delta spec as list_change_delta_specs answers it, with a plan of the given sizes. */
export function deltaSpec(capability: string, content: string, added = 0, modified = 0, removed = 0) {
  return {
    capability,
    path: `/x/${capability}/spec.md`,
    content,
    plan: {
      added: Array(added).fill({ name: 'a' }),
      modified: Array(modified).fill({ name: 'm' }),
      removed: Array(removed).fill('r'),
      renamed: []
    }
  };
}
