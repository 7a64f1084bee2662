// The age of a list item in words: whole days, else hours, else minutes, else "just now".
import type { Translate } from './i18n';

export function formatRelativeTime(time: number | null | undefined, t: Translate, nowMs = Date.now()): string {
  if (!time) return t('time.unknown');
  const elapsedMin = Math.floor((nowMs - time * 1000) / 60000);
  const d = Math.floor(elapsedMin / 1440);
  const h = Math.floor(elapsedMin / 60);
  const m = elapsedMin;
  if (d > 0) return t(d === 1 ? 'time.dayAgo' : 'time.daysAgo', { n: d });
  if (h > 0) return t(h === 1 ? 'time.hourAgo' : 'time.hoursAgo', { n: h });
  if (m > 0) return t(m === 1 ? 'time.minuteAgo' : 'time.minutesAgo', { n: m });
  return t('time.justNow');
}
