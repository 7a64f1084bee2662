import { describe, expect, it } from 'vitest';
import { formatRelativeTime } from './time';
import { translator } from './i18n';

describe('formatRelativeTime', () => {
  const now = Date.UTC(2025, 0, 10, 12, 0, 0);
  const ago = (sec: number) => Math.floor(now / 1000) - sec;
  const en = translator('en');
  const zh = translator('zh-TW');
  it.each([
    [null, 'Unknown', '未知'],
    [0, 'Unknown', '未知'],
    [ago(30), 'Just now', '剛剛'],
    [ago(-3600), 'Just now', '剛剛'],
    [ago(60), '1 min ago', '1 分鐘前'],
    [ago(59 * 60 + 59), '59 mins ago', '59 分鐘前'],
    [ago(90 * 60), '1 hour ago', '1 小時前'],
    [ago(5 * 3600), '5 hours ago', '5 小時前'],
    [ago(36 * 3600), '1 day ago', '1 天前'],
    [ago(10 * 86400), '10 days ago', '10 天前']
  ])('%s', (time, wantEn, wantZh) => {
    expect(formatRelativeTime(time, en, now)).toBe(wantEn);
    expect(formatRelativeTime(time, zh, now)).toBe(wantZh);
  });
});
