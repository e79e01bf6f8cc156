// Enter inside a list item of the body: a new, empty item follows the current one, whatever the
// engine's own Enter would make of the item's content.
import { els } from '../ui/elements.js';
import { isReadOnly, saveBodyNow, updateWordCount } from './editing.js';
import { saveSelection } from './saved-selection.js';
import { ZWSP } from './body.js';
import { beginBodyChange, endBodyChange } from './undo.js';

/**
 * The nearest list item around the start of the selection, inside the body.
 * @param {Range} range
 */
function enclosingListItem(range) {
  const body = els.body;
  /** @type {Node | null} */
  let node = range.startContainer;
  if (node.nodeType === Node.TEXT_NODE) node = node.parentNode;
  while (node && node !== body && body.contains(node)) {
    if (node instanceof HTMLLIElement) return node;
    node = node.parentNode;
  }
  return null;
}

/** @param {KeyboardEvent} e */
function onBodyKeyDown(e) {
  // While an input method composes, Enter confirms the composition and is not ours to handle.
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || isReadOnly()) return;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const item = enclosingListItem(sel.getRangeAt(0));
  if (!item) return;
  e.preventDefault();
  beginBodyChange();
  const next = document.createElement('li');
  next.append(ZWSP);
  item.after(next);
  const caret = document.createRange();
  caret.setStart(/** @type {Text} */ (next.firstChild), 0);
  caret.collapse(true);
  sel.removeAllRanges();
  sel.addRange(caret);
  saveSelection();
  endBodyChange();
  updateWordCount();
  saveBodyNow();
}

/** Wires the body's Enter key. */
export function initListEnter() {
  els.body.addEventListener('keydown', onBodyKeyDown);
}
