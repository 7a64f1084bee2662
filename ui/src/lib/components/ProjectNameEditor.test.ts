import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { projectInfo, recentEntry as entry, type FakeBridge } from '$lib/testing/fake-bridge';
import { useFakeBridge } from '$lib/testing/component-setup';
import ProjectNameEditor from './ProjectNameEditor.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

let fake: FakeBridge;
let app: AppState;
useFakeBridge((f, a) => {
  fake = f;
  app = a;
});

describe('ProjectNameEditor', () => {
  beforeEach(() => {
    app.project.currentProject = projectInfo('/w/shop');
    fake.handlers.update_recent_project = () => null;
    fake.handlers.load_recent_projects = () => [];
  });

  it.each([
    ['  Storefront  ', 'Storefront'],
    ['shop', ''],
    ['   ', '']
  ])('saving %j sends the name %j', async (typed, sent) => {
    app.recent.recentProjects = [entry('/w/shop', '2025-01-01T00:00:00.000Z', false, 'Old')];
    const { container } = render(ProjectNameEditor, { context: appContext(app) });
    expect(container.textContent).toContain('Old');
    await fireEvent.click(container.querySelector('[data-project-name]')!);
    const input = container.querySelector('input')!;
    expect(input.value).toBe('Old');
    await fireEvent.input(input, { target: { value: typed } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    await vi.waitFor(() =>
      expect(fake.calls[0]).toEqual({
        name: 'update_recent_project',
        args: { path: '/w/shop', name: sent, starred: null }
      })
    );
    await tick();
    expect(container.querySelector('input')).toBeNull();
  });

  it('Escape ends editing without saving; without an entry the folder name shows', async () => {
    app.recent.recentProjects = [];
    const { container } = render(ProjectNameEditor, { context: appContext(app) });
    expect(container.textContent).toContain('shop');
    await fireEvent.click(container.querySelector('[data-project-name]')!);
    await fireEvent.keyDown(container.querySelector('input')!, { key: 'Escape' });
    expect(container.querySelector('input')).toBeNull();
    expect(fake.calls).toEqual([]);
  });
});
