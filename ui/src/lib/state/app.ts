// The application's state, one per window: built by the root layout over the shell's bridge (a
// test builds one over its fake) and handed to every component below it through the context
// (context.ts).
import type { Bridge } from '../bridge';
import { Locale } from './locale.svelte';
import { ProjectState } from './project.svelte';
import type { Memos } from './memos.svelte';
import type { RecentProjects } from './recent.svelte';
import { Theme } from './theme.svelte';
import { Tour } from './tour.svelte';
import { Updater } from './updater.svelte';

export class AppState {
  readonly project: ProjectState;
  readonly memos: Memos;
  readonly recent: RecentProjects;
  readonly updater: Updater;
  readonly theme = new Theme();
  readonly locale = new Locale();
  readonly tour = new Tour(this.locale);

  constructor(readonly bridge: Bridge) {
    this.project = new ProjectState(bridge, this.tour, this.locale);
    this.memos = this.project.memos;
    this.recent = this.project.recent;
    this.updater = new Updater(bridge);
  }
}
