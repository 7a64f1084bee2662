import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fake-bridge';
import type { AgentInfo } from '$lib/stores/types';

const { toastMock, updater } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), error: vi.fn() },
  updater: {
    check: vi.fn(async () => false),
    download: vi.fn(async () => {}),
    state: null as unknown as ReturnType<typeof import('svelte/store').writable>
  }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));
// The card is tested against the update client's interface only, never its insides.
vi.mock('$lib/stores/updater', async () => {
  const { writable: w, derived } = await import('svelte/store');
  updater.state = w({ status: 'idle', version: null, progress: 0, error: null });
  return {
    updateState: updater.state,
    hasUpdate: derived(updater.state, (s) => (s as { status: string }).status === 'available'),
    checkForUpdate: updater.check,
    downloadAndInstallUpdate: updater.download
  };
});

import UpdateCard from './UpdateCard.svelte';
import ManageAgentsModal from './ManageAgentsModal.svelte';
import { changeCounts, fileNameOf } from '$lib/settings';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({ 'shell:relaunch': () => null });
  updater.state.set({ status: 'idle', version: null, progress: 0, error: null });
  updater.check.mockReset();
  updater.download.mockReset();
  toastMock.success.mockClear();
});
afterEach(() => {
  cleanup();
  delete window.__VELTRIX__;
});

describe('settings helpers', () => {
  it.each([
    ['/home/u/backups/a.zip', 'a.zip'],
    ['C:\\Users\\u\\b.zip', 'b.zip'],
    ['/mixed\\dir/c.zip', 'c.zip'],
    ['plain.zip', 'plain.zip']
  ])('file name of %s', (path, name) => expect(fileNameOf(path)).toBe(name));

  it.each([
    [2, 1, '+2 / -1'],
    [1, 0, '+1'],
    [0, 3, '-3'],
    [0, 0, '']
  ])('counts +%i -%i', (a, r, text) => expect(changeCounts(a, r)).toBe(text));
});

describe('UpdateCard', () => {
  const text = () => document.querySelector('[data-card=update]')!.textContent!.replace(/\s+/g, ' ').trim();
  const button = (action: string) => document.querySelector<HTMLButtonElement>(`[data-action=${action}]`);

  it('shows the version once known, and "You\'re up to date" only when a check leaves it idle', async () => {
    const { rerender } = render(UpdateCard, { version: null });
    expect(text()).toContain('Current version: ...');
    await rerender({ version: '1.1.2' });
    expect(text()).toContain('Current version: 1.1.2');

    await fireEvent.click(button('check-update')!);
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith("You're up to date"));
    expect(updater.check).toHaveBeenCalledTimes(1);

    toastMock.success.mockClear();
    updater.check.mockImplementation(async () => {
      updater.state.set({ status: 'error', version: null, progress: 0, error: 'unreachable' });
      return false;
    });
    await fireEvent.click(button('check-update')!);
    await tick();
    expect(toastMock.success).not.toHaveBeenCalled();
    expect(text()).toContain('Update check failed');
    expect(document.querySelector('[data-update-error]')?.textContent).toBe('unreachable');
  });

  it.each([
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
    ]
  ])('state %o', async (state, shown, action, disabled) => {
    updater.state.set(state);
    render(UpdateCard, { version: '1.1.2' });
    expect(text()).toContain(shown);
    if (action) expect(button(action)!.disabled).toBe(disabled);
    if (state.status === 'downloading') {
      expect(document.querySelector<HTMLElement>('[data-progress] > div')!.style.width).toBe('12%');
    }
    if (state.status === 'error') expect(document.querySelector('[data-update-error]')).toBeNull();
    if (state.status === 'checking') expect(document.querySelector('.animate-spin')).not.toBeNull();
    if (state.status === 'install-error') expect(text()).not.toContain('Update check failed');
    if (state.status === 'unconfigured') {
      expect(text()).not.toContain('failed');
      expect(document.querySelector('button')).toBeNull();
    }
  });

  it('joins its labels and values with the colon of the language', async () => {
    const { setLocale } = await import('$lib/i18n');
    setLocale('zh-TW');
    try {
      updater.state.set({ status: 'available', version: '1.2.0', progress: 0, error: null });
      render(UpdateCard, { version: '1.1.2' });
      expect(text()).toContain('目前版本：1.1.2');
      expect(text()).toContain('有新版本可用：1.2.0');
    } finally {
      setLocale('en');
    }
  });

  it('breaks a long failure text between words', async () => {
    updater.state.set({
      status: 'error',
      version: null,
      progress: 0,
      error: 'could not download the update manifest: Failed to connect'
    });
    render(UpdateCard, { version: '1.1.2' });
    const detail = document.querySelector('[data-update-error]')!;
    expect(detail.classList.contains('break-words')).toBe(true);
    expect(detail.classList.contains('break-all')).toBe(false);
  });

  it('"Update now" downloads and "Restart" relaunches through the shell', async () => {
    updater.state.set({ status: 'available', version: '1.2.0', progress: 0, error: null });
    render(UpdateCard, { version: '1.1.2' });
    await fireEvent.click(button('download-update')!);
    expect(updater.download).toHaveBeenCalledTimes(1);
    updater.state.set({ status: 'ready', version: '1.2.0', progress: 100, error: null });
    await tick();
    await fireEvent.click(button('restart')!);
    expect(fake.names()).toEqual(['shell:relaunch']);
  });
});

