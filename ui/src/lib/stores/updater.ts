// The update client: one store over the shell's self-update service. A check asks the shell for
// an offer newer than the running version and keeps its handle; "Update now" downloads and
// installs that offer, following the shell's progress messages; a periodic check every 360
// minutes quietly marks a found update as available. Built by a factory that takes the bridge.
import { derived, get, writable } from 'svelte/store';
import { windowBridge, type Bridge, type Unlisten } from '$lib/bridge';
import { errorText } from '$lib/failure';
import type { DownloadEvent, ShellUpdate } from '$lib/records';

// 'error' is a failed check; 'install-error' a failed download, signature check or install;
// 'unconfigured' a build without an update server, which never checks.
export type UpdateStatus =
  'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'error' | 'install-error' | 'unconfigured';
export interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  progress: number;
  error: string | null;
}

export const UPDATE_CHECK_INTERVAL_MS = 360 * 60 * 1000;

export function createUpdater(bridge: Bridge) {
  const updateState = writable<UpdateState>({ status: 'idle', version: null, progress: 0, error: null });
  const hasUpdate = derived(updateState, (s) => s.status === 'available');

  let pending: ShellUpdate | null = null;
  let channelSeq = 0;

  const patch = (p: Partial<UpdateState>) => updateState.update((s) => ({ ...s, ...p }));

  function askShell(): Promise<ShellUpdate | null> {
    return bridge.invoke('shell:update_check');
  }

  // Asked once: the build's settings do not change while it runs. A shell that cannot say is
  // taken to have a server, so its checks report their own failures.
  let configured: Promise<boolean> | null = null;
  function hasUpdateServer(): Promise<boolean> {
    configured ??= bridge.invoke('shell:update_configured').then(
      (answer) => answer !== false,
      () => true
    );
    return configured;
  }

  /** True when an update was found; never fails. */
  async function checkForUpdate(): Promise<boolean> {
    patch({ status: 'checking', error: null });
    if (!(await hasUpdateServer())) {
      patch({ status: 'unconfigured' });
      return false;
    }
    try {
      const update = await askShell();
      if (update) {
        pending = update;
        patch({ status: 'available', version: update.version });
        return true;
      }
      patch({ status: 'idle' });
      return false;
    } catch (e) {
      patch({ status: 'error', error: errorText(e) });
      return false;
    }
  }

  /** Downloads and installs the found update; returns when the shell is done. Never fails. */
  async function downloadAndInstallUpdate(): Promise<void> {
    const update = pending;
    if (!update || get(updateState).status !== 'available') return;
    patch({ status: 'downloading', progress: 0 });
    let total = 0;
    let received = 0;
    const onMessage = (msg: DownloadEvent) => {
      switch (msg.event) {
        case 'Started':
          total = msg.data.contentLength ?? 0;
          received = 0;
          break;
        case 'Progress':
          received += msg.data.chunkLength;
          // A server that sends more than it announced must not push the bar past full.
          if (total > 0) patch({ progress: Math.min(100, Math.round((received / total) * 100)) });
          break;
        case 'Finished':
          patch({ status: 'ready', progress: 100 });
          break;
      }
    };
    const channel = `updater-download-${++channelSeq}` as const;
    let unlisten: Unlisten | undefined;
    try {
      unlisten = await bridge.listen(channel, onMessage);
      await bridge.invoke('shell:update_download_and_install', { rid: update.rid, channel });
      // The shell answers only after its "Finished"; should that message still be in flight when
      // the answer lands, the download is finished all the same.
      if (get(updateState).status === 'downloading') patch({ status: 'ready', progress: 100 });
    } catch (e) {
      patch({ status: 'install-error', error: errorText(e) });
    } finally {
      unlisten?.();
    }
  }

  /** Starts the periodic check; returns the function that stops it. */
  function startUpdateCheckInterval(): () => void {
    const timer = setInterval(async () => {
      if (!(await hasUpdateServer())) return;
      askShell().then(
        (update) => {
          if (!update) return;
          pending = update;
          patch({ status: 'available', version: update.version });
        },
        () => {}
      );
    }, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }

  return { updateState, hasUpdate, checkForUpdate, downloadAndInstallUpdate, startUpdateCheckInterval };
}

export const { updateState, hasUpdate, checkForUpdate, downloadAndInstallUpdate, startUpdateCheckInterval } =
  createUpdater(windowBridge);
