// Drag reordering in selection mode. The row gestures decide when a drag is armed, started,
// finished or cancelled; this module moves the floating copy and the gap, scrolls the list at
// its edges and hands the new order to the note store (whose announcement redraws the list).
import { reorderNotes } from '../store/operations.js';
import { els } from '../ui/elements.js';
import { holdDrawnRows, undrawnIds } from './list-window.js';

/** How close to the list's top or bottom edge the pointer must be to scroll it. */
export const AUTO_SCROLL_EDGE = 36;
/** How far the list scrolls per drawn frame near an edge. */
export const AUTO_SCROLL_STEP = 10;

/**
 * One drag at a time, shared by all rows.
 * @typedef {object} DragState
 * @property {boolean} active          a drag is under way
 * @property {string | null} pendingId the note for which a drag is armed
 * @property {HTMLElement | null} row  the armed or dragged row
 * @property {HTMLElement | null} clone the floating copy
 * @property {HTMLElement | null} placeholder the gap marking the drop position
 * @property {number} offsetX          where inside the row the pointer took hold of it
 * @property {number} offsetY
 * @property {number} frame            pending animation-frame request, 0 when none
 * @property {PointerEvent | null} lastMove the newest move, drawn by the next frame
 */

/** @returns {DragState} */
function idleState() {
  return {
    active: false,
    pendingId: null,
    row: null,
    clone: null,
    placeholder: null,
    offsetX: 0,
    offsetY: 0,
    frame: 0,
    lastMove: null,
  };
}

/** @type {DragState} */
export let dragState = idleState();

/**
 * Arms a drag for a note: the row and the page are marked at once, so that the engine cannot
 * start scrolling before the pointer moves.
 * @param {string} id
 * @param {HTMLElement} row
 */
export function armDrag(id, row) {
  dragState.pendingId = id;
  dragState.row = row;
  holdDrawnRows(true);
  row.classList.add('drag-ready');
  document.body.classList.add('is-dragging');
}

/** Disarms a drag that never started; the note stays selected. */
export function disarmDrag() {
  if (dragState.active) return;
  dragState.row?.classList.remove('drag-ready');
  dragState.pendingId = null;
  dragState.row = null;
  document.body.classList.remove('is-dragging');
  holdDrawnRows(false);
}

/**
 * Picks up the armed row: hides it in place, opens a gap where it was and floats a copy of it
 * under the pointer.
 * @param {PointerEvent} e
 */
export function beginDrag(e) {
  const row = dragState.row;
  if (!row) return;
  dragState.active = true;
  const box = row.getBoundingClientRect();
  dragState.offsetX = e.clientX - box.left;
  dragState.offsetY = e.clientY - box.top;

  const placeholder = document.createElement('div');
  placeholder.className = 'drag-placeholder';
  placeholder.style.height = `${box.height}px`;
  row.before(placeholder);
  dragState.placeholder = placeholder;

  const clone = /** @type {HTMLElement} */ (row.cloneNode(true));
  clone.className = row.classList.contains('selected')
    ? 'file-item drag-floating selected'
    : 'file-item drag-floating';
  clone.removeAttribute('data-id');
  clone.style.width = `${box.width}px`;
  clone.style.left = `${box.left}px`;
  clone.style.top = `${box.top}px`;
  document.body.appendChild(clone);
  dragState.clone = clone;

  row.classList.remove('drag-ready');
  row.classList.add('drag-source-hidden');
  document.body.classList.add('is-dragging');
  updateDrag(e);
}

/**
 * Keeps the newest move; the drawing happens at most once per display frame.
 * @param {PointerEvent} e
 */
export function updateDrag(e) {
  dragState.lastMove = e;
  if (dragState.frame) return;
  dragState.frame = requestAnimationFrame(drawFrame);
}

/** Places the copy, moves the gap to the drop position and scrolls near the list's edges. */
function drawFrame() {
  dragState.frame = 0;
  const e = dragState.lastMove;
  const { clone, placeholder, row } = dragState;
  if (!dragState.active || !e || !clone || !placeholder) return;
  clone.style.left = `${e.clientX - dragState.offsetX}px`;
  clone.style.top = `${e.clientY - dragState.offsetY}px`;

  const list = els.fileList;
  /** @type {Element | null} */
  let reference = null;
  /** @type {Element | null} */
  let last = null;
  for (const item of Array.from(list.querySelectorAll('.file-item'))) {
    if (item === row) continue;
    const box = item.getBoundingClientRect();
    if (e.clientY < box.top + box.height / 2) {
      reference = item;
      break;
    }
    last = item;
  }
  if (reference) {
    if (placeholder.nextElementSibling !== reference) reference.before(placeholder);
  } else {
    // Below every drawn row: the gap goes after the last one (a long list ends in a spacer for
    // the rows not drawn, which the gap must stay above).
    const after = last ?? row;
    if (after && after.nextElementSibling !== placeholder) after.after(placeholder);
  }

  const edges = list.getBoundingClientRect();
  if (e.clientY - edges.top < AUTO_SCROLL_EDGE) list.scrollTop -= AUTO_SCROLL_STEP;
  else if (edges.bottom - e.clientY < AUTO_SCROLL_EDGE) list.scrollTop += AUTO_SCROLL_STEP;
}

/**
 * Writes the order the list shows back into the store: the shown notes first, in their new
 * order, then every note the list did not show, in its previous relative order.
 */
export function finishDrag() {
  const list = els.fileList;
  const draggedId = dragState.pendingId;
  const undrawn = undrawnIds();
  /** @type {string[]} */
  const order = [...undrawn.before];
  for (const child of Array.from(list.children)) {
    if (child === dragState.placeholder) {
      if (draggedId) order.push(draggedId);
    } else if (child !== dragState.row && child.classList.contains('file-item')) {
      const id = /** @type {HTMLElement} */ (child).dataset.id;
      if (id) order.push(id);
    }
  }
  order.push(...undrawn.after);
  if (draggedId && !order.includes(draggedId)) order.push(draggedId);
  cleanupDrag();
  reorderNotes(order);
}

/** Removes every trace of a drag and returns to idle; also how a drag is abandoned, unsaved. */
export function cleanupDrag() {
  if (dragState.frame) cancelAnimationFrame(dragState.frame);
  dragState.clone?.remove();
  dragState.placeholder?.remove();
  const row = dragState.row;
  if (row) row.classList.remove('drag-source-hidden', 'drag-ready');
  document.body.classList.remove('is-dragging');
  dragState = idleState();
  holdDrawnRows(false);
}
