// The state of a page's one confirmation dialog: the question on show and what runs on confirm.
import type { Ask } from './changes';

export class Confirmation {
  show = $state(false);
  title = $state('');
  message = $state('');
  variant = $state<Ask['variant']>('default');
  #action: () => void = () => {};

  ask = (a: Ask): void => {
    this.title = a.title;
    this.message = a.message;
    this.variant = a.variant;
    this.#action = a.action;
    this.show = true;
  };

  confirm = (): void => this.#action();
}
