// The one door to the native side. The desktop shell injects window.__VELTRIX__ before any page
// script runs; every command call and event subscription goes through here.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<Unlisten>;
}

function bridge(): NativeBridge {
  const b = typeof window !== 'undefined' ? window.__VELTRIX__ : undefined;
  if (!b) throw new Error('Veltrix native bridge is not available');
  return b;
}

/** Runs a native command; resolves with its JSON answer, rejects with its error text. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

/** Subscribes to a native event; resolves with a function that ends the subscription. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): Promise<Unlisten> {
  try {
    return bridge().listen(event, cb as (payload: unknown) => void);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}
