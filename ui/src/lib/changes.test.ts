import { describe, expect, it } from 'vitest';
import { validationToast, type ChangeValidateResult } from './changes';
import { translator } from './i18n';

describe('validationToast', () => {
  const passed = (...warnings: string[]): ChangeValidateResult => ({ is_valid: true, errors: [], warnings });
  const one = passed('auth: drops a scenario');
  const two = passed('auth: drops a scenario', 'notes: empty purpose');
  const cases: [string, ChangeValidateResult, string, string][] = [
    ['en', one, 'warning', 'Validation passed with 1 warning\n• auth: drops a scenario'],
    ['zh-TW', one, 'warning', '驗證通過，但有 1 個警告\n• auth: drops a scenario'],
    ['en', two, 'warning', 'Validation passed with 2 warnings\n• auth: drops a scenario\n• notes: empty purpose'],
    ['zh-TW', two, 'warning', '驗證通過，但有 2 個警告\n• auth: drops a scenario\n• notes: empty purpose'],
    ['en', passed(), 'success', 'Validation Passed'],
    ['zh-TW', passed(), 'success', '驗證通過'],
    ['zh-TW', { is_valid: false, errors: ['a'], warnings: ['w'] }, 'error', '驗證失敗\uFF081 錯誤\uFF09']
  ];
  it.each(cases)('in %s: %j', (locale, result, kind, text) => {
    expect(validationToast(result, translator(locale))).toEqual({ kind, text });
  });
});
