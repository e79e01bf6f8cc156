// Row gestures, selection mode and the batch bar.
//
// The gestures are listened for once, on the list; each row's gesture state lives as long as the
// row. A row can still leave the list in the middle of a gesture, so the one thing that must
// outlive it, the time the last gesture was handled through pointer events, is module-level:
// it stops the engine's follow-up click or context-menu event from acting a second time.
//
// The selection itself lives in the view state; this module changes it only through its
// functions and draws the selection's own marks (the root's `selecting` class, the batch bar).
import {
  selectionMode,
  selectedIds,
  searchKeyword,
  startSelection,
  setSelection,
  toggleSelected,
  pickWithoutRedraw,
  endSelection,
  subscribeView,
} from '../state/view.js';
import { loadFile } from '../editor/editing.js';
import { deselectMedia } from '../editor/media-selection.js';
import { closeMediaMenu, isMediaMenuOpen } from '../editor/media-menu.js';
import { closePanels, isFindPanelOpen, isShown } from '../editor/panels.js';
import { clearSearchMarks } from '../editor/find.js';
import { exportFiles } from '../exchange/export.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { renderFileList, currentVisibleIds } from './list.js';
import {
  armDrag,
  disarmDrag,
  beginDrag,
  updateDrag,
  finishDrag,
  cleanupDrag,
  dragState,
} from './drag.js';
import { batchMoveToTrash, batchRestore, batchPurge } from './trash.js';

/** Press duration that makes a long press. */
export const LONG_PRESS_MS = 450;
/** Movement on either axis beyond which a press is no tap (and, selecting, starts a drag). */
export const MOVE_TOLERANCE = 12;
/** Movement on either axis beyond which the long-press timer is cancelled. */
export const SCROLL_CANCEL = 24;
/** An engine click this soon after a handled pointer gesture is its echo and is ignored. */
export const CLICK_WINDOW_MS = 600;
/** A context-menu event this soon after a handled pointer gesture is ignored. */
export const CONTEXT_MENU_WINDOW_MS = 700;
/** Haptic pulse when a long press fires. */
export const VIBRATE_MS = 28;
/** The state object of the history entry that catches a back navigation. */
export const HISTORY_STATE = Object.freeze({ page: 'pellimo' });

/** When a row gesture was last handled through pointer events (long press fired or release). */
/** @type {number} */
let LAST_POINTER_HANDLED_AT = 0;

/** The trimmed search keyword; drags are only offered while it is empty. */
function searchIsEmpty() {
  return searchKeyword.trim() === '';
}

/** Stamps the time a row gesture was handled. */
function markPointerHandled() {
  LAST_POINTER_HANDLED_AT = Date.now();
}

/**
 * Turns selection mode on with `id` selected, or, when it is on already, toggles `id`.
 * @param {string} [id]
 */
export function enterSelectionMode(id) {
  if (selectionMode) {
    if (id !== undefined) toggleSelected(id);
    return;
  }
  startSelection(id === undefined ? [] : [id]);
}

/**
 * Adds a note to the selection without rebuilding the list (a long press or a drag picking up
 * an unselected row); the row gets its `selected` look directly.
 * @param {string} id
 * @param {HTMLElement} row
 */
export function selectWithoutRender(id, row) {
  if (selectedIds.includes(id)) return;
  row.classList.add('selected');
  pickWithoutRedraw(id);
}

/** All visible notes count as selected: the counts are compared, not the members. */
function allVisibleSelected() {
  return currentVisibleIds.length > 0 && selectedIds.length === currentVisibleIds.length;
}

/** Shows or hides the batch bar and refreshes its count and the select-all label. */
export function renderBatchBar() {
  const bar = els.batchBar;
  // What selection mode dims and takes pointer input from is out of the keyboard's reach too;
  // the toast stays, so that its messages are still announced, and so does the page heading.
  const editorParts = Array.from(els.editorWrapper.children).filter(
    (c) => c !== els.toast && c.tagName !== 'H1'
  );
  for (const el of [...editorParts, els.newFileBtn, els.collapseBtn, els.importFooter]) {
    /** @type {HTMLElement} */ (el).inert = selectionMode;
  }
  if (!selectionMode) {
    // The bar hides around the keyboard focus (its cancel button): the list takes it back.
    if (bar.contains(document.activeElement)) els.fileList.focus({ preventScroll: true });
    bar.classList.remove('visible');
    return;
  }
  bar.classList.add('visible');
  const count = els.batchCount;
  const number = document.createElement('b');
  number.textContent = String(selectedIds.length);
  count.replaceChildren('已选 ', number, ' 项');
  els.selectAllBtn.textContent = allVisibleSelected() ? '取消全选' : '全选';
}

