import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import ArchivePreviewModal from './ArchivePreviewModal.svelte';
import type { ArchivePreview, SpecUpdateInfo } from '$lib/changes';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import { droppedScenario, sampleDiff } from '$lib/testing/diff-fixtures';
import { projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';

let app: AppState;
let fake: FakeBridge;
useFakeBridge((f, a) => {
  fake = f;
  app = a;
  app.project.currentProject = projectInfo('/p');
});

const update = (
  capability: string,
  exists: boolean,
  added = 0,
  modified = 0,
  removed = 0,
  renamed = 0
): SpecUpdateInfo => ({ capability, exists, added, modified, removed, renamed });
const preview = (over: Partial<ArchivePreview> = {}): ArchivePreview => ({
  change_id: 'c',
  spec_updates: [],
  incomplete_tasks: 0,
  warnings: [],
  has_delta_specs: true,
  unapplied: [],
  ...over
});

function mount(props: Record<string, unknown>) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const r = render(ArchivePreviewModal, {
    props: { show: true, onConfirm, onCancel, ...props },
    context: appContext(app)
  });
  const q = (sel: string) => r.container.ownerDocument.querySelector<HTMLElement>(sel);
  return { ...r, onConfirm, onCancel, q };
}

describe('ArchivePreviewModal', () => {
  it('while loading shows Loading and a disabled confirm button', () => {
    const { q } = mount({ loading: true });
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect((q('[data-action=confirm-archive]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('without delta specs says it archives directly; the task box only when tasks are open', () => {
    const { q, rerender } = mount({ preview: preview({ has_delta_specs: false }) });
    expect(screen.getByText('No delta specs found, will archive directly')).toBeTruthy();
    expect(q('[data-incomplete-tasks]')).toBeNull();
    expect(q('[data-spec-updates]')).toBeNull();
    rerender({ preview: preview({ has_delta_specs: false, incomplete_tasks: 2 }) });
    expect(q('[data-incomplete-tasks]')?.textContent).toContain('2 task(s) incomplete');
  });

  it('shows each card with its counts, New for a new spec, and No changes for an all-zero card', () => {
    const { q } = mount({
      preview: preview({
        spec_updates: [update('auth', true, 2, 1, 3, 4), update('notes', false)],
        warnings: ['first', 'second']
      })
    });
    const card = (c: string) => q(`[data-spec-update="${c}"]`)!.textContent!.replace(/\s+/g, ' ').trim();
    expect(card('auth')).toBe('auth 2 added 1 modified 3 removed 4 renamed');
    expect(card('notes')).toBe('notes (New) No changes');
    expect([...q('[data-warnings]')!.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['first', 'second']);
    expect(q('[data-option=skip-specs]')).not.toBeNull();
  });

  it.each([
    ['all-zero cards', [update('a', true)], 'No changes'],
    ['no cards', [], 'No specs to update']
  ])('%s offer no skip option', (_, spec_updates, text) => {
    const { q } = mount({ preview: preview({ spec_updates }) });
    expect(screen.getByText(text)).toBeTruthy();
    expect(q('[data-option=skip-specs]')).toBeNull();
  });

  it('ticking the task box changes its text; confirm passes both options and unticks them', async () => {
    const { q, onConfirm, rerender } = mount({
      preview: preview({ incomplete_tasks: 1, spec_updates: [update('a', true, 1)] })
    });
    expect(q('[data-tasks-line]')?.textContent?.trim()).toBe('Incomplete tasks found');
    await fireEvent.click(q('[data-option=mark-tasks]')!);
    expect(q('[data-tasks-line]')?.textContent?.trim()).toBe('Tasks will be marked as complete on archive');
    await fireEvent.click(q('[data-option=skip-specs]')!);
    await fireEvent.click(q('[data-action=confirm-archive]')!);
    expect(onConfirm).toHaveBeenCalledWith(true, true);
    expect(q('[role=dialog]')).toBeNull();
    rerender({ show: true });
    expect((q('[data-option=mark-tasks]') as HTMLInputElement).checked).toBe(false);
    expect((q('[data-option=skip-specs]') as HTMLInputElement).checked).toBe(false);
  });

  it('confirms without ticking anything', async () => {
    const { q, onConfirm } = mount({ preview: preview({ incomplete_tasks: 3 }) });
    expect(q('[data-unapplied]')).toBeNull();
    await fireEvent.click(q('[data-action=confirm-archive]')!);
    expect(onConfirm).toHaveBeenCalledWith(false, false);
  });

  it.each([
    ['the cancel button', (q: (s: string) => HTMLElement | null) => fireEvent.click(q('[data-action=cancel]')!)],
    ['the close button', (q: (s: string) => HTMLElement | null) => fireEvent.click(q('[data-action=close]')!)],
    ['the dark layer', (q: (s: string) => HTMLElement | null) => fireEvent.click(q('[role=dialog]')!)],
    ['Escape', (q: (s: string) => HTMLElement | null) => fireEvent.keyDown(q('[role=dialog]')!, { key: 'Escape' })]
  ])('%s cancels', async (_, act) => {
    const { q, onConfirm, onCancel } = mount({ preview: preview() });
    await act(q);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onConfirm).not.toHaveBeenCalled();
    expect(q('[role=dialog]')).toBeNull();
  });

  it('a click inside the panel or Enter does not close it', async () => {
    const { q, onCancel, onConfirm } = mount({ preview: preview() });
    await fireEvent.click(q('.archive-panel')!);
    await fireEvent.keyDown(q('[role=dialog]')!, { key: 'Enter' });
    expect(q('[role=dialog]')).not.toBeNull();
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  describe('text the archive would not apply', () => {
    const orphan = {
      capability: 'notes',
      requirement: null,
      scenario: null,
      reason: 'notes: text before the first header'
    };
    const items = (q: (s: string) => HTMLElement | null) =>
      [...q('[data-unapplied]')!.querySelectorAll('[data-unapplied-item]')].map((li) =>
        li.textContent!.replace(/\s+/g, ' ').trim()
      );

    it('is listed, and Confirm waits for the tick, which each opening clears', async () => {
      const { q, onConfirm, rerender } = mount({ preview: preview({ unapplied: [droppedScenario, orphan] }) });
      expect(items(q)).toEqual([
        `auth · Requirement: Login · Scenario: Good password ${droppedScenario.reason}`,
        `notes ${orphan.reason}`
      ]);
      const confirm = () => q('[data-action=confirm-archive]') as HTMLButtonElement;
      expect(confirm().disabled).toBe(true);
      await fireEvent.click(confirm());
      expect(onConfirm).not.toHaveBeenCalled();
      const tick = q('[data-option=accept-unapplied]') as HTMLInputElement;
      expect(tick.closest('label')?.textContent?.trim()).toBe('Archive anyway: the text listed above is not applied');
      await fireEvent.click(tick);
      expect(confirm().disabled).toBe(false);
      await fireEvent.click(confirm());
      expect(onConfirm).toHaveBeenCalledWith(false, false);
      rerender({ show: true });
      expect((q('[data-option=accept-unapplied]') as HTMLInputElement).checked).toBe(false);
      expect(confirm().disabled).toBe(true);
    });

    it('a cancelled tick does not carry into the next opening', async () => {
      const { q, rerender } = mount({ preview: preview({ unapplied: [orphan] }) });
      await fireEvent.click(q('[data-option=accept-unapplied]')!);
      await fireEvent.click(q('[data-action=cancel]')!);
      rerender({ show: true });
      expect((q('[data-action=confirm-archive]') as HTMLButtonElement).disabled).toBe(true);
    });
  });

  describe('a capability card', () => {
    const cards = () =>
      preview({ change_id: 'alpha', spec_updates: [update('auth', true, 1, 1, 0, 1), update('notes', true, 0, 0, 1)] });
    const toggle = (q: (s: string) => HTMLElement | null, cap: string) =>
      q(`[data-spec-update="${cap}"] [data-action=toggle-diff]`) as HTMLButtonElement;
    const diffCalls = () => fake.calls.filter((c) => c.name === 'get_change_diff');

    it('opens to its own requirements, reading the diff once, and closes again', async () => {
      fake.handlers.get_change_diff = () => sampleDiff();
      const { q } = mount({ preview: cards() });
      expect(toggle(q, 'auth').tagName).toBe('BUTTON');
      expect(toggle(q, 'auth').getAttribute('aria-expanded')).toBe('false');
      expect(diffCalls()).toEqual([]);
      await fireEvent.click(toggle(q, 'auth'));
      expect(toggle(q, 'auth').getAttribute('aria-expanded')).toBe('true');
      await vi.waitFor(() => expect(q('[data-spec-update=auth] [data-requirement]')).not.toBeNull());
      const names = (cap: string) =>
        [...q(`[data-spec-update="${cap}"]`)!.querySelectorAll<HTMLElement>('[data-requirement]')].map(
          (r) => `${r.dataset.kind} ${r.dataset.requirement}`
        );
      expect(names('auth')).toEqual(['modified Login', 'renamed Sign out', 'added <img src=x onerror=alert(1)>']);
      expect(q('[data-spec-update=auth] ins')?.textContent).toBe('sign');
      await fireEvent.click(toggle(q, 'notes'));
      await vi.waitFor(() => expect(names('notes')).toEqual(['removed Old']));
      expect(diffCalls().map((c) => c.args)).toEqual([{ projectPath: '/p', changeId: 'alpha' }]);
      await fireEvent.click(toggle(q, 'auth'));
      expect(toggle(q, 'auth').getAttribute('aria-expanded')).toBe('false');
      expect(q('[data-spec-update=auth] [data-card-diff]')).toBeNull();
    });

    it('tells a failed read and tries again on the next opening', async () => {
      fake.handlers.get_change_diff = () => {
        throw 'Permission denied (os error 13)';
      };
      const { q, rerender } = mount({ preview: cards() });
      await fireEvent.click(toggle(q, 'auth'));
      await vi.waitFor(() =>
        expect(q('[data-diff-error]')?.textContent).toBe('Failed to load the diff: Permission denied (os error 13)')
      );
      fake.handlers.get_change_diff = () => sampleDiff();
      await fireEvent.click(q('[data-action=cancel]')!);
      rerender({ show: true });
      expect(toggle(q, 'auth').getAttribute('aria-expanded')).toBe('false');
      await fireEvent.click(toggle(q, 'auth'));
      await vi.waitFor(() => expect(q('[data-spec-update=auth] [data-requirement]')).not.toBeNull());
      expect(diffCalls()).toHaveLength(2);
    });
  });
});
