// Every dialog from the keyboard alone: the focus moves into it when it opens, Tab and Shift+Tab
// walk its controls and stay inside, Escape closes it, and the focus goes back to its opener.
// (jsdom moves no focus on Tab by itself, so a Tab that nothing handles stays where it is.)
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick, type Component } from 'svelte';
import { installFakeBridge } from '$lib/testing/fake-bridge';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import type { AgentInfo } from '$lib/records';
import ArchivePreviewModal from './ArchivePreviewModal.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import InitModal from './InitModal.svelte';
import ManageAgentsModal from './ManageAgentsModal.svelte';
import MigrateModal from './MigrateModal.svelte';

let opener: HTMLButtonElement;
let app: AppState;
beforeEach(() => {
  app = new AppState(installFakeBridge().bridge);
  // Rows of the page behind the dialog, which Tab must not reach while it is open.
  document.body.insertAdjacentHTML('afterbegin', '<div data-behind><button>row 1</button><button>row 2</button></div>');
  opener = document.createElement('button');
  opener.textContent = 'opener';
  document.body.prepend(opener);
  opener.focus();
});
afterEach(() => {
  cleanup();
  document.querySelector('[data-behind]')?.remove();
  opener.remove();
  delete window.__VELTRIX__;
});

const agent = (id: string, recommended: boolean, installed = false): AgentInfo => ({
  id,
  name: id,
  description: `${id} tool`,
  installed,
  recommended,
  global: false,
  by_veltrix: installed,
  by_openspec: false
});

const settle = async () => {
  await tick();
  await new Promise((r) => setTimeout(r, 0));
};
const active = () => document.activeElement as HTMLElement;
const press = async (key: string, shiftKey = false) => {
  await fireEvent.keyDown(active(), { key, shiftKey });
  await settle();
};
// What a keyboard user can reach: enabled buttons and fields, and rows that take the focus.
const reachable = (dialog: Element) =>
  [...dialog.querySelectorAll<HTMLElement>('button, input, [tabindex]')].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled
  );

// Each row mounts another dialog with props of its own.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const cases: [string, Component<any>, Record<string, unknown>, number][] = [
  ['the confirmation', ConfirmDialog, { title: 'Mark All Complete', onConfirm: () => {} }, 3],
  ['the Initialise dialog', InitModal, { onConfirm: () => {} }, 24],
  ['the upgrade dialog', MigrateModal, { projectPath: '/p', tools: ['claude'] }, 3],
  [
    'the archive preview',
    ArchivePreviewModal,
    {
      onConfirm: () => {},
      preview: {
        change_id: 'c',
        spec_updates: [{ capability: 'auth', exists: true, added: 1, modified: 0, removed: 0, renamed: 0 }],
        incomplete_tasks: 2,
        warnings: [],
        has_delta_specs: true,
        unapplied: []
      }
    },
    6
  ],
  [
    'Manage Agents',
    ManageAgentsModal,
    { onConfirm: () => {}, agents: [agent('claude', true, true), agent('cursor', true), agent('cline', false)] },
    5
  ]
];

describe('dialogs from the keyboard', () => {
  it.each(cases)(
    '%s takes the focus, keeps Tab inside, closes on Escape and gives the focus back',
    async (_, Dialog, props, stops) => {
      render(Dialog, { props: { show: true, ...props }, context: appContext(app) });
      await settle();
      const dialog = document.querySelector<HTMLElement>('[role=dialog]')!;
      expect(dialog.contains(active())).toBe(true);
      const all = reachable(dialog);
      expect(all).toHaveLength(stops);

      // From wherever it starts, Tab visits every control once and comes round again.
      const seen: HTMLElement[] = [];
      for (let i = 0; i < stops; i++) {
        await press('Tab');
        seen.push(active());
      }
      expect(new Set(seen)).toEqual(new Set(all));
      await press('Tab');
      expect(active()).toBe(seen[0]);
      await press('Tab', true);
      expect(active()).toBe(seen[stops - 1]);
      await press('Tab', true);
      expect(active()).toBe(seen[stops - 2]);

      await press('Escape');
      expect(document.querySelector('[role=dialog]')).toBeNull();
      expect(active()).toBe(opener);
    },
    // Only a does-not-hang limit: 24 presses through the Initialise dialog take a while on a busy machine.
    30_000
  );
});

describe('the confirmation of a destructive action', () => {
  it('starts on Cancel, where Enter cancels; Enter confirms only while no button has the focus', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { rerender } = render(ConfirmDialog, {
      props: {
        show: true,
        title: 'Delete',
        message: 'Delete "a"? This cannot be undone.',
        variant: 'danger',
        onConfirm,
        onCancel
      },
      context: appContext(app)
    });
    await settle();
    const cancel = document.querySelector<HTMLElement>('[role=dialog] [data-action=cancel]')!;
    expect(active()).toBe(cancel);
    // Enter on a button is the button's: the browser turns it into that button's click.
    await press('Enter');
    expect(onConfirm).not.toHaveBeenCalled();
    await fireEvent.click(cancel);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(active()).toBe(opener);

    // A question that can be undone starts on the dialog itself, where Enter confirms.
    await rerender({ show: true, variant: 'default', title: 'Mark All Complete' });
    await settle();
    expect(active().getAttribute('role')).toBe('dialog');
    await press('Enter');
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(active()).toBe(opener);
  });
});
