// Before the first paint: the stored theme as is, or "light"; the theme store checks it later.
// A file, not an inline script, so the page's content policy can refuse every inline script.
try {
  document.documentElement.setAttribute('data-theme', localStorage.getItem('theme-preference') || 'light');
} catch {
  document.documentElement.setAttribute('data-theme', 'light');
}
