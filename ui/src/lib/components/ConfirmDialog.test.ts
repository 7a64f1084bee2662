import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import ConfirmDialog from './ConfirmDialog.svelte';

let app: AppState;
useFakeBridge((_, a) => (app = a));

describe('ConfirmDialog', () => {
  it('confirms with Enter, cancels with Escape or a click outside, and falls back to the standard labels', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { container, rerender } = render(ConfirmDialog, {
      props: { show: true, title: 'T', message: 'line 1\nline 2', onConfirm, onCancel },
      context: appContext(app)
    });
    expect(screen.getByText('Confirm')).toBeTruthy();
    expect(screen.getByText('Cancel')).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(container.querySelector('[role=dialog]')).toBeNull();
    // Keys are heard only while shown.
    await fireEvent.keyDown(window, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledOnce();

    await rerender({ show: true, variant: 'danger', confirmText: 'Delete' });
    expect(screen.getByText('Delete').className).toContain('btn-danger');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    await rerender({ show: true });
    await fireEvent.click(container.querySelector('[role=dialog]')!);
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(onConfirm).toHaveBeenCalledOnce();
  });
});
