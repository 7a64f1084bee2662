// The update client's store and entry points. The shell's update service is not wired to the
// page yet, so a check finds nothing and changes nothing; the layout already calls these.
import { derived, writable } from 'svelte/store';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'error';
export interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  progress: number;
  error: string | null;
}

export const updateState = writable<UpdateState>({ status: 'idle', version: null, progress: 0, error: null });
export const hasUpdate = derived(updateState, (s) => s.status === 'available');

export async function checkForUpdate(): Promise<boolean> {
  return false;
}

export async function downloadAndInstallUpdate(): Promise<void> {}

export function startUpdateCheckInterval(): () => void {
  return () => {};
}
