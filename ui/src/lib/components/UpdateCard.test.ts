import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fake-bridge';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import type { UpdateState } from '$lib/state/updater.svelte';

const { toastMock } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));

import UpdateCard from './UpdateCard.svelte';

let fake: FakeBridge;
let app: AppState;
// The card is tested against the update client's interface only, never its insides: its two
// actions are stand-ins, and its state is set by hand.
const updater = {
  check: vi.fn(async () => false),
  download: vi.fn(async () => {})
};
beforeEach(() => {
  fake = installFakeBridge({ 'shell:relaunch': () => null });
  app = new AppState(fake.bridge);
  app.updater.checkForUpdate = updater.check;
  app.updater.downloadAndInstallUpdate = updater.download;
  updater.check.mockReset();
  updater.download.mockReset();
  toastMock.success.mockClear();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VELTRIX__;
});

describe('UpdateCard', () => {
  const text = () => document.querySelector('[data-card=update]')!.textContent!.replace(/\s+/g, ' ').trim();
  const button = (action: string) => document.querySelector<HTMLButtonElement>(`[data-action=${action}]`);

  it('shows the version once known, and "You\'re up to date" only when a check leaves it idle', async () => {
    const { rerender } = render(UpdateCard, { props: { version: null }, context: appContext(app) });
    expect(text()).toContain('Current version: ...');
    await rerender({ version: '1.1.2' });
    expect(text()).toContain('Current version: 1.1.2');

    await fireEvent.click(button('check-update')!);
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith("You're up to date"));
    expect(updater.check).toHaveBeenCalledTimes(1);

    toastMock.success.mockClear();
    updater.check.mockImplementation(async () => {
      app.updater.updateState = { status: 'error', version: null, progress: 0, error: 'unreachable' };
      return false;
    });
    await fireEvent.click(button('check-update')!);
    await tick();
    expect(toastMock.success).not.toHaveBeenCalled();
    expect(text()).toContain('Update check failed');
    expect(document.querySelector('[data-update-error]')?.textContent).toBe('unreachable');
  });

  it.each<[UpdateState, string, string | null, boolean]>([
    [{ status: 'checking', version: null, progress: 0, error: null }, 'Checking...', 'check-update', true],
    [
      { status: 'available', version: '1.2.0', progress: 0, error: null },
      'New version available: 1.2.0',
      'download-update',
      false
    ],
    [{ status: 'downloading', version: '1.2.0', progress: 12, error: null }, 'Downloading... 12%', null, false],
    [
      { status: 'ready', version: '1.2.0', progress: 100, error: null },
      'Update ready. Restart to install.',
      'restart',
      false
    ],
    [{ status: 'error', version: null, progress: 0, error: null }, 'Update check failed', 'check-update', false],
    [
      { status: 'install-error', version: '1.2.0', progress: 40, error: null },
      'The update could not be installed',
      'check-update',
      false
    ],
    [
      { status: 'unconfigured', version: null, progress: 0, error: null },
      'Updates are not set up for this build.',
      null,
      false
    ],
    [
      { status: 'managed', version: null, progress: 0, error: null },
      "This copy was installed by the system's package manager: updates come through it (apt).",
      null,
      false
    ]
  ])('state %o', async (state, shown, action, disabled) => {
    app.updater.updateState = state;
    render(UpdateCard, { props: { version: '1.1.2' }, context: appContext(app) });
    expect(text()).toContain(shown);
    if (action) expect(button(action)!.disabled).toBe(disabled);
    if (state.status === 'downloading') {
      expect(document.querySelector<HTMLElement>('[data-progress] > div')!.style.width).toBe('12%');
    }
    if (state.status === 'error') expect(document.querySelector('[data-update-error]')).toBeNull();
    if (state.status === 'checking') expect(document.querySelector('.animate-spin')).not.toBeNull();
    if (state.status === 'install-error') expect(text()).not.toContain('Update check failed');
    if (state.status === 'unconfigured' || state.status === 'managed') {
      expect(text()).not.toContain('failed');
      expect(document.querySelector('button')).toBeNull();
    }
  });

  it('joins its labels and values with the colon of the language', async () => {
    app.locale.set('zh-TW');
    app.updater.updateState = { status: 'available', version: '1.2.0', progress: 0, error: null };
    render(UpdateCard, { props: { version: '1.1.2' }, context: appContext(app) });
    expect(text()).toContain('目前版本：1.1.2');
    expect(text()).toContain('有新版本可用：1.2.0');
  });

  it('breaks a long failure text between words', async () => {
    app.updater.updateState = {
      status: 'error',
      version: null,
      progress: 0,
      error: 'could not download the update manifest: Failed to connect'
    };
    render(UpdateCard, { props: { version: '1.1.2' }, context: appContext(app) });
    const detail = document.querySelector('[data-update-error]')!;
    expect(detail.classList.contains('break-words')).toBe(true);
    expect(detail.classList.contains('break-all')).toBe(false);
  });

  it('"Update now" downloads and "Restart" relaunches through the shell', async () => {
    app.updater.updateState = { status: 'available', version: '1.2.0', progress: 0, error: null };
    render(UpdateCard, { props: { version: '1.1.2' }, context: appContext(app) });
    await fireEvent.click(button('download-update')!);
    expect(updater.download).toHaveBeenCalledTimes(1);
    app.updater.updateState = { status: 'ready', version: '1.2.0', progress: 100, error: null };
    await tick();
    await fireEvent.click(button('restart')!);
    expect(fake.names()).toEqual(['shell:relaunch']);
  });
});
