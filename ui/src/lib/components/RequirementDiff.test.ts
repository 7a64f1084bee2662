import { describe, expect, it } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import RequirementDiff from './RequirementDiff.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { useFakeBridge } from '$lib/testing/component-setup';
import type { RequirementDiff as Req } from '$lib/records';

let app: AppState;
useFakeBridge((_, a) => (app = a));

const body = ['### Requirement: Login', 'one', 'two', 'three', 'four', 'five', 'The system SHALL log in users.'];
const req = (over: Partial<Req> = {}): Req => ({
  kind: 'modified',
  name: 'Login',
  from: null,
  before: body.join('\n'),
  after: [...body.slice(0, -1), 'The system SHALL sign in users.'].join('\n'),
  ...over
});

function mount(r: Req) {
  const { container } = render(RequirementDiff, { props: { req: r }, context: appContext(app) });
  const lines = () => [...container.querySelectorAll<HTMLElement>('[data-line]')].map((l) => l.textContent!.trim());
  return { container, lines };
}

describe('RequirementDiff', () => {
  it('folds a long unchanged stretch behind a button that opens and closes it', async () => {
    const { container, lines } = mount(req());
    expect(lines()).toEqual(['five', '~The system SHALL logsign in users.']);
    expect(container.querySelector('del')?.textContent).toBe('log');
    expect(container.querySelector('ins')?.textContent).toBe('sign');
    const fold = container.querySelector<HTMLButtonElement>('[data-fold]')!;
    expect(fold.tagName).toBe('BUTTON');
    expect(fold.textContent?.trim()).toBe('5 unchanged lines');
    expect(fold.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(fold);
    expect(fold.getAttribute('aria-expanded')).toBe('true');
    expect(lines()).toHaveLength(7);
    await fireEvent.click(fold);
    expect(lines()).toHaveLength(2);
  });

  it.each([
    ['added', { kind: 'added', before: 'stale text', after: 'New text' }, 'added', 'New text'],
    ['removed', { kind: 'removed', before: 'Old text', after: 'ignored' }, 'removed', 'Old text']
  ] as const)('an %s requirement shows only its one side, whole', (_, over, kind, shown) => {
    const { container, lines } = mount(req(over));
    expect(lines()).toEqual([`${kind === 'added' ? '+' : '-'}${shown}`]);
    expect(container.querySelector(`[data-line=${kind}]`)).not.toBeNull();
  });
});
