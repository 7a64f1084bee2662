// The open project and its generation. Every project-bound answer is checked against the
// generation it was asked for: an answer that arrives after another project was opened is
// dropped, so one project's lists never show under another's header and no follow-up runs with
// mixed paths.
import { StaleAnswer } from '../failure';
import type { ProjectInfo } from '../records';

export const NO_PROJECT = 'No project selected';

export class ProjectScope {
  current = $state.raw<ProjectInfo | null>(null);
  #generation = 0;

  /** Bumps each time the open project is replaced. */
  generation = (): number => this.#generation;

  /** Starts a new generation (before the open project is replaced) and returns it. */
  advance(): number {
    return ++this.#generation;
  }

  currentPath(): string | null {
    return this.current?.path ?? null;
  }

  /** The open project's path and generation; throws when none is open. */
  needProject(): { path: string; gen: number } {
    const p = this.current;
    if (!p) throw new Error(NO_PROJECT);
    return { path: p.path, gen: this.#generation };
  }

  /** The call's answer, or a StaleAnswer rejection when the project changed meanwhile. */
  async forProject<T>(gen: number, call: Promise<T>): Promise<T> {
    const answer = await call;
    if (gen !== this.#generation) throw new StaleAnswer();
    return answer;
  }
}