/** The select-all button: clears the selection when all count as selected, else selects the view. */
function onSelectAll() {
  setSelection(allVisibleSelected() ? [] : currentVisibleIds);
}

/** The export button: hands the selection to the exporter. */
function onExport() {
  if (selectedIds.length === 0) {
    toast('请先选择记事');
    return;
  }
  exportFiles(selectedIds.slice());
}

/** @param {string} id */
function tap(id) {
  if (selectionMode) toggleSelected(id);
  else loadFile(id);
}

/**
 * The gesture under way on one row: the pointer it follows, where the press began, whether it
 * moved or became a long press.
 * @typedef {object} RowGesture
 * @property {number | null} activePointerId
 * @property {number} startX
 * @property {number} startY
 * @property {boolean} moved
 * @property {ReturnType<typeof setTimeout> | null} longPressTimer
 * @property {boolean} longPressed
 * @property {number | null} consumedPointerId
 */

/** The gesture state of each row that has been pressed, as long as the row lives. */
/** @type {WeakMap<HTMLElement, RowGesture>} */
const gestures = new WeakMap();

/** @param {HTMLElement} row @returns {RowGesture} */
function gestureOf(row) {
  let g = gestures.get(row);
  if (!g) {
    g = {
      activePointerId: null,
      startX: 0,
      startY: 0,
      moved: false,
      longPressTimer: null,
      longPressed: false,
      consumedPointerId: null,
    };
    gestures.set(row, g);
  }
  return g;
}

/** @param {RowGesture} g */
function cancelTimer(g) {
  if (g.longPressTimer !== null) clearTimeout(g.longPressTimer);
  g.longPressTimer = null;
}

/**
 * The list row an event happened on, with its note id; null for anything else in the list.
 * @param {Event} e
 * @returns {{row: HTMLElement, id: string} | null}
 */
function rowOfEvent(e) {
  const target = e.target;
  if (!(target instanceof Element)) return null;
  const row = /** @type {HTMLElement | null} */ (target.closest('.file-item'));
  const id = row?.dataset.id;
  if (!row || !id || row.parentNode !== els.fileList) return null;
  return { row, id };
}

/** @param {HTMLElement} row @param {string} id */
function onLongPress(row, id) {
  const g = gestureOf(row);
  g.longPressTimer = null;
  // A row taken out of the list meanwhile (scrolled far out of view) no longer has the press.
  if (!row.isConnected) {
    abandonPress(row);
    return;
  }
  g.longPressed = true;
  g.consumedPointerId = g.activePointerId;
  // At once: what follows may redraw the list, and the release must not act a second time.
  markPointerHandled();
  try {
    if (typeof navigator.vibrate === 'function') navigator.vibrate(VIBRATE_MS);
  } catch (_) {
    // no haptics here
  }
  if (selectionMode) {
    selectWithoutRender(id, row);
    if (searchIsEmpty()) armDrag(id, row);
  } else {
    enterSelectionMode(id);
  }
}

/**
 * The row a pointer is pressed on, while it is tracked. A long list keeps only the rows near the
 * view in the document: a row scrolled far enough out of view (the wheel turned while the button
 * is held) is taken out, its pointer capture ends, and the release reaches another element or
 * none. The document then ends the press for it.
 * @type {{row: HTMLElement, pointerId: number} | null}
 */
let pressed = null;

/** Stops tracking; the shared part of a release and a cancel. @param {HTMLElement} row */
function stopTracking(row) {
  gestureOf(row).activePointerId = null;
  row.style.touchAction = '';
  if (pressed?.row === row) pressed = null;
}

