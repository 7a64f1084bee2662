import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge } from '$lib/testing/fake-bridge';
import { Updater, type UpdateStatus } from './updater.svelte';

let fake: FakeBridge;
let mod: Updater;

const offer = (version = '1.2.0') => ({ rid: 7, version, current_version: '1.1.2', notes: '', pub_date: '' });
const state = () => mod.updateState;

beforeEach(() => {
  // A fresh update client for each case, over the test bridge.
  fake = installFakeBridge();
  mod = new Updater(fake.bridge);
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__VELTRIX__;
});

describe('checkForUpdate', () => {
  it.each([
    ['found', () => offer('1.3.0'), true, { status: 'available', version: '1.3.0', progress: 0, error: null }],
    ['none', () => null, false, { status: 'idle', version: null, progress: 0, error: null }],
    [
      'failure',
      () => {
        throw 'could not download the update manifest: Failed to connect';
      },
      false,
      {
        status: 'error',
        version: null,
        progress: 0,
        error: 'could not download the update manifest: Failed to connect'
      }
    ],
    [
      'failure as Error',
      () => {
        throw new Error('boom');
      },
      false,
      { status: 'error', version: null, progress: 0, error: 'boom' }
    ]
  ])('%s', async (_name, answer, found, after) => {
    fake.handlers['shell:update_check'] = answer;
    expect(await mod.checkForUpdate()).toBe(found);
    expect(state()).toEqual(after);
    expect(mod.hasUpdate).toBe(after.status === 'available');
    expect(fake.calls).toEqual([
      { name: 'shell:update_managed', args: {} },
      { name: 'shell:update_configured', args: {} },
      { name: 'shell:update_check', args: {} }
    ]);
  });

  it('in a build without an update server never checks, now or periodically', async () => {
    vi.useFakeTimers();
    fake.handlers['shell:update_configured'] = () => false;
    fake.handlers['shell:update_check'] = () => offer('9.0.0');
    expect(await mod.checkForUpdate()).toBe(false);
    expect(state()).toEqual({ status: 'unconfigured', version: null, progress: 0, error: null });
    const stop = mod.startUpdateCheckInterval();
    await vi.advanceTimersByTimeAsync(2 * 21_600_000);
    stop();
    expect(await mod.checkForUpdate()).toBe(false);
    // Asked once, and the update server never.
    expect(fake.names()).toEqual(['shell:update_managed', 'shell:update_configured']);
  });

  it('leaves a copy the package manager installed to it: no check, no download, now or periodically', async () => {
    vi.useFakeTimers();
    fake.handlers['shell:update_managed'] = () => true;
    fake.handlers['shell:update_configured'] = () => true;
    fake.handlers['shell:update_check'] = () => offer('9.0.0');
    fake.handlers['shell:update_download_and_install'] = () => null;
    expect(await mod.checkForUpdate()).toBe(false);
    expect(state()).toEqual({ status: 'managed', version: null, progress: 0, error: null });
    expect(mod.hasUpdate).toBe(false);
    const stop = mod.startUpdateCheckInterval();
    await vi.advanceTimersByTimeAsync(2 * 21_600_000);
    stop();
    await mod.downloadAndInstallUpdate();
    expect(state().status).toBe('managed');
    expect(fake.names()).toEqual(['shell:update_managed']);
  });

  it('takes a shell that cannot say whether it is packaged as one that is not', async () => {
    fake.handlers['shell:update_managed'] = () => {
      throw 'shell service shell:update_managed not found';
    };
    fake.handlers['shell:update_check'] = () => offer('1.3.0');
    expect(await mod.checkForUpdate()).toBe(true);
    expect(state().status).toBe('available');
  });

  it('shows "checking" while the shell answers and clears an earlier error', async () => {
    mod.updateState = { status: 'error', version: null, progress: 0, error: 'old' };
    const answer = deferred<null>();
    fake.handlers['shell:update_check'] = () => answer.promise;
    const done = mod.checkForUpdate();
    expect(state()).toMatchObject({ status: 'checking', error: null });
    answer.resolve(null);
    expect(await done).toBe(false);
    expect(state().status).toBe('idle');
  });
});

