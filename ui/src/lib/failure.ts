// How a failed action reaches the user. Native commands reject with their error text itself;
// an answer for a project that is no longer open is dropped without a word, since the user has
// moved on from what it was about.
import type { Translate } from './i18n';

/** Rejection of an answer that belongs to a project that is no longer open; callers drop it. */
export class StaleAnswer extends Error {
  constructor() {
    super('The project changed while this was running');
    this.name = 'StaleAnswer';
  }
}
export const isStaleAnswer = (e: unknown): boolean => e instanceof StaleAnswer;

/** A failure's text for the user: an Error's message, else the value as text. */
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** "<label>: <error text>", with the colon of the language `t` speaks. */
export function failureText(label: string, e: unknown, t: Translate): string {
  return `${label}${t('app.colon')}${errorText(e)}`;
}

/** Tells the user in a dialog that an action failed, unless it belonged to a project that is no
 *  longer open. Returns whether it told. */
export function alertFailure(label: string, e: unknown, t: Translate): boolean {
  if (isStaleAnswer(e)) return false;
  alert(failureText(label, e, t));
  return true;
}
