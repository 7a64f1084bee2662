// Per-case set-up shared by component tests that talk to the fake bridge.
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/svelte';
import { installFakeBridge, type FakeBridge } from './fake-bridge';

/** Gives each case a fresh fake bridge (handed to `use`) with console errors and warnings
 *  silenced, and leaves no mounted component, spy or bridge behind it. */
export function useFakeBridge(use: (fake: FakeBridge) => void): void {
  beforeEach(() => {
    use(installFakeBridge());
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    delete window.__VELTRIX__;
  });
}
