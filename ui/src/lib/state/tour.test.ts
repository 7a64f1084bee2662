import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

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
    const { getTourState } = await import('./tour.svelte');
    expect(getTourState()).toEqual({ viewedStepIds: ids });
  });

  it('shows only unseen steps, marks each as soon as it is shown, and ends inactive', async () => {
    localStorage.setItem('veltrix-tour-state', JSON.stringify({ viewedStepIds: ['header-open-project'] }));
    const { Tour, getTourState, markStepViewed } = await import('./tour.svelte');
    const { Locale } = await import('./locale.svelte');
    const tour = new Tour(new Locale());
    tour.startHeaderTour();
    expect(tour.active).toBe(true);
    await vi.waitFor(() =>
      expect(getTourState().viewedStepIds).toEqual(['header-open-project', 'header-recent-projects'])
    );
    expect(document.querySelector('.driver-popover-title')?.textContent).toBe('Recent Projects');
    (document.querySelector('.driver-popover-close-btn') as HTMLElement).click();
    expect(tour.active).toBe(false);
    expect(document.querySelector('.driver-popover')).toBeNull();

    markStepViewed('header-theme');
    markStepViewed('header-theme');
    markStepViewed('header-locale');
    expect(getTourState().viewedStepIds).toEqual([
      'header-open-project',
      'header-recent-projects',
      'header-theme',
      'header-locale'
    ]);
    tour.startHeaderTour();
    expect(tour.active).toBe(false);
  });

  it('speaks the language it started in until it ends', async () => {
    const { Tour } = await import('./tour.svelte');
    const { Locale } = await import('./locale.svelte');
    const locale = new Locale();
    locale.set('zh-TW');
    new Tour(locale).startHeaderTour();
    await vi.waitFor(() => expect(document.querySelector('.driver-popover-title')?.textContent).toBe('開啟專案'));
    expect(document.querySelector('.driver-popover-next-btn')?.textContent).toBe('下一步');
    expect(document.querySelector('.driver-popover-progress-text')?.textContent).toBe('第 1 步，共 4 步');
    locale.set('en');
    (document.querySelector('.driver-popover-next-btn') as HTMLElement).click();
    await vi.waitFor(() => expect(document.querySelector('.driver-popover-title')?.textContent).toBe('最近的專案'));
    (document.querySelector('.driver-popover-close-btn') as HTMLElement).click();
  });
});

describe('the tour library, fetched on the first tour', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.doUnmock('driver.js');
  });

  it('lets a tour asked for while the library is on its way replace the first', async () => {
    document.body.innerHTML = ['header-open-project', 'nav-overview', 'nav-changes']
      .map((id) => `<button data-tour="${id}">${id}</button>`)
      .join('');
    const { Tour, getTourState } = await import('./tour.svelte');
    const { Locale } = await import('./locale.svelte');
    const tour = new Tour(new Locale());
    tour.startHeaderTour();
    tour.startNavTour();
    expect(tour.active).toBe(true);
    await vi.waitFor(() => expect(document.querySelector('.driver-popover-title')?.textContent).toBe('Overview'));
    expect(document.querySelectorAll('.driver-popover')).toHaveLength(1);
    expect(getTourState().viewedStepIds).toEqual(['nav-overview']);
  });

  it('ends inactive with every step unseen when the library cannot be loaded, and tries again next time', async () => {
    vi.doMock('driver.js', () => {
      throw new Error('no such module');
    });
    const failed = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { Tour, getTourState } = await import('./tour.svelte');
    const { Locale } = await import('./locale.svelte');
    const tour = new Tour(new Locale());
    tour.startHeaderTour();
    expect(tour.active).toBe(true);
    await vi.waitFor(() => expect(tour.active).toBe(false));
    expect(failed).toHaveBeenCalledWith('the tour could not be loaded:', expect.anything());
    expect(getTourState().viewedStepIds).toEqual([]);

    vi.doUnmock('driver.js');
    document.body.innerHTML = '<button data-tour="header-open-project">open</button>';
    tour.startHeaderTour();
    await vi.waitFor(() => expect(document.querySelector('.driver-popover-title')?.textContent).toBe('Open Project'));
    failed.mockRestore();
  });
});
