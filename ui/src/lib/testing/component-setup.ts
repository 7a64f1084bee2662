// Per-case set-up shared by component tests that talk to the fake bridge.
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/svelte';
import { AppState } from '../state/app';
import { installFakeBridge, type FakeBridge } from './fake-bridge';

/** Gives each case a fresh fake bridge and an application state built over it (both handed to
 *  `use`) with console errors and warnings silenced, and leaves no mounted component, spy or
 *  bridge behind it. */
export function useFakeBridge(use: (fake: FakeBridge, app: AppState) => void): void {
  beforeEach(() => {
    const fake = installFakeBridge();
    use(fake, new AppState(fake.bridge));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    delete window.__VELTRIX__;
  });
}
