import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './bridge';

afterEach(() => {
  delete window.__VELTRIX__;
});

describe('bridge', () => {
  it('passes name and arguments through and resolves with the answer', async () => {
    const native = { invoke: vi.fn().mockResolvedValue('pong'), listen: vi.fn() };
    window.__VELTRIX__ = native;
    await expect(invoke('ping')).resolves.toBe('pong');
    await invoke('list_specs', { projectPath: '/p' });
    expect(native.invoke).toHaveBeenNthCalledWith(1, 'ping', {});
    expect(native.invoke).toHaveBeenNthCalledWith(2, 'list_specs', { projectPath: '/p' });
  });

  it('takes only commands of the command map, with their argument keys', async () => {
    const native = { invoke: vi.fn().mockResolvedValue(null), listen: vi.fn() };
    window.__VELTRIX__ = native;
    // @ts-expect-error -- no such command
    await invoke('list_spec', { projectPath: '/p' });
    // @ts-expect-error -- the key is projectPath
    await invoke('list_specs', { path: '/p' });
    // @ts-expect-error -- a command with arguments needs them
    await invoke('read_file');
    expect(native.invoke).toHaveBeenCalledTimes(3);
  });

  it('rejects with the error text unchanged', async () => {
    window.__VELTRIX__ = { invoke: vi.fn().mockRejectedValue("Change 'x' does not exist"), listen: vi.fn() };
    await expect(invoke('delete_change', { projectPath: '/p', changeId: 'x' })).rejects.toBe(
      "Change 'x' does not exist"
    );
  });

  it('rejects rather than throwing when the page runs outside the app', async () => {
    await expect(invoke('ping')).rejects.toBe('Veltrix native bridge is not available');
    await expect(listen('open-project', () => {})).rejects.toBe('Veltrix native bridge is not available');
  });

  it('hands events to the listener and gives back its unlisten function', async () => {
    const unlisten = vi.fn();
    let registered: ((p: unknown) => void) | undefined;
    window.__VELTRIX__ = {
      invoke: vi.fn(),
      listen: vi.fn(async (_e: string, cb: (p: unknown) => void) => {
        registered = cb;
        return unlisten;
      })
    };
    const seen: unknown[] = [];
    const stop = await listen('open-project', (p) => seen.push(p));
    registered?.('/tmp/project');
    expect(seen).toEqual(['/tmp/project']);
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
