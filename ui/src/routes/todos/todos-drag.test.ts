// The real drag library on the Memo page: what a press on a drag handle picks up.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { installFakeBridge, projectInfo } from '$lib/testing/fake-bridge';
import type { TodoItem } from '$lib/records';
import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

const memo = (id: string, text: string, order: number): TodoItem => ({
  id,
  text,
  completed: false,
  created_at: 1,
  order
});

let app: AppState;

beforeEach(() => {
  const fake = installFakeBridge({
    get_todos: () => [
      memo('main', '1. Setup', 0),
      memo('alpha', 'a. Letters', 1),
      memo('sub', '1.1. a', 2),
      memo('plain', 'note', 3)
    ]
  });
  app = new AppState(fake.bridge);
  app.project.currentProject = projectInfo('/p');
});
afterEach(() => {
  cleanup();
  delete window.__VELTRIX__;
});

describe('Memo drag handles', () => {
  it.each([
    ['main', false],
    ['alpha', false],
    ['sub', true],
    ['plain', true]
  ])('a press on the handle of %s picks it up: %s', async (id, picked) => {
    const { container } = render(Page, { context: appContext(app) });
    const row = await vi.waitFor(() => {
      const found = container.querySelector<HTMLElement>(`li[data-id=${id}]`);
      if (!found) throw new Error(`no row ${id} yet`);
      return found;
    });
    await fireEvent.mouseDown(row.querySelector('.drag-handle')!, { button: 0 });
    expect(row.classList.contains('sortable-chosen')).toBe(picked);
    await fireEvent.mouseUp(document, { button: 0 });
  });
});
