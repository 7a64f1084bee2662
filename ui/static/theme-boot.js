// Before the first paint: the stored theme as is, or "light"; the theme store checks it later.
// The stored language too, so the page speaks it from its first frame.
// A file, not an inline script, so the page's content policy can refuse every inline script.
try {
  document.documentElement.setAttribute('data-theme', localStorage.getItem('theme-preference') || 'light');
  if (localStorage.getItem('veltrix_locale') === 'zh-TW') document.documentElement.setAttribute('lang', 'zh-TW');
} catch {
  document.documentElement.setAttribute('data-theme', 'light');
}
