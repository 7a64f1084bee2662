// Opening a project from the interface, the same steps for the folder dialog, the recent list,
// the "open-project" event and the launch argument.
import { get } from 'svelte/store';
import { goto } from '$app/navigation';
import { invoke } from './bridge';
import { currentProject, openInitModal, openProject, projectGeneration, startWatcher } from './stores/project';

/** Opens, watches, shows the Overview and offers initialisation when openspec/ is missing.
 *  Stops quietly when another open took over meanwhile; any failure rejects. */
export async function openAndShowProject(path: string): Promise<void> {
  if (!(await openProject(path))) return;
  const gen = projectGeneration();
  await startWatcher(path);
  if (gen !== projectGeneration()) return;
  await goto('/');
  if (gen !== projectGeneration()) return;
  if (get(currentProject)?.has_openspec === false) openInitModal();
}

/** The shell's folder picker; the chosen path, or null when cancelled. */
export async function pickProjectFolder(): Promise<string | null> {
  const answer = await invoke('shell:open_dialog', {
    directory: true,
    multiple: false,
    title: 'Select Project Directory'
  });
  return typeof answer === 'string' ? answer : null;
}

export async function openProjectFromDialog(): Promise<void> {
  try {
    const path = await pickProjectFolder();
    if (path) await openAndShowProject(path);
  } catch (e) {
    console.error('Failed to open project:', e);
  }
}
