// The two onboarding tours. Each step is shown at most once per installation: the ids of the
// steps already shown are kept in local storage.
import { writable, get } from 'svelte/store';
import type { Driver } from 'driver.js';
// The style sheet stays in the start-up bundle so our overrides keep their place in the cascade;
// the library itself is fetched on the first tour, which never comes before the first frame.
import 'driver.js/dist/driver.css';
import { t } from '../i18n';
import type { en } from '../i18n/en';
import { lazy } from '../lazy';
import { readStored, writeStored } from '../storage';

/** A step is named by its texts' key in the dictionary's tour section. */
export type TourStepId = Exclude<keyof typeof en.tour, 'next' | 'prev' | 'done'>;
export interface TourStep {
  id: TourStepId;
}
export interface TourState {
  viewedStepIds: string[];
}

export const HEADER_TOUR_STEPS: TourStep[] = [
  { id: 'header-open-project' },
  { id: 'header-recent-projects' },
  { id: 'header-theme' },
  { id: 'header-locale' }
];
export const NAV_TOUR_STEPS: TourStep[] = [
  { id: 'nav-overview' },
  { id: 'nav-changes' },
  { id: 'nav-specs' },
  { id: 'nav-archive' },
  { id: 'nav-todos' }
];

const STORAGE_KEY = 'veltrix-tour-state';
export const isTourActive = writable(false);
let current: Driver | null = null;
const loadDriver = lazy(() => import('driver.js'));
// The latest request: a tour asked for while the library was still on its way replaces it.
let request = 0;

/** A stored state that is not valid JSON or lacks the id list counts as nothing seen yet; the
 *  layout's start-up must not stop on it. */
export function getTourState(): TourState {
  const raw = readStored(STORAGE_KEY);
  if (raw === null) return { viewedStepIds: [] };
  try {
    const parsed = JSON.parse(raw) as { viewedStepIds?: unknown };
    const ids = Array.isArray(parsed?.viewedStepIds) ? parsed.viewedStepIds : [];
    return { viewedStepIds: ids.filter((id): id is string => typeof id === 'string') };
  } catch {
    return { viewedStepIds: [] };
  }
}

export function markStepViewed(id: string): void {
  const state = getTourState();
  if (state.viewedStepIds.includes(id)) return;
  state.viewedStepIds.push(id);
  writeStored(STORAGE_KEY, JSON.stringify(state));
}

export function startTour(steps: TourStep[]): void {
  const seen = new Set(getTourState().viewedStepIds);
  const remaining = steps.filter((s) => !seen.has(s.id));
  if (remaining.length === 0) return;
  const tr = get(t);
  const ticket = ++request;
  // One tour at a time: a new one replaces the open one, whose unseen steps stay unseen.
  if (current) {
    const old = current;
    current = null;
    old.destroy();
  }
  isTourActive.set(true);
  loadDriver().then(
    ({ driver }) => {
      if (ticket !== request) return;
      const tour: Driver = driver({
        showProgress: true,
        nextBtnText: tr('tour.next'),
        prevBtnText: tr('tour.prev'),
        doneBtnText: tr('tour.done'),
        stagePadding: 4,
        stageRadius: 4,
        overlayOpacity: 0.5,
        steps: remaining.map((s) => ({
          element: `[data-tour="${s.id}"]`,
          popover: { title: tr(`tour.${s.id}.title`), description: tr(`tour.${s.id}.description`), side: 'bottom' }
        })),
        onHighlightStarted: () => {
          const index = tour.getActiveIndex() ?? 0;
          const step = remaining[index] ?? remaining[0];
          markStepViewed(step.id);
        },
        onDestroyStarted: () => {
          if (current === tour) current = null;
          isTourActive.set(false);
          tour.destroy();
        }
      });
      current = tour;
      tour.drive();
    },
    (e: unknown) => {
      // Without its library the tour is skipped; its steps stay unseen for the next start.
      if (ticket === request) isTourActive.set(false);
      console.error('the tour could not be loaded:', e);
    }
  );
}

export function startHeaderTour(): void {
  startTour(HEADER_TOUR_STEPS);
}

export function startNavTour(): void {
  startTour(NAV_TOUR_STEPS);
}