/**
 * Ends a row's press as if it had been cancelled: no tap, no long press, no drag, and the row
 * takes the next press.
 * @param {HTMLElement} row
 */
function abandonPress(row) {
  const g = gestureOf(row);
  stopTracking(row);
  cancelTimer(g);
  g.longPressed = false;
  g.consumedPointerId = null;
  if (dragState.active) {
    // An abandoned drag saves nothing; the list is drawn as it was.
    cleanupDrag();
    renderFileList();
  } else {
    document.body.classList.remove('is-dragging');
  }
  disarmDrag();
}

/**
 * A release, cancel or lost capture of the pressed pointer that does not reach its row (it left
 * the document) ends the press there.
 * @param {PointerEvent} e
 */
function onDocumentPointerEnd(e) {
  if (!pressed || e.pointerId !== pressed.pointerId) return;
  const { row } = pressed;
  if (row.isConnected && e.target instanceof Node && row.contains(e.target)) return;
  if (e.type === 'lostpointercapture' && row.isConnected) return;
  abandonPress(row);
}

/** @param {PointerEvent} e */
function onRowPointerDown(e) {
  const hit = rowOfEvent(e);
  if (!hit) return;
  const { row, id } = hit;
  const g = gestureOf(row);
  if (e.button > 0 || g.activePointerId !== null) return;
  g.activePointerId = e.pointerId;
  pressed = { row, pointerId: e.pointerId };
  g.startX = e.clientX;
  g.startY = e.clientY;
  g.moved = false;
  g.longPressed = false;
  g.consumedPointerId = null;
  try {
    row.setPointerCapture(e.pointerId);
  } catch (_) {
    // capture is a convenience; moves inside the row still arrive
  }
  // Set at the press: once the list has taken a touch for a scroll, it is too late.
  if (selectionMode) row.style.touchAction = 'none';
  cancelTimer(g);
  g.longPressTimer = setTimeout(() => onLongPress(row, id), LONG_PRESS_MS);
}

/**
 * The row, note id and gesture state of the pointer a row is tracking, or null when the event's
 * pointer is not the one pressed on that row.
 * @param {PointerEvent} e
 */
function trackedGesture(e) {
  const hit = rowOfEvent(e);
  if (!hit) return null;
  const g = gestureOf(hit.row);
  return e.pointerId === g.activePointerId ? { ...hit, g } : null;
}

/** @param {PointerEvent} e */
function onRowPointerMove(e) {
  const tracked = trackedGesture(e);
  if (!tracked) return;
  const { row, id, g } = tracked;
  const dx = Math.abs(e.clientX - g.startX);
  const dy = Math.abs(e.clientY - g.startY);
  if (dx > MOVE_TOLERANCE || dy > MOVE_TOLERANCE) g.moved = true;
  if (dx > SCROLL_CANCEL || dy > SCROLL_CANCEL) cancelTimer(g);
  if (selectionMode && g.moved && !dragState.active && searchIsEmpty()) {
    if (dragState.pendingId !== id) {
      armDrag(id, row);
      selectWithoutRender(id, row);
    }
    cancelTimer(g);
    beginDrag(e);
  } else if (dragState.active) {
    updateDrag(e);
  }
  if (dragState.active || dragState.pendingId === id) e.preventDefault();
}

/** @param {PointerEvent} e */
function onRowPointerUp(e) {
  const tracked = trackedGesture(e);
  if (!tracked) return;
  const { row, id, g } = tracked;
  stopTracking(row);
  try {
    row.releasePointerCapture(e.pointerId);
  } catch (_) {
    // already released
  }
  const wasLongPress = g.longPressed || g.consumedPointerId === e.pointerId;
  const timerPending = g.longPressTimer !== null;
  cancelTimer(g);
  g.longPressed = false;
  g.consumedPointerId = null;
  markPointerHandled();
  if (dragState.active) {
    finishDrag();
    return;
  }
  disarmDrag();
  if (g.moved || wasLongPress || !timerPending) return;
  tap(id);
}

