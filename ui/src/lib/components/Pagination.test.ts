import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import Pagination from './Pagination.svelte';

let app: AppState;
useFakeBridge((_, a) => (app = a));

describe('Pagination', () => {
  it('renders nothing for one page and moves between pages within bounds', async () => {
    const onPageChange = vi.fn();
    const one = render(Pagination, { props: { totalItems: 30 }, context: appContext(app) });
    expect(one.container.querySelector('.pagination')).toBeNull();
    one.unmount();
    const { container } = render(Pagination, {
      props: { totalItems: 300, currentPage: 1, onPageChange },
      context: appContext(app)
    });
    const labels = () => [...container.querySelectorAll('.pagination-pages > *')].map((e) => e.textContent);
    expect(labels()).toEqual(['1', '2', '3', '4', '5', '...', '10']);
    expect((container.querySelector('[aria-label=Previous]') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(screen.getByText('1'));
    expect(onPageChange).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByText('10'));
    expect(onPageChange).toHaveBeenLastCalledWith(10);
    expect((container.querySelector('[aria-label=Next]') as HTMLButtonElement).disabled).toBe(true);
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('10');
    await fireEvent.click(container.querySelector('[aria-label=Previous]')!);
    expect(onPageChange).toHaveBeenLastCalledWith(9);
  });

  it('falls back to the last page that exists when the list shrinks', async () => {
    const { container, rerender } = render(Pagination, {
      props: { totalItems: 61, currentPage: 3 },
      context: appContext(app)
    });
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('3');
    await rerender({ totalItems: 60 });
    expect(container.querySelector('.pagination-page.active')?.textContent).toBe('2');
    await rerender({ totalItems: 0 });
    expect(container.querySelector('.pagination')).toBeNull();
  });

  it('scrolls the list back to its top on Next and Previous', async () => {
    const scroller = document.createElement('div');
    scroller.style.overflowY = 'auto';
    const inner = document.createElement('div');
    scroller.append(inner);
    document.body.append(scroller);
    const tops: number[] = [];
    Object.defineProperty(scroller, 'scrollTop', {
      get: () => 500,
      set: (v: number) => tops.push(v),
      configurable: true
    });
    render(Pagination, { target: inner, props: { totalItems: 100, currentPage: 2 }, context: appContext(app) });
    await fireEvent.click(screen.getByLabelText('Next'));
    expect(tops).toEqual([0]);
    await fireEvent.click(screen.getByLabelText('Previous'));
    expect(tops).toEqual([0, 0]);
    // A disabled end does not move or scroll.
    await fireEvent.click(screen.getByLabelText('Previous'));
    await fireEvent.click(screen.getByLabelText('Previous'));
    expect(tops).toEqual([0, 0, 0]);
    scroller.remove();
  });
});
