import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { Locale } from './locale.svelte';

afterEach(() => {
  localStorage.clear();
});

describe('locale', () => {
  it('switches every text and stores the bare code', () => {
    const locale = new Locale();
    const { t } = locale;
    locale.set('zh-TW');
    expect(localStorage.getItem('veltrix_locale')).toBe('zh-TW');
    expect(t('app.noProject')).toBe('尚未選擇專案');
    expect(t('archived.archivedAt', { date: 'x' })).toBe('封存於 x');
    expect(locale.label).toBe('中');
    locale.set('en');
    expect(localStorage.getItem('veltrix_locale')).toBe('en');
    expect(t('app.noProject')).toBe('No project selected');
    expect(locale.label).toBe('EN');
    // A code without a dictionary speaks English and shows itself on the button.
    locale.set('fr');
    expect(t('app.noProject')).toBe('No project selected');
    expect(locale.label).toBe('fr');
  });

  it.each([
    ['zh-TW', 'zh-TW', '中'],
    ['fr', 'en', 'EN'],
    [null, 'en', 'EN']
  ])('starts from the stored value %s, leaving storage alone', (stored, want, label) => {
    if (stored !== null) localStorage.setItem('veltrix_locale', stored);
    const locale = new Locale();
    expect(locale.code).toBe(want);
    expect(locale.label).toBe(label);
    expect(localStorage.getItem('veltrix_locale')).toBe(stored);
  });

  it('runs a derivation that reads a text again when the language changes', () => {
    const locale = new Locale();
    const seen: string[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(locale.t('nav.changes'));
      });
    });
    flushSync();
    locale.set('zh-TW');
    flushSync();
    locale.set('zh-TW');
    flushSync();
    stop();
    expect(seen).toEqual(['In Progress', '進行中']);
  });
});
