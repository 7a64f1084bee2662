import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import InitModal from './InitModal.svelte';

let app: AppState;
useFakeBridge((_, a) => (app = a));

describe('InitModal', () => {
  it('starts with Claude Code, keeps the selection order, and needs one agent', async () => {
    const onConfirm = vi.fn();
    const { container, rerender } = render(InitModal, { props: { show: true, onConfirm }, context: appContext(app) });
    const row = (id: string) => container.querySelector(`[data-agent="${id}"]`)!;
    const confirm = () => screen.getByText('Initialize') as HTMLButtonElement;
    expect(container.querySelectorAll('[data-agent]')).toHaveLength(21);
    // Each row is the label of its own checkbox, which the agent's name names.
    const box = (id: string) => row(id).querySelector('input')!;
    expect(box('claude').checked).toBe(true);
    expect(box('claude').labels?.[0]).toBe(row('claude'));
    expect(row('claude').textContent).toContain('Claude Code');
    await fireEvent.click(row('claude'));
    expect(box('claude').checked).toBe(false);
    expect(confirm().disabled).toBe(true);
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('claude'));
    // Closing keeps the choice for the next opening.
    await fireEvent.click(screen.getByText('Cancel'));
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
    await rerender({ show: true });
    // The dialog takes the focus, so Escape closes it straight away.
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('data-dialog')).toBe('init'));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
    await rerender({ show: false });
    await rerender({ show: true });
    await fireEvent.click(confirm());
    expect(onConfirm).toHaveBeenCalledWith(['cursor', 'claude']);
    expect(container.querySelector('[data-dialog=init]')).toBeNull();
  });
});
