import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { SvelteToast, toast as lib } from '@zerodevx/svelte-toast';
import { announcer } from './live.svelte';
import { quietToasts, toast } from './notify';

describe('notifications', () => {
  it.each(['success', 'warning', 'error'] as const)(
    'of kind %s escape their text before the toast library inserts it as HTML',
    async (kind) => {
      const push = vi.spyOn(lib, 'push');
      toast[kind]('<img src=x onerror=alert(1)> & "q"');
      expect(push).toHaveBeenCalledWith('&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;', {
        classes: ['toast', kind]
      });
      push.mockRestore();
    }
  );

  it('are announced from the live regions, errors at once, the same text again as a new node', () => {
    toast.success('Spec saved');
    expect(announcer.polite.map((a) => a.text)).toEqual(['Spec saved']);
    const first = announcer.polite[0].id;
    toast.success('Spec saved');
    expect(announcer.polite).toHaveLength(1);
    expect(announcer.polite[0].id).not.toBe(first);
    toast.error('Failed to save spec');
    toast.warning('Validation passed with 1 warning');
    expect(announcer.assertive.map((a) => a.text)).toEqual(['Failed to save spec']);
    expect(announcer.polite.map((a) => a.text)).toEqual(['Validation passed with 1 warning']);
  });

  it('leave the toast out of what is announced and name its close button, in the language of the moment', async () => {
    // The test window draws no animation; the toast's entrance ends at once.
    const animate = vi.fn(function () {
      const run = { cancel() {}, finish() {}, onfinish: null as null | (() => void), currentTime: 0 };
      queueMicrotask(() => run.onfinish?.());
      return run;
    });
    const proto = Element.prototype as unknown as Record<string, unknown>;
    Object.assign(proto, { animate, getAnimations: () => [] });
    onTestFinished(() => {
      delete proto.animate;
      delete proto.getAnimations;
    });
    const { container } = render(SvelteToast, { props: { options: { dismissable: true } } });
    const action = quietToasts(container, 'Dismiss notification');
    toast.error('Failed to save spec');
    await tick();
    await new Promise((r) => setTimeout(r, 0));
    const item = container.querySelector('._toastItem')!;
    expect(item.textContent).toContain('Failed to save spec');
    expect(item.getAttribute('role')).toBeNull();
    expect(container.querySelector('[role=status]')).toBeNull();
    expect(item.querySelector('._toastBtn')?.getAttribute('aria-label')).toBe('Dismiss notification');
    expect(item.querySelector('._toastBar')?.getAttribute('aria-hidden')).toBe('true');
    action.update('關閉通知');
    expect(item.querySelector('._toastBtn')?.getAttribute('aria-label')).toBe('關閉通知');
    action.destroy();
    lib.pop(0);
  });
});
