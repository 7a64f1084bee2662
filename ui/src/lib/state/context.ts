// How the application's state reaches the components: the layout hands it down through Svelte's
// context. Kept apart from the state's classes, so a component loads none of them with it.
import { getContext, setContext } from 'svelte';
import type { AppState } from './app';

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
