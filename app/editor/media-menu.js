// The media menu: a long press or a right click on a picture or a table in the body opens a small
// menu at the pointer whose one command, "删除", removes the block from the note.
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { isReadOnly, saveBodyNow, updateWordCount } from './editing.js';
import { alsoCloseWithPanels, closePanels } from './panels.js';
import { deselectMedia, mediaBlockFromEvent } from './media-selection.js';
import { ZWSP } from './body.js';
import { beginBodyChange, endBodyChange, unitsAfter, unitsOfRange } from './undo.js';

/** Press duration, in ms, that opens the menu. */
export const MEDIA_LONG_PRESS_MS = 350;
/** Squared travel over the body that cancels a long press. */
const LONG_PRESS_SLOP_SQ = 36;
/** Smallest distance, in px, between the menu and the window's edges. */
const MENU_MARGIN = 8;

/** @type {HTMLElement | null} the block the open menu acts on */
let menuTarget = null;
/** @type {ReturnType<typeof setTimeout> | null} */
let longPressTimer = null;
let lpX = 0;
let lpY = 0;
/** Set when the menu opens by long press or right click: the next click in the body is ignored. */
let longPressFired = false;

/** True while the media menu is shown. */
export function isMediaMenuOpen() {
  return els.mediaMenu.classList.contains('visible');
}

/** Reads and clears the long-press flag (the click handling of the body consumes it). */
export function takeLongPressFired() {
  const fired = longPressFired;
  longPressFired = false;
  return fired;
}

export function clearLongPressFired() {
  longPressFired = false;
}

/** Stops a running long-press timer. */
export function cancelLongPress() {
  if (longPressTimer !== null) clearTimeout(longPressTimer);
  longPressTimer = null;
}

/**
 * Starts the long press of a press on a media block: after 350 ms without a cancelling move the
 * menu opens at the press point. A new press replaces a running timer.
 * @param {HTMLElement} block
 * @param {number} x
 * @param {number} y
 */
export function startLongPress(block, x, y) {
  longPressFired = false;
  lpX = x;
  lpY = y;
  cancelLongPress();
  longPressTimer = setTimeout(() => {
    longPressTimer = null;
    longPressFired = true;
    openMediaMenu(block, lpX, lpY);
  }, MEDIA_LONG_PRESS_MS);
}

/**
 * Shows the menu for a block with its top left corner at x, y (window coordinates), pushed back
 * inside the window where it would not fit.
 * @param {HTMLElement} m
 * @param {number} x
 * @param {number} y
 */
export function openMediaMenu(m, x, y) {
  closePanels();
  closeMediaMenu();
  deselectMedia();
  menuTarget = m;
  const mediaMenu = els.mediaMenu;
  mediaMenu.classList.add('visible');
  const w = mediaMenu.offsetWidth;
  const h = mediaMenu.offsetHeight;
  const left = Math.max(MENU_MARGIN, Math.min(x, window.innerWidth - w - MENU_MARGIN));
  const top = Math.max(MENU_MARGIN, Math.min(y, window.innerHeight - h - MENU_MARGIN));
  mediaMenu.style.left = `${left}px`;
  mediaMenu.style.top = `${top}px`;
}

/** Closes the media menu if it is open. */
export function closeMediaMenu() {
  menuTarget = null;
  els.mediaMenu.classList.remove('visible');
}

/** @param {MouseEvent} e */
function onDeleteClick(e) {
  e.preventDefault();
  e.stopPropagation();
  if (isReadOnly()) {
    toast('当前为只读状态，无法删除图片');
    closeMediaMenu();
    return;
  }
  const block = menuTarget;
  if (!block) return;
  // The zero-width space that anchors the caret after a picture goes with it, when it stands alone.
  const next = block.nextSibling;
  beginBodyChange(unitsAfter(block));
  const place = document.createRange();
  place.setStartBefore(block);
  if (next && next.nodeType === Node.TEXT_NODE && next.nodeValue === ZWSP) next.remove();
  block.remove();
  endBodyChange(unitsOfRange(place));
  closeMediaMenu();
  updateWordCount();
  saveBodyNow();
}

/** Sets up the media menu, its long press and the body's right click. */
export function initMediaMenu() {
  const { mediaMenu, body: contentEditor, mediaDeleteBtn: deleteBtn } = els;
  alsoCloseWithPanels(closeMediaMenu);
  deleteBtn.addEventListener('click', onDeleteClick);
  // Presses inside the menu stay inside it, so the outside-press rule below never sees them.
  mediaMenu.addEventListener('pointerdown', (e) => e.stopPropagation());
  document.addEventListener('pointerdown', (e) => {
    if (isMediaMenuOpen() && !(e.target instanceof Node && mediaMenu.contains(e.target)))
      closeMediaMenu();
  });

  contentEditor.addEventListener('pointermove', (e) => {
    if (longPressTimer === null) return;
    const dx = e.clientX - lpX;
    const dy = e.clientY - lpY;
    if (dx * dx + dy * dy > LONG_PRESS_SLOP_SQ) cancelLongPress();
  });
  contentEditor.addEventListener('pointerup', cancelLongPress);
  contentEditor.addEventListener('pointercancel', cancelLongPress);

  contentEditor.addEventListener('contextmenu', (e) => {
    const block = mediaBlockFromEvent(e);
    if (!block || isReadOnly()) return;
    e.preventDefault();
    longPressFired = true;
    openMediaMenu(block, e.clientX, e.clientY);
  });
}
