// The open project and its generation. Every project-bound answer is checked against the
// generation it was asked for: an answer that arrives after another project was opened is
// dropped, so one project's lists never show under another's header and no follow-up runs with
// mixed paths.
import { get, writable, type Writable } from 'svelte/store';
import { StaleAnswer } from '../failure';
import type { ProjectInfo } from '../records';

export const NO_PROJECT = 'No project selected';

export interface ProjectScope {
  currentProject: Writable<ProjectInfo | null>;
  /** Bumps each time currentProject is replaced. */
  generation(): number;
  /** Starts a new generation (before the open project is replaced) and returns it. */
  advance(): number;
  currentPath(): string | null;
  /** The open project's path and generation; throws when none is open. */
  needProject(): { path: string; gen: number };
  /** The call's answer, or a StaleAnswer rejection when the project changed meanwhile. */
  forProject<T>(gen: number, call: Promise<T>): Promise<T>;
}

export function createProjectScope(): ProjectScope {
  const currentProject = writable<ProjectInfo | null>(null);
  let generation = 0;
  return {
    currentProject,
    generation: () => generation,
    advance: () => ++generation,
    currentPath: () => get(currentProject)?.path ?? null,
    needProject() {
      const p = get(currentProject);
      if (!p) throw new Error(NO_PROJECT);
      return { path: p.path, gen: generation };
    },
    async forProject(gen, call) {
      const answer = await call;
      if (gen !== generation) throw new StaleAnswer();
      return answer;
    }
  };
}
