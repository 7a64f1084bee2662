// The update client over the shell's self-update service. A check asks the shell for an offer
// newer than the running version and keeps its handle; "Update now" downloads and installs that
// offer, following the shell's progress messages; a periodic check every 360 minutes quietly
// marks a found update as available. Built with the bridge it calls.
import type { Bridge, Unlisten } from '$lib/bridge';
import { errorText } from '$lib/failure';
import type { DownloadEvent, ShellUpdate } from '$lib/records';

// 'error' is a failed check; 'install-error' a failed download, signature check or install;
// 'unconfigured' a build without an update server, which never checks; 'managed' a copy the
// system's package manager installed and updates, which never checks or downloads either.
export type UpdateStatus =
  'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'error' | 'install-error' | 'unconfigured' | 'managed';
export interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  progress: number;
  error: string | null;
}

export const UPDATE_CHECK_INTERVAL_MS = 360 * 60 * 1000;

export class Updater {
  updateState = $state.raw<UpdateState>({ status: 'idle', version: null, progress: 0, error: null });
  readonly hasUpdate = $derived(this.updateState.status === 'available');

  #pending: ShellUpdate | null = null;
  #channelSeq = 0;
  // Asked once: the build's settings do not change while it runs. A shell that cannot say is
  // taken to have a server, so its checks report their own failures.
  #configured: Promise<boolean> | null = null;
  // Asked once too; a shell that cannot say is taken to leave updates to this client.
  #managed: Promise<boolean> | null = null;

  constructor(private readonly bridge: Bridge) {}

  #patch(p: Partial<UpdateState>): void {
    this.updateState = { ...this.updateState, ...p };
  }

  // Read afresh: the shell's messages move it on while a download runs.
  #status(): UpdateStatus {
    return this.updateState.status;
  }

  #askShell(): Promise<ShellUpdate | null> {
    return this.bridge.invoke('shell:update_check');
  }

  #hasUpdateServer(): Promise<boolean> {
    this.#configured ??= this.bridge.invoke('shell:update_configured').then(
      (answer) => answer !== false,
      () => true
    );
    return this.#configured;
  }

  #managedBySystem(): Promise<boolean> {
    this.#managed ??= this.bridge.invoke('shell:update_managed').then(
      (answer) => answer === true,
      () => false
    );
    return this.#managed;
  }

  /** True when an update was found; never fails. */
  checkForUpdate = async (): Promise<boolean> => {
    this.#patch({ status: 'checking', error: null });
    if (await this.#managedBySystem()) {
      this.#patch({ status: 'managed' });
      return false;
    }
    if (!(await this.#hasUpdateServer())) {
      this.#patch({ status: 'unconfigured' });
      return false;
    }
    try {
      const update = await this.#askShell();
      if (update) {
        this.#pending = update;
        this.#patch({ status: 'available', version: update.version });
        return true;
      }
      this.#patch({ status: 'idle' });
      return false;
    } catch (e) {
      this.#patch({ status: 'error', error: errorText(e) });
      return false;
    }
  };

  /** Downloads and installs the found update; returns when the shell is done. Never fails. */
  downloadAndInstallUpdate = async (): Promise<void> => {
    const update = this.#pending;
    if (!update || this.updateState.status !== 'available') return;
    const patch = (p: Partial<UpdateState>) => this.#patch(p);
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
    const channel = `updater-download-${++this.#channelSeq}` as const;
    let unlisten: Unlisten | undefined;
    try {
      unlisten = await this.bridge.listen(channel, onMessage);
      await this.bridge.invoke('shell:update_download_and_install', { rid: update.rid, channel });
      // The shell answers only after its "Finished"; should that message still be in flight when
      // the answer lands, the download is finished all the same.
      if (this.#status() === 'downloading') patch({ status: 'ready', progress: 100 });
    } catch (e) {
      patch({ status: 'install-error', error: errorText(e) });
    } finally {
      unlisten?.();
    }
  };

  /** Starts the periodic check; returns the function that stops it. */
  startUpdateCheckInterval = (): (() => void) => {
    const timer = setInterval(async () => {
      if ((await this.#managedBySystem()) || !(await this.#hasUpdateServer())) return;
      this.#askShell().then(
        (update) => {
          if (!update) return;
          this.#pending = update;
          this.#patch({ status: 'available', version: update.version });
        },
        () => {}
      );
    }, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  };
}
