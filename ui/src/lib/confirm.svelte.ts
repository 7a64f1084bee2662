// The state of a page's one confirmation dialog: the question on show and what runs on confirm.
import type { Ask } from './changes';

export type Question = Omit<Ask, 'action'>;

export class Confirmation {
  show = $state(false);
  question = $state.raw<Question>({ title: '', message: '', variant: 'default' });
  #action: () => void = () => {};

  ask = ({ action, ...question }: Ask): void => {
    this.question = question;
    this.#action = action;
    this.show = true;
  };

  confirm = (): void => this.#action();
}
