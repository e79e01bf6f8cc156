// The body's selection memory: a copy of the last selection that lay in the body, so that a
// command started from a panel (which may take the focus) acts where the user left off.
import { els } from '../ui/elements.js';
import { inBody } from './body.js';

/**
 * A copy of the last selection range that lay inside the body. A range whose nodes have left
 * the body (another note was opened) counts as none.
 * @type {Range | null}
 */
export let savedRange = null;

/**
 * Replaces the saved selection; for the commands that place the caret themselves.
 * @param {Range | null} range
 */
export function setSavedRange(range) {
  savedRange = range ? range.cloneRange() : null;
}

/** Keeps a copy of the current selection if it lies in the body. */
export function saveSelection() {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  if (inBody(range.commonAncestorContainer)) savedRange = range.cloneRange();
}

/**
 * Makes the saved range the selection again, or puts a caret at the end of the body when there
 * is no usable saved range. Does not focus the body.
 */
export function restoreSelection() {
  const sel = window.getSelection();
  if (!sel) return;
  /** @type {Range} */
  let range;
  if (savedRange && inBody(savedRange.commonAncestorContainer)) {
    range = savedRange.cloneRange();
  } else {
    range = document.createRange();
    range.selectNodeContents(els.body);
    range.collapse(false);
    savedRange = range.cloneRange();
  }
  sel.removeAllRanges();
  sel.addRange(range);
}

/** Keeps the selection whenever a mouse or key is released in the body. */
export function initSavedSelection() {
  els.body.addEventListener('mouseup', saveSelection);
  els.body.addEventListener('keyup', saveSelection);
}
