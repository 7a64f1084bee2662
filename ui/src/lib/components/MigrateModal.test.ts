import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { type FakeBridge } from '$lib/testing/fake-bridge';
import { useFakeBridge } from '$lib/testing/component-setup';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';

const { toastMock } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));

import MigrateModal from './MigrateModal.svelte';

let fake: FakeBridge;
let app: AppState;
useFakeBridge((f, a) => {
  fake = f;
  app = a;
});
afterEach(() => {
  toastMock.success.mockClear();
  toastMock.warning.mockClear();
  toastMock.error.mockClear();
});

describe('MigrateModal', () => {
  it('shows a failure in the dialog and stays open; the backdrop does nothing while upgrading', async () => {
    let finish!: (v: unknown) => void;
    fake.handlers.migrate_to_opsx = () => {
      throw 'openspec/ is not writable';
    };
    const { container } = render(MigrateModal, {
      props: { show: true, projectPath: '/p', tools: ['claude'] },
      context: appContext(app)
    });
    await fireEvent.click(screen.getByText('Upgrade Now'));
    await vi.waitFor(() => expect(container.textContent).toContain('openspec/ is not writable'));
    expect(toastMock.error).toHaveBeenCalledWith('Upgrade failed: openspec/ is not writable');
    expect(fake.calls[0]).toEqual({ name: 'migrate_to_opsx', args: { projectPath: '/p', tools: ['claude'] } });

    fake.handlers.migrate_to_opsx = () => new Promise((r) => (finish = r));
    await fireEvent.click(screen.getByText('Upgrade Now'));
    expect(screen.getByText('Upgrading...')).toBeTruthy();
    await fireEvent.click(container.querySelector('[data-dialog=migrate]')!);
    expect(container.querySelector('[data-dialog=migrate]')).not.toBeNull();
    finish({ kept: [], openspec_skills: [] });
    await vi.waitFor(() => expect(container.querySelector('[data-dialog=migrate]')).toBeNull());
    expect(toastMock.success).toHaveBeenCalledWith('Upgrade complete');
    expect(toastMock.warning).not.toHaveBeenCalled();
  });

  it('names what the upgrade left to the openspec tool and what it kept', async () => {
    fake.handlers.migrate_to_opsx = () => ({ kept: ['openspec/AGENTS.md'], openspec_skills: ['cursor'] });
    const { container } = render(MigrateModal, {
      props: { show: true, projectPath: '/p', tools: ['cursor'] },
      context: appContext(app)
    });
    await fireEvent.click(screen.getByText('Upgrade Now'));
    await vi.waitFor(() => expect(container.querySelector('[data-dialog=migrate]')).toBeNull());
    expect(toastMock.success).toHaveBeenCalledWith('Upgrade complete');
    expect(toastMock.warning.mock.calls).toEqual([
      ['Skills for Cursor are kept up to date by the OpenSpec tool'],
      ['Kept as they are, not written by Veltrix: openspec/AGENTS.md']
    ]);
    expect(toastMock.error).not.toHaveBeenCalled();
  });
});

describe('MigrateModal focus', () => {
  it('takes the focus when it shows, takes it back after a navigation resets it, and closes on Escape', async () => {
    const { container } = render(MigrateModal, {
      props: { show: true, projectPath: '/p', tools: [] },
      context: appContext(app)
    });
    const dialog = container.querySelector<HTMLElement>('[data-dialog=migrate]')!;
    await vi.waitFor(() => expect(document.activeElement).toBe(dialog));
    // What a navigation's focus reset does: the focus leaves to the page itself.
    dialog.blur();
    expect(document.activeElement).toBe(document.body);
    await vi.waitFor(() => expect(document.activeElement).toBe(dialog));
    // A control inside keeps its focus.
    const later = screen.getByText('Later');
    later.focus();
    await tick();
    await Promise.resolve();
    expect(document.activeElement).toBe(later);
    await fireEvent.keyDown(later, { key: 'Escape' });
    expect(container.querySelector('[data-dialog=migrate]')).toBeNull();
  });
});
