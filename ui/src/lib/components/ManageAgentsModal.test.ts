import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import type { AgentInfo } from '$lib/records';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import ManageAgentsModal from './ManageAgentsModal.svelte';

let app: AppState;
useFakeBridge((_, a) => (app = a));

describe('ManageAgentsModal', () => {
  const agent = (id: string, over: Partial<AgentInfo> = {}): AgentInfo => ({
    id,
    name: id.toUpperCase(),
    description: `${id} tool`,
    installed: false,
    recommended: true,
    global: false,
    by_veltrix: false,
    by_openspec: false,
    ...over
  });
  const list = () => [
    agent('claude', { installed: true }),
    agent('codex', { installed: true, global: true }),
    agent('cursor'),
    agent('cline', { recommended: false, installed: true }),
    agent('windsurf', { recommended: false })
  ];
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-agent=${id}]`)!;
  const apply = () => document.querySelector<HTMLButtonElement>('[data-action=apply]')!;

  function open(agents = list()) {
    const onConfirm = vi.fn();
    const view = render(ManageAgentsModal, { props: { show: true, agents, onConfirm }, context: appContext(app) });
    return { onConfirm, ...view };
  }

  it('splits the columns, starts from the installed set and marks each change', async () => {
    open();
    const ids = (col: string) =>
      [...document.querySelectorAll(`[data-column=${col}] [data-agent]`)].map((e) => (e as HTMLElement).dataset.agent);
    expect(ids('recommended')).toEqual(['claude', 'codex', 'cursor']);
    expect(ids('others')).toEqual(['cline', 'windsurf']);
    expect(row('codex').querySelector('[data-global]')?.textContent).toBe('Global');
    expect(apply().textContent?.trim()).toBe('No Changes');
    expect(apply().disabled).toBe(true);
    expect(['claude', 'cursor', 'cline'].map((id) => row(id).dataset.change)).toEqual(['kept', 'off', 'kept']);
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('cline'));
    expect(['cursor', 'cline'].map((id) => row(id).dataset.change)).toEqual(['add', 'remove']);
    expect(row('cursor').querySelector('.text-success svg')).not.toBeNull();
    expect(row('cline').querySelector('.text-danger svg')).not.toBeNull();
    expect(apply().textContent?.trim()).toBe('Apply Changes (+1 / -1)');
    await fireEvent.click(row('cursor'));
    expect(apply().textContent?.trim()).toBe('Apply Changes (-1)');
  });

  it('labels each installed agent with who installed it', () => {
    open([
      agent('claude', { installed: true, by_veltrix: true, by_openspec: true }),
      agent('cursor', { installed: true, by_openspec: true }),
      agent('cline', { recommended: false, installed: true, by_veltrix: true }),
      agent('windsurf', { recommended: false })
    ]);
    const by = (id: string) => [...row(id).querySelectorAll('[data-installed-by]')].map((e) => e.textContent);
    expect(by('claude')).toEqual(['installed by Veltrix', 'installed by OpenSpec']);
    expect(by('cursor')).toEqual(['installed by OpenSpec']);
    expect(by('cline')).toEqual(['installed by Veltrix']);
    expect(by('windsurf')).toEqual([]);
  });

  it('keeps the installed global agent locked in', async () => {
    const { onConfirm } = open();
    const box = row('codex').querySelector<HTMLInputElement>('input')!;
    // Still a Tab stop, which says it cannot change.
    expect(box.disabled).toBe(false);
    expect(box.getAttribute('aria-disabled')).toBe('true');
    expect(row('codex').classList.contains('locked')).toBe(true);
    await fireEvent.click(row('codex'));
    expect(box.checked).toBe(true);
    expect(apply().disabled).toBe(true);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('hands over additions in ticking order and removals in list order, then closes', async () => {
    const { onConfirm } = open();
    await fireEvent.click(row('windsurf'));
    await fireEvent.click(row('cursor'));
    await fireEvent.click(row('cline'));
    await fireEvent.click(row('claude'));
    await fireEvent.click(apply());
    expect(onConfirm).toHaveBeenCalledWith(['windsurf', 'cursor'], ['claude', 'cline']);
    expect(document.querySelector('[data-dialog=agents]')).toBeNull();
  });

  it.each(['cancel', 'close', 'backdrop', 'escape'])('%s closes without applying', async (how) => {
    const { onConfirm } = open();
    await fireEvent.click(row('cursor'));
    const dialog = document.querySelector<HTMLElement>('[data-dialog=agents]')!;
    if (how === 'backdrop') await fireEvent.click(dialog);
    else if (how === 'escape') await fireEvent.keyDown(dialog, { key: 'Escape' });
    else await fireEvent.click(document.querySelector(`[data-action=${how}]`)!);
    expect(document.querySelector('[data-dialog=agents]')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('resets the selection when a new agent list arrives', async () => {
    const { rerender } = open();
    await fireEvent.click(row('cursor'));
    expect(apply().disabled).toBe(false);
    await rerender({ agents: list().map((a) => (a.id === 'cursor' ? { ...a, installed: true } : a)) });
    expect(row('cursor').dataset.change).toBe('kept');
    expect(apply().textContent?.trim()).toBe('No Changes');
    expect(screen.getByText('Select which AI coding agents to enable for this project.')).toBeTruthy();
  });
});
