// The one door to the native side. The desktop shell injects window.__VELTRIX__ before any page
// script runs; every command call and event subscription goes through here, typed by the
// command map.
import type { AnswerOf, ArgList, CommandName, EventName, Events } from './commands';

export type Unlisten = () => void;
export type { AnswerOf, ArgsOf, CommandName, Commands, EventName, Events } from './commands';

/** What the shell injects: untyped, by name. */
export interface NativeBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<Unlisten>;
}

/** The typed view of the bridge that the application state is built with. */
export interface Bridge {
  invoke<N extends CommandName>(name: N, ...args: ArgList<N>): Promise<AnswerOf<N>>;
  listen<E extends EventName>(event: E, cb: (payload: Events[E]) => void): Promise<Unlisten>;
}

function native(): NativeBridge {
  const b = typeof window !== 'undefined' ? window.__VELTRIX__ : undefined;
  if (!b) throw new Error('Veltrix native bridge is not available');
  return b;
}

/** Runs a native command; resolves with its JSON answer, rejects with its error text. */
export function invoke<N extends CommandName>(name: N, ...[args]: ArgList<N>): Promise<AnswerOf<N>> {
  try {
    // The one place the answer's type is taken on trust: the command map says what it is.
    return native().invoke(name, args ?? {}) as Promise<AnswerOf<N>>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

/** Subscribes to a native event; resolves with a function that ends the subscription. */
export function listen<E extends EventName>(event: E, cb: (payload: Events[E]) => void): Promise<Unlisten> {
  try {
    return native().listen(event, cb as (payload: unknown) => void);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

/** The bridge the app runs with: the shell's, looked up at each call. */
export const windowBridge: Bridge = { invoke, listen };
