// The application's state, one per window: built by the root layout over the shell's bridge (a
// test builds one over its fake) and handed to every component below it through the context.
import { getContext, setContext } from 'svelte';
import type { Bridge } from '../bridge';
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
  readonly tour = new Tour();

  constructor(readonly bridge: Bridge) {
    this.project = new ProjectState(bridge, this.tour);
    this.memos = this.project.memos;
    this.recent = this.project.recent;
    this.updater = new Updater(bridge);
  }
}

const KEY = Symbol('app-state');

/** Hands the state to the calling component and everything below it. */
export function setAppState(state: AppState): AppState {
  return setContext(KEY, state);
}

/** The state the layout handed down; only while a component starts. */
export function getAppState(): AppState {
  const state = getContext<AppState | undefined>(KEY);
  if (!state) throw new Error('no application state: the component is not below the layout');
  return state;
}

/** The context to mount a component with on its own, as the layout would hand it down. */
export function appContext(state: AppState): Map<symbol, AppState> {
  return new Map([[KEY, state]]);
}
