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
/** The message's text, without the label of its button. */
function messageText() {
  let text = '';
  for (const n of Array.from(els.toast.childNodes)) {
    if (n.nodeType === Node.TEXT_NODE) text += /** @type {Text} */ (n).data;
  }
  return text;
}

/**
 * A button that a message offers (a step taken back): its label, what it does, and what follows
 * when the message goes without it having been pressed (it timed out or another replaced it).
 * @typedef {{label: string, run: () => void, ended?: () => void}} ToastAction
 */

/** @type {ToastAction | null} */
let shownAction = null;

/** The showing message's button goes with the message. */
function endAction() {
  const action = shownAction;
  shownAction = null;
  action?.ended?.();
}

function hide() {
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  els.toast.classList.remove('show');
  endAction();
}

/**
 * Shows a message for `ms` milliseconds (2200 when absent or zero). Line breaks are kept by the
 * style sheet; the message is set as text. A `problem` shown while another problem is showing
 * joins it (unless it says the same), and the two stay as long as the longer needs. An `action`
 * puts a button after the text; pressing it runs the action and hides the message.
 * @param {string} message
 * @param {number} [ms]
 * @param {{problem?: boolean, action?: ToastAction}} [how]
 */
export function toast(message, ms, how = {}) {
  const el = els.toast;
  let text = String(message);
  let wait = ms || TOAST_MS;
  const now = Date.now();
  const stillShowing = el.classList.contains('show') && now < shownUntil;
  if (how.problem && showingProblem && stillShowing) {
    const shown = messageText();
    text = shown === text || shown.split('\n').includes(text) ? shown : `${shown}\n${text}`;
    wait = Math.max(wait, shownUntil - now);
  }
  endAction();
  el.textContent = text;
  const action = how.action;
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-action';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      if (shownAction !== action) return;
      shownAction = null;
      hide();
      action.run();
    });
    el.append(button);
    shownAction = action;
  }
  el.style.bottom = `${clearOfOpenPanels()}px`;
  el.classList.add('show');
  showingProblem = !!how.problem;
  shownUntil = now + wait;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(hide, wait);
}

/**
 * Runs the showing message's action as its button would, if it offers `action`; true when it
 * did (a key that takes the same step back).
 * @param {ToastAction} action
 */
export function runToastAction(action) {
  if (shownAction !== action || !els.toast.classList.contains('show')) return false;
  shownAction = null;
  hide();
  action.run();
  return true;
}

/**
 * Hides the message now if it is still `message` (a progress message whose work is done); a
 * message that has replaced it stays.
 * @param {string} message
 */
export function dismissToast(message) {
  const el = els.toast;
  if (messageText() !== message || !el.classList.contains('show')) return;
  hide();
}
