// The transient message at the bottom centre of the window. A new message replaces the one
// showing and restarts its time.
import { els } from './elements.js';

/** Default time a message stays, in ms. */
export const TOAST_MS = 2200;

/** @type {ReturnType<typeof setTimeout> | null} */
let toastTimer = null;

/**
 * Shows a message for `ms` milliseconds (2200 when absent or zero). Line breaks are kept by the
 * style sheet; the message is set as text.
 * @param {string} message
 * @param {number} [ms]
 */
export function toast(message, ms) {
  const el = els.toast;
  el.textContent = String(message);
  el.classList.add('show');
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    el.classList.remove('show');
  }, ms || TOAST_MS);
}
