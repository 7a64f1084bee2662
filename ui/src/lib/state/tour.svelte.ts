// The two onboarding tours. Each step is shown at most once per installation: the ids of the
// steps already shown are kept in local storage.
// The library is fetched on the first tour, which never comes before the first frame; its style
// sheet is in the start-up CSS, loaded by the root layout ahead of ours.
import type { Driver } from 'driver.js';
import type { en } from '../i18n/en';
import { lazy } from '../lazy';
import { readStored, writeStored } from '../storage';
import type { Locale } from './locale.svelte';

/** A step is named by its texts' key in the dictionary's tour section. */
export type TourStepId = Exclude<keyof typeof en.tour, 'progress' | 'next' | 'prev' | 'done'>;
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
const loadDriver = lazy(() => import('driver.js'));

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

export class Tour {
  /** A tour is on screen, or on its way. */
  active = $state(false);
  #current: Driver | null = null;
  // The latest request: a tour asked for while the library was still on its way replaces it.
  #request = 0;

  constructor(private readonly locale: Locale) {}

  startHeaderTour = (): void => {
    this.startTour(HEADER_TOUR_STEPS);
  };

  startNavTour = (): void => {
    this.startTour(NAV_TOUR_STEPS);
  };

  startTour(steps: TourStep[]): void {
    const seen = getTourState().viewedStepIds;
    const remaining = steps.filter((s) => !seen.includes(s.id));
    if (remaining.length === 0) return;
    // A tour speaks the language it started in.
    const tr = this.locale.t;
    const ticket = ++this.#request;
    // One tour at a time: a new one replaces the open one, whose unseen steps stay unseen.
    if (this.#current) {
      const old = this.#current;
      this.#current = null;
      old.destroy();
    }
    this.active = true;
    loadDriver().then(
      ({ driver }) => {
        if (ticket !== this.#request) return;
        const tour: Driver = driver({
          showProgress: true,
          // The library fills in {{current}} and {{total}}.
          progressText: tr('tour.progress'),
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
            if (this.#current === tour) this.#current = null;
            this.active = false;
            tour.destroy();
          }
        });
        this.#current = tour;
        tour.drive();
      },
      (e: unknown) => {
        // Without its library the tour is skipped; its steps stay unseen for the next start.
        if (ticket === this.#request) this.active = false;
        console.error('the tour could not be loaded:', e);
      }
    );
  }
}
