// Escaping of text for markup and for literal matching in regular expressions.

/**
 * Text made safe for markup: &, <, > and " become entities, in that order. The apostrophe is
 * left alone, so the result belongs in text or in double-quoted attributes only.
 * @param {unknown} s
 * @returns {string}
 */
export function escapeHtml(s) {
  return String(s)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

/**
 * Text with a backslash before every character a regular expression treats specially, so that
 * `new RegExp(escapeRegExp(s))` matches `s` literally.
 * @param {unknown} s
 * @returns {string}
 */
export function escapeRegExp(s) {
  return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