describe('downloadAndInstallUpdate', () => {
  type Msg = Record<string, unknown>;
  // The shell's side: sends the scripted messages on the page's channel, noting the progress
  // the page shows after each, then answers (or fails).
  function shellSends(messages: Msg[], fail?: string) {
    const seen: number[] = [];
    fake.handlers['shell:update_download_and_install'] = (args) => {
      for (const m of messages) {
        fake.emit(args.channel as string, m);
        seen.push(state().progress);
      }
      if (fail) throw fail;
      return null;
    };
    return seen;
  }
  const started = (contentLength?: number) => ({
    event: 'Started',
    data: contentLength === undefined ? {} : { contentLength }
  });
  const chunk = (chunkLength: number) => ({ event: 'Progress', data: { chunkLength } });
  const finished = { event: 'Finished' };

  async function found() {
    fake.handlers['shell:update_check'] = () => offer();
    await mod.checkForUpdate();
  }

  it.each([
    ['1,234 of 10,000 bytes is 12%', [started(10000), chunk(1234), chunk(3766), finished], [0, 12, 50, 100]],
    ['rounds to the nearest percent', [started(1000), chunk(5), chunk(1), finished], [0, 1, 1, 100]],
    ['unknown size stays 0 until Finished', [started(), chunk(500), chunk(500), finished], [0, 0, 0, 100]],
    ['more than announced stays at 100', [started(10), chunk(15), finished], [0, 100, 100]]
  ])('progress: %s', async (_name, messages, progress) => {
    await found();
    const seen = shellSends(messages);
    await mod.downloadAndInstallUpdate();
    expect(seen).toEqual(progress);
    expect(state()).toEqual({ status: 'ready', version: '1.2.0', progress: 100, error: null });
    expect(fake.calls[3]).toEqual({
      name: 'shell:update_download_and_install',
      args: { rid: 7, channel: expect.stringMatching(/^updater-download-/) }
    });
    expect(fake.listenerCount(fake.calls[1].args.channel as string)).toBe(0);
  });

  it('is "downloading" from the start, and a failure shows its message', async () => {
    await found();
    let during = '';
    fake.handlers['shell:update_download_and_install'] = (args) => {
      during = state().status;
      fake.emit(args.channel as string, started(100));
      fake.emit(args.channel as string, chunk(40));
      throw "the update's signature does not match its archive";
    };
    await mod.downloadAndInstallUpdate();
    expect(during).toBe('downloading');
    // A failed download is no failed check.
    expect(state()).toMatchObject({
      status: 'install-error',
      error: "the update's signature does not match its archive",
      progress: 40
    });
  });

  it.each([
    ['no update known', async () => {}],
    [
      'update known but status moved on',
      async () => {
        await found();
        mod.updateState = { ...mod.updateState, status: 'ready' };
      }
    ]
  ])('"Update now" does nothing with %s', async (_name, arrange) => {
    await arrange();
    const before = state();
    const calls = fake.calls.length;
    await mod.downloadAndInstallUpdate();
    expect(fake.calls.length).toBe(calls);
    expect(state()).toEqual(before);
  });
});

describe('startUpdateCheckInterval', () => {
  const HOURS_6 = 21_600_000;

  it('asks the shell every 360 minutes and stops when told', async () => {
    vi.useFakeTimers();
    fake.handlers['shell:update_check'] = () => null;
    const checks = () => fake.names().filter((n) => n === 'shell:update_check');
    const stop = mod.startUpdateCheckInterval();
    await vi.advanceTimersByTimeAsync(HOURS_6 - 1);
    expect(fake.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(HOURS_6);
    expect(checks()).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(3 * HOURS_6);
    expect(checks()).toHaveLength(2);
  });

  it.each<[string, UpdateStatus, () => unknown, Record<string, unknown>]>([
    ['found during a download', 'downloading', () => offer('1.4.0'), { status: 'available', version: '1.4.0' }],
    ['found after ready', 'ready', () => offer('1.4.0'), { status: 'available', version: '1.4.0' }],
    ['none leaves the state', 'error', () => null, { status: 'error', version: null }],
    [
      'a failure is silent',
      'idle',
      () => {
        throw 'offline';
      },
      { status: 'idle', version: null, error: null }
    ]
  ])('%s', async (_name, status, answer, after) => {
    vi.useFakeTimers();
    mod.updateState = { status, version: null, progress: 30, error: null };
    fake.handlers['shell:update_check'] = answer;
    const seen: string[] = [];
    const unsub = $effect.root(() => {
      $effect.pre(() => {
        seen.push(mod.updateState.status);
      });
    });
    const stop = mod.startUpdateCheckInterval();
    await vi.advanceTimersByTimeAsync(HOURS_6);
    stop();
    unsub();
    expect(state()).toMatchObject(after);
    expect(seen).not.toContain('checking');
  });

  it('a periodic find can then be installed', async () => {
    vi.useFakeTimers();
    fake.handlers['shell:update_check'] = () => offer('2.0.0');
    const stop = mod.startUpdateCheckInterval();
    await vi.advanceTimersByTimeAsync(HOURS_6);
    stop();
    fake.handlers['shell:update_download_and_install'] = (args) => {
      fake.emit(args.channel as string, { event: 'Finished' });
      return null;
    };
    await mod.downloadAndInstallUpdate();
    expect(state()).toMatchObject({ status: 'ready', version: '2.0.0' });
  });
});
