// The transient message at the bottom centre of the window. A new message replaces the one
// showing and restarts its time, except that problems add up: a problem reported while another
// is showing is shown below it, so that one (say, which file was kept aside) is not wiped out by
// the next (a failed write) before it could be read.
import { els } from './elements.js';

/** Default time a message stays, in ms. */
export const TOAST_MS = 2200;

/** The message's place above the window's bottom edge, in px, while nothing is open there. */
const TOAST_BOTTOM = 90;
/** Room left between the message and an open panel below it, in px. */
const TOAST_GAP = 12;

/**
 * How far above the window's bottom edge the message stands: its usual place, or higher, so that
 * it clears an open bottom panel (where it would cover the find panel's fields) and the batch bar.
 */
function clearOfOpenPanels() {
  const open = [els.fontPanel, els.paragraphPanel, els.searchPanel, els.insertMenu].filter((p) =>
    p.classList.contains('visible')
  );
  if (els.batchBar.classList.contains('visible')) open.push(els.batchBar);
  let bottom = TOAST_BOTTOM;
  for (const panel of open) {
    const top = panel.getBoundingClientRect().top;
    bottom = Math.max(bottom, window.innerHeight - top + TOAST_GAP);
  }
  return Math.round(bottom);
}

/** @type {ReturnType<typeof setTimeout> | null} */
let toastTimer = null;
/** When the showing message goes, and whether it is a problem. */
let shownUntil = 0;
let showingProblem = false;

/**
 * Shows a message for `ms` milliseconds (2200 when absent or zero). Line breaks are kept by the
 * style sheet; the message is set as text. A `problem` shown while another problem is showing
 * joins it (unless it says the same), and the two stay as long as the longer needs.
 * @param {string} message
 * @param {number} [ms]
 * @param {{problem?: boolean}} [how]
 */
export function toast(message, ms, how = {}) {
  const el = els.toast;
  let text = String(message);
  let wait = ms || TOAST_MS;
  const now = Date.now();
  const stillShowing = el.classList.contains('show') && now < shownUntil;
  if (how.problem && showingProblem && stillShowing) {
    const shown = el.textContent ?? '';
    text = shown === text || shown.split('\n').includes(text) ? shown : `${shown}\n${text}`;
    wait = Math.max(wait, shownUntil - now);
  }
  el.textContent = text;
  el.style.bottom = `${clearOfOpenPanels()}px`;
  el.classList.add('show');
  showingProblem = !!how.problem;
  shownUntil = now + wait;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    el.classList.remove('show');
  }, wait);
}

/**
 * Hides the message now if it is still `message` (a progress message whose work is done); a
 * message that has replaced it stays.
 * @param {string} message
 */
export function dismissToast(message) {
  const el = els.toast;
  if (el.textContent !== message || !el.classList.contains('show')) return;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  el.classList.remove('show');
}
