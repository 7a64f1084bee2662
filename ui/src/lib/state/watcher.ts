// The file watcher: the native side watches one project's openspec/ folder and sends
// "openspec-changed"; a burst of events becomes one refresh 300 ms after the last.
import type { Bridge, Unlisten } from '../bridge';

const SETTLE_MS = 300;

export function createWatcher(bridge: Bridge, onChanged: () => void) {
  let changedUnlisten: Unlisten | null = null;
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;
  let watchToken = 0;

  function dropWatchListener(): void {
    changedUnlisten?.();
    changedUnlisten = null;
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = null;
  }

  return {
    async startWatcher(path: string): Promise<void> {
      dropWatchListener();
      const token = ++watchToken;
      await bridge.invoke('start_file_watcher', { projectPath: path });
      const unlisten = await bridge.listen('openspec-changed', () => {
        if (refreshTimer !== null) clearTimeout(refreshTimer);
        refreshTimer = setTimeout(() => {
          refreshTimer = null;
          onChanged();
        }, SETTLE_MS);
      });
      // A later start or a stop came in while this one was registering.
      if (token !== watchToken) unlisten();
      else changedUnlisten = unlisten;
    },
    stopWatcher(): Promise<unknown> {
      watchToken++;
      dropWatchListener();
      return bridge.invoke('stop_file_watcher');
    }
  };
}

export type Watcher = ReturnType<typeof createWatcher>;
