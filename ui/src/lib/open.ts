// Opening a project from the interface, the same steps for the folder dialog, the recent list,
// the "open-project" event and the launch argument.
import { goto } from '$app/navigation';
import type { AppState } from './state/app';

/** Opens, watches, shows the Overview and offers initialisation when openspec/ is missing.
 *  Stops quietly when another open took over meanwhile; any failure rejects. */
export async function openAndShowProject({ project }: AppState, path: string): Promise<void> {
  if (!(await project.openProject(path))) return;
  const gen = project.projectGeneration();
  await project.startWatcher(path);
  if (gen !== project.projectGeneration()) return;
  await goto('/');
  if (gen !== project.projectGeneration()) return;
  if (project.currentProject?.has_openspec === false) project.openInitModal();
}

/** The shell's folder picker; the chosen path, or null when cancelled. */
export async function pickProjectFolder({ bridge }: AppState): Promise<string | null> {
  const answer = await bridge.invoke('shell:open_dialog', {
    directory: true,
    multiple: false,
    title: 'Select Project Directory'
  });
  return typeof answer === 'string' ? answer : null;
}

export async function openProjectFromDialog(app: AppState): Promise<void> {
  try {
    const path = await pickProjectFolder(app);
    if (path) await openAndShowProject(app, path);
  } catch (e) {
    console.error('Failed to open project:', e);
  }
}