/** @param {PointerEvent} e */
function onRowCancel(e) {
  const hit = rowOfEvent(e);
  if (!hit) return;
  const { row } = hit;
  const g = gestureOf(row);
  if (g.activePointerId === null) return;
  // A capture lost after a normal release finds nothing tracked; one of another pointer is not ours.
  if (e.type === 'lostpointercapture' && e.pointerId !== g.activePointerId) return;
  abandonPress(row);
}

/**
 * Wires the rows' gestures once, on the list, for every row it will hold: a tap opens (or,
 * selecting, toggles) the note, a long press or a right click enters selection mode, and in
 * selection mode a long press or a move hands the row to drag reordering. The gesture state
 * lives with each row, so a row kept across redraws keeps a gesture under way.
 * @param {HTMLElement} list
 */
export function bindRowGestures(list) {
  list.addEventListener('pointerdown', onRowPointerDown);
  list.addEventListener('pointermove', onRowPointerMove);
  list.addEventListener('pointerup', onRowPointerUp);
  list.addEventListener('pointercancel', onRowCancel);
  list.addEventListener('lostpointercapture', onRowCancel);
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    document.addEventListener(type, (e) => onDocumentPointerEnd(/** @type {PointerEvent} */ (e)), {
      capture: true,
    });
  }

  // A click can come without any pointer events before it: Blink and WebKit dispatch a bare
  // click for HTMLElement.click() and for activation by keyboard or assistive technology. Such a
  // click still opens or toggles the note; the echo of a handled pointer gesture is ignored.
  list.addEventListener('click', (e) => {
    const hit = rowOfEvent(e);
    if (!hit) return;
    if (Date.now() - LAST_POINTER_HANDLED_AT < CLICK_WINDOW_MS || gestureOf(hit.row).longPressed)
      return;
    tap(hit.id);
  });

  list.addEventListener('contextmenu', (e) => {
    const hit = rowOfEvent(e);
    if (!hit) return;
    e.preventDefault();
    if (Date.now() - LAST_POINTER_HANDLED_AT < CONTEXT_MENU_WINDOW_MS) return;
    if (!selectionMode) enterSelectionMode(hit.id);
  });
}

/** Removes the find panel's marks from the live body. */
function clearBodyMarks() {
  clearSearchMarks();
}

/**
 * Escape: the first rule that applies wins. Selection mode, then the find panel, then the
 * insert menu, then the media menu, then the picture selection. Font and paragraph panels and
 * the category menus are deliberately left open.
 */
function onEscape() {
  if (selectionMode) {
    endSelection();
  } else if (isFindPanelOpen()) {
    closePanels();
    clearBodyMarks();
  } else if (isShown(els.insertMenu)) {
    closePanels();
  } else if (isMediaMenuOpen()) {
    closeMediaMenu();
  } else {
    deselectMedia();
  }
}

/** Puts the history entry in place that a back navigation pops first. */
function pushHistoryEntry() {
  try {
    history.pushState({ ...HISTORY_STATE }, '');
  } catch (_) {
    // without history, back navigation is simply not caught
  }
}

/** A back navigation closes selection mode or an open font, paragraph or find panel first. */
function onPopState() {
  if (selectionMode) {
    endSelection();
    pushHistoryEntry();
  } else if (isShown(els.fontPanel) || isShown(els.paragraphPanel) || isFindPanelOpen()) {
    closePanels();
    clearBodyMarks();
    pushHistoryEntry();
  }
}

/** Sets up the batch bar, the document-level handlers and the marks of selection mode. */
export function initSelection() {
  els.selectAllBtn.addEventListener('click', onSelectAll);
  els.batchExportBtn.addEventListener('click', onExport);
  els.batchDeleteBtn.addEventListener('click', batchMoveToTrash);
  els.batchRestoreBtn.addEventListener('click', batchRestore);
  els.batchPurgeBtn.addEventListener('click', batchPurge);
  els.batchCancelBtn.addEventListener('click', endSelection);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') onEscape();
  });
  pushHistoryEntry();
  window.addEventListener('popstate', onPopState);
  subscribeView((change) => {
    if (change === 'selection') {
      els.app.classList.toggle('selecting', selectionMode);
    } else if (change === 'picked') {
      renderBatchBar();
    }
  });
}
