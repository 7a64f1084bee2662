// The language of the page's texts, kept in local storage by its bare code.
import { SUPPORTED_LOCALES, translator, type Translate } from '../i18n';
import { readStored, writeStored } from '../storage';

const STORAGE_KEY = 'veltrix_locale';

function initialLocale(): string {
  const stored = readStored(STORAGE_KEY);
  return stored !== null && (SUPPORTED_LOCALES as readonly string[]).includes(stored) ? stored : 'en';
}

export class Locale {
  /** The language in use, as stored when the state was built; English for anything else. */
  code = $state<string>(initialLocale());
  readonly #translate: Translate = $derived(translator(this.code));

  /** The header button's label for the language. */
  readonly label: string = $derived(this.code === 'en' ? 'EN' : this.code === 'zh-TW' ? '中' : this.code);

  /** The text at the key in the language in use. Called in a template or a derivation, it is
   *  called again when the language changes; elsewhere it gives the text of the moment. */
  t: Translate = (key, params) => this.#translate(key, params);

  set = (code: string): void => {
    writeStored(STORAGE_KEY, code);
    this.code = code;
  };
}
