// Undo and redo of the open note's body. Every change to the body goes through one history
// (./history.js): typing through the body's `beforeinput` events, every command of the page by
// `bodyChange` around its work. The engine's own undo never runs: its history knows nothing of
// the changes the page makes to the body directly, and undoing it on top of those loses text.
// Opening a note starts a fresh history; the read-only body of the trash view has none.
import { els } from '../ui/elements.js';
import { currentFileId, subscribeView } from '../state/view.js';
import { noteById } from '../store/operations.js';
import { cleanContentHTML, isReadOnly, scheduleSaveContent, updateWordCount } from './editing.js';
import { deselectMedia } from './media-selection.js';
import { saveSelection } from './saved-selection.js';
import { createHistory, inputStep, rangeUnits } from './history.js';
import { undoKey } from '../ui/field-undo.js';

/** @typedef {import('./history.js').SelUnits} SelUnits */

const history = createHistory({ root: () => els.body, serialize: cleanContentHTML });

/** Called after every undo and redo, once the body holds the restored markup. */
/** @type {(() => void)[]} */
const restoredListeners = [];

/**
 * Calls `fn` after every undo and redo, once the body holds the restored markup (for state kept
 * about the body's elements, like the find panel's hit list).
 * @param {() => void} fn
 */
export function onBodyRestored(fn) {
  restoredListeners.push(fn);
}

/** The note the history belongs to; another open note means a fresh history. */
/** @type {string | null} */
let historyNote = null;

/** True when the body may change and belongs to an open note. */
function editable() {
  return !isReadOnly() && noteById(currentFileId) !== undefined;
}

/** Starts a fresh history when the open note is not the one the history was made for. */
function ensureNote() {
  if (historyNote === currentFileId) return;
  history.reset();
  historyNote = currentFileId;
}

/**
 * The place right after `node` in the body, as units; for a change to a picture, where the
 * caret goes when the change is undone or redone.
 * @param {Node} node
 * @returns {SelUnits | null}
 */
export function unitsAfter(node) {
  if (!node.parentNode) return null;
  const range = document.createRange();
  range.setStartAfter(node);
  range.collapse(true);
  return rangeUnits(els.body, range);
}

/**
 * A range of the body as units, for the place a change happens.
 * @param {AbstractRange} range
 */
export function unitsOfRange(range) {
  return rangeUnits(els.body, range);
}

/** More than 0 while `bodyChange` runs its work: the changes made inside are its one step. */
let wholeChange = 0;

/**
 * Takes the body as it is now as the state before a change; `endBodyChange` closes the step.
 * Does nothing while the body is read-only or no note is open.
 * @param {SelUnits | null} [sel]  where the change happens, when not the current selection
 * @param {string} [mergeKey]  changes of this key in quick succession make one step
 */
export function beginBodyChange(sel, mergeKey) {
  if (wholeChange > 0 || !editable()) return;
  ensureNote();
  history.checkpoint(sel, mergeKey);
}

/**
 * Ends the change begun by `beginBodyChange`; a change that left the body as it was leaves no
 * step.
 * @param {SelUnits | null} [sel]  where the change ended, when not the current selection
 */
export function endBodyChange(sel) {
  if (wholeChange > 0 || !editable()) return;
  history.commit(sel);
}

/**
 * Runs `work`, which changes the body in one step, between `beginBodyChange` and
 * `endBodyChange`; returns what `work` returns. Changes that `work` begins and ends itself
 * (a drop deletes what was dragged, then inserts it elsewhere) are part of that one step.
 * @template T
 * @param {() => T} work
 * @returns {T}
 */
export function bodyChange(work) {
  beginBodyChange();
  wholeChange++;
  try {
    return work();
  } finally {
    wholeChange--;
    endBodyChange();
  }
}

/**
 * Shows a state that the history put back: no search marks or picture frame stay, the caret is
 * where the change was, the word count follows and the body is saved like any edit.
 */
function afterRestore() {
  for (const fn of restoredListeners) fn();
  deselectMedia();
  els.body.focus({ preventScroll: true });
  saveSelection();
  const sel = window.getSelection();
  const node = sel && sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
  const target = node instanceof Element ? node : node?.parentElement;
  target?.scrollIntoView?.({ block: 'nearest' });
  updateWordCount();
  scheduleSaveContent();
}

/** Undoes the last change of the open note's body; true when there was one. */
export function undo() {
  if (!editable()) return false;
  ensureNote();
  if (!history.undo()) return false;
  afterRestore();
  return true;
}

/** Redoes the last undone change; true when there was one. */
export function redo() {
  if (!editable()) return false;
  ensureNote();
  if (!history.redo()) return false;
  afterRestore();
  return true;
}

/** @param {InputEvent} e */
function onBeforeInput(e) {
  const step = inputStep(e.inputType, e.isComposing);
  if (step === 'undo' || step === 'redo') {
    // The engine's own undo (a menu, a key it binds itself) runs the page's instead.
    e.preventDefault();
    if (step === 'undo') undo();
    else redo();
    return;
  }
  if (!editable()) return;
  ensureNote();
  history.beforeTyping(step.kind, step.opts);
}

function onInput() {
  if (!editable()) return;
  history.afterTyping();
}

/**
 * The keys in the body, and wherever the focus is on no text field of its own (a button the
 * user pressed for a command): the body's history. Text fields keep their own undo.
 * @param {KeyboardEvent} e
 */
function onKeyDown(e) {
  const action = undoKey(e);
  if (!action || e.isComposing) return;
  const target = /** @type {Element | null} */ (e.target instanceof Element ? e.target : null);
  const inBody = !!target && els.body.contains(target);
  if (!inBody && target && target.closest('input, textarea, select, [contenteditable="true"]'))
    return;
  if (!inBody && !noteById(currentFileId)) return;
  e.preventDefault();
  if (action === 'undo') undo();
  else redo();
}

/** Wires the body's typing and the undo keys into the history. */
export function initUndo() {
  els.body.addEventListener('beforeinput', onBeforeInput);
  els.body.addEventListener('input', onInput);
  document.addEventListener('keydown', onKeyDown);
  // A note opened (or closed, or the open one opened again from the store) starts a fresh
  // history.
  subscribeView((change) => {
    if (change !== 'open') return;
    history.reset();
    historyNote = currentFileId;
  });
}
