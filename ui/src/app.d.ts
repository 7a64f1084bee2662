// See https://svelte.dev/docs/kit/types#app.d.ts
import type { NativeBridge } from '$lib/bridge';

declare global {
  interface Window {
    __VELTRIX__?: NativeBridge;
  }
}

export {};
