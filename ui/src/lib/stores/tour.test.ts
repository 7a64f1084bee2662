import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

afterEach(() => {
  localStorage.clear();
  vi.resetModules();
});

describe('tour', () => {
  beforeEach(() => {
    document.body.innerHTML = ['header-open-project', 'header-recent-projects', 'header-theme', 'header-locale']
      .map((id) => `<button data-tour="${id}">${id}</button>`)
      .join('');
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    [null, []],
    ['not json', []],
    ['{"viewedStepIds": "x"}', []],
    ['{"viewedStepIds": ["a", 3, "b"]}', ['a', 'b']]
  ])('reads the stored state %s', async (raw, ids) => {
    if (raw !== null) localStorage.setItem('veltrix-tour-state', raw);
    const { getTourState } = await import('./tour');
    expect(getTourState()).toEqual({ viewedStepIds: ids });
  });

  it('shows only unseen steps, marks each as soon as it is shown, and ends inactive', async () => {
    localStorage.setItem('veltrix-tour-state', JSON.stringify({ viewedStepIds: ['header-open-project'] }));
    const tour = await import('./tour');
    tour.startHeaderTour();
    expect(get(tour.isTourActive)).toBe(true);
    await vi.waitFor(() =>
      expect(tour.getTourState().viewedStepIds).toEqual(['header-open-project', 'header-recent-projects'])
    );
    expect(document.querySelector('.driver-popover-title')?.textContent).toBe('Recent Projects');
    (document.querySelector('.driver-popover-close-btn') as HTMLElement).click();
    expect(get(tour.isTourActive)).toBe(false);
    expect(document.querySelector('.driver-popover')).toBeNull();

    tour.markStepViewed('header-theme');
    tour.markStepViewed('header-theme');
    tour.markStepViewed('header-locale');
    expect(tour.getTourState().viewedStepIds).toEqual([
      'header-open-project',
      'header-recent-projects',
      'header-theme',
      'header-locale'
    ]);
    tour.startHeaderTour();
    expect(get(tour.isTourActive)).toBe(false);
  });
});
