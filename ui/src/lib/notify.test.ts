import { describe, expect, it, vi } from 'vitest';

describe('notifications', () => {
  it.each(['success', 'warning', 'error'] as const)(
    'of kind %s escape their text before the toast library inserts it as HTML',
    async (kind) => {
      const { toast: lib } = await import('@zerodevx/svelte-toast');
      const push = vi.spyOn(lib, 'push');
      const { toast } = await import('./notify');
      toast[kind]('<img src=x onerror=alert(1)> & "q"');
      expect(push).toHaveBeenCalledWith('&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;', {
        classes: ['toast', kind]
      });
      push.mockRestore();
    }
  );
});
