// The one HTML escaper: every text that is inserted as markup (toasts, search hit lines, code
// in rendered Markdown) passes through it.

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}