describe('ManageAgentsModal', () => {
  const agent = (id: string, over: Partial<AgentInfo> = {}): AgentInfo => ({
    id,
    name: id.toUpperCase(),
    description: `${id} tool`,
    installed: false,
    recommended: true,
    global: false,
    ...over
  });
  const list = () => [
    agent('claude', { installed: true }),
    agent('codex', { installed: true, global: true }),
    agent('cursor'),
    agent('cline', { recommended: false, installed: true }),
    agent('windsurf', { recommended: false })
  ];
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-agent=${id}]`)!;
  const apply = () => document.querySelector<HTMLButtonElement>('[data-action=apply]')!;

  function open(agents = list()) {
    const onConfirm = vi.fn();
    const view = render(ManageAgentsModal, { show: true, agents, onConfirm });
    return { onConfirm, ...view };
  }

  it('splits the columns, starts from the installed set and marks each change', async () => {
    open();
    const ids = (col: string) =>
      [...document.querySelectorAll(`[data-column=${col}] [data-agent]`)].map((e) => (e as HTMLElement).dataset.agent);
    expect(ids('recommended')).toEqual(['claude', 'codex', 'cursor']);
    expect(ids('others')).toEqual(['cline', 'windsurf']);
    expect(row('codex').querySelector('[data-global]')?.textContent).toBe('Global');
    expect(apply().textContent?.trim()).toBe('No Changes');
    expect(apply().disabled).toBe(true);
    expect(['claude', 'cursor', 'cline'].map((id) => row(id).dataset.change)).toEqual(['kept', 'off', 'kept']);
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('cline'));
    expect(['cursor', 'cline'].map((id) => row(id).dataset.change)).toEqual(['add', 'remove']);
    expect(row('cursor').querySelector('.text-success svg')).not.toBeNull();
    expect(row('cline').querySelector('.text-danger svg')).not.toBeNull();
    expect(apply().textContent?.trim()).toBe('Apply Changes (+1 / -1)');
    await fireEvent.click(row('cursor'));
    expect(apply().textContent?.trim()).toBe('Apply Changes (-1)');
  });

  it('keeps the installed global agent locked in', async () => {
    const { onConfirm } = open();
    const box = row('codex').querySelector<HTMLInputElement>('input')!;
    expect(box.disabled).toBe(true);
    expect(row('codex').classList.contains('locked')).toBe(true);
    await fireEvent.click(row('codex'));
    expect(box.checked).toBe(true);
    expect(apply().disabled).toBe(true);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('hands over additions in ticking order and removals in list order, then closes', async () => {
    const { onConfirm } = open();
    await fireEvent.click(row('windsurf'));
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('cline'));
    await fireEvent.click(row('claude'));
    await fireEvent.click(apply());
    expect(onConfirm).toHaveBeenCalledWith(['windsurf', 'cursor'], ['claude', 'cline']);
    expect(document.querySelector('[data-dialog=agents]')).toBeNull();
  });

  it.each(['cancel', 'close', 'backdrop', 'escape'])('%s closes without applying', async (how) => {
    const { onConfirm } = open();
    await fireEvent.click(row('cursor'));
    const dialog = document.querySelector<HTMLElement>('[data-dialog=agents]')!;
    if (how === 'backdrop') await fireEvent.click(dialog);
    else if (how === 'escape') await fireEvent.keyDown(dialog, { key: 'Escape' });
    else await fireEvent.click(document.querySelector(`[data-action=${how}]`)!);
    expect(document.querySelector('[data-dialog=agents]')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('resets the selection when a new agent list arrives', async () => {
    const { rerender } = open();
    await fireEvent.click(row('cursor'));
    expect(apply().disabled).toBe(false);
    await rerender({ agents: list().map((a) => (a.id === 'cursor' ? { ...a, installed: true } : a)) });
    expect(row('cursor').dataset.change).toBe('kept');
    expect(apply().textContent?.trim()).toBe('No Changes');
    expect(screen.getByText('Select which AI coding agents to enable for this project.')).toBeTruthy();
  });
});
