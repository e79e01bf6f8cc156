// Pictures in the body: selecting one shows the selection frame `mediaResizer`, whose eight
// handles resize the picture's block; dragging the picture itself moves it by a transform.
// Sizes and offsets go into the block's inline style and are stored with the note. Tables are
// media blocks too, but they are never selected, resized or moved.
import { els } from '../ui/elements.js';
import { isReadOnly, saveBodyNow } from './editing.js';
import { beginBodyChange, endBodyChange, unitsAfter } from './undo.js';
import {
  selectedMedia,
  editorArea,
  isTable,
  placeFrame,
  positionResizer,
  selectMedia,
  deselectMedia,
  mediaBlockFromEvent,
} from './media-selection.js';
import {
  cancelLongPress,
  clearLongPressFired,
  closeMediaMenu,
  startLongPress,
  takeLongPressFired,
} from './media-menu.js';

/** Smallest width and height, in px, that a resize produces. */
const MINW = 24;
const MINH = 20;
/** Squared distance a press must travel before it becomes a move. */
const MOVE_START_SQ = 25;

/**
 * @typedef {{left: number, top: number, right: number, bottom: number, width: number, height: number}} Box
 * @typedef {{dir: string, startX: number, startY: number, natLeft: number, natTop: number,
 *            startRect: Box, aspect: number, isCorner: boolean, handle: HTMLElement}} ResizeState
 * @typedef {{el: HTMLElement, startX: number, startY: number, moved: boolean, offsetX: number,
 *            offsetY: number, baseRect: Box}} MoveState
 */

/** @type {ResizeState | null} */
let resizeState = null;
/** @type {MoveState | null} */
let moveState = null;
/** @type {number} the pending frame update of a move (0: none) */
let moveRAF = 0;
/** Set at the end of each press on a picture: the click the engine delivers next is ignored. */
let suppressClick = false;

/** @param {DOMRect} r @returns {Box} */
function boxOf(r) {
  return {
    left: r.left,
    top: r.top,
    right: r.right,
    bottom: r.bottom,
    width: r.width,
    height: r.height,
  };
}

/**
 * The block's box with its transform switched off: where the text flow puts it.
 * @param {HTMLElement} el
 */
function naturalBox(el) {
  const hadStyle = el.hasAttribute('style');
  const saved = el.style.transform;
  el.style.transform = 'none';
  const r = boxOf(el.getBoundingClientRect());
  el.style.transform = saved;
  // Measuring must not leave an empty style attribute behind in the stored body.
  if (!hadStyle && !el.getAttribute('style')) el.removeAttribute('style');
  return r;
}

const OFFSET_RE = /translate\(\s*([-\d.]+)px\s*,\s*([-\d.]+)px\s*\)/;

/**
 * The offset a block's inline transform gives it; 0, 0 when it has none that reads as one.
 * @param {HTMLElement} el
 * @returns {[number, number]}
 */
export function readOffset(el) {
  const m = OFFSET_RE.exec(el.style.transform || '');
  if (!m) return [0, 0];
  const x = Number(m[1]);
  const y = Number(m[2]);
  return Number.isFinite(x) && Number.isFinite(y) ? [x, y] : [0, 0];
}

/**
 * @param {HTMLElement} el
 * @param {number} x
 * @param {number} y
 */
function writeOffset(el, x, y) {
  el.style.transform = `translate(${x}px,${y}px)`;
}

/** @param {boolean} off */
function setTextSelectionOff(off) {
  document.body.classList.toggle('media-no-select', off);
}

// ---- pressing and moving a picture ----

/** @param {PointerEvent} e */
function onBodyPointerDown(e) {
  if (isReadOnly()) return;
  const block = mediaBlockFromEvent(e);
  if (!block) return;
  e.preventDefault();
  selectMedia(block);
  startLongPress(block, e.clientX, e.clientY);
  if (isTable(block)) return;
  const [ox, oy] = readOffset(block);
  moveState = {
    el: block,
    startX: e.clientX,
    startY: e.clientY,
    moved: false,
    offsetX: ox,
    offsetY: oy,
    baseRect: naturalBox(block),
  };
  window.addEventListener('pointermove', onMoveMove);
  window.addEventListener('pointerup', onMoveEnd);
  window.addEventListener('pointercancel', onMoveEnd);
}

/**
 * A cancelled pointerdown does not stop the engine's mouse-down default actions (Chromium and
 * WebKit still place the caret and start a text selection at a mousedown), so the mousedown on a
 * picture is cancelled too. Tables keep theirs, so that their cells stay editable.
 * @param {MouseEvent} e
 */
function onBodyMouseDown(e) {
  if (isReadOnly()) return;
  const block = mediaBlockFromEvent(e);
  if (block && !isTable(block)) e.preventDefault();
}

/** @param {PointerEvent} e */
export function onMoveMove(e) {
  const st = moveState;
  if (!st) return;
  const dx = e.clientX - st.startX;
  const dy = e.clientY - st.startY;
  if (!st.moved && dx * dx + dy * dy > MOVE_START_SQ) {
    st.moved = true;
    beginBodyChange(unitsAfter(st.el));
    setTextSelectionOff(true);
    cancelLongPress();
    clearLongPressFired();
    if (!selectedMedia) selectMedia(st.el);
    st.el.classList.add('dragging');
  }
  if (!st.moved) return;
  e.preventDefault();
  const b = st.baseRect;
  const a = editorArea().getBoundingClientRect();
  const left = Math.max(a.left, Math.min(b.left + st.offsetX + dx, a.right - b.width));
  const top = Math.max(a.top, Math.min(b.top + st.offsetY + dy, a.bottom - b.height));
  writeOffset(st.el, left - b.left, top - b.top);
  if (moveRAF) cancelAnimationFrame(moveRAF);
  const el = st.el;
  moveRAF = requestAnimationFrame(() => {
    moveRAF = 0;
    if (selectedMedia === el) placeFrame(el.getBoundingClientRect());
  });
}

/** Ends a press on a picture: saves and reselects after a move; the next click is ignored. */
export function onMoveEnd() {
  if (moveRAF) cancelAnimationFrame(moveRAF);
  moveRAF = 0;
  window.removeEventListener('pointermove', onMoveMove);
  window.removeEventListener('pointerup', onMoveEnd);
  window.removeEventListener('pointercancel', onMoveEnd);
  setTextSelectionOff(false);
  const st = moveState;
  if (st && st.moved) {
    st.el.classList.remove('dragging');
    endBodyChange(unitsAfter(st.el));
    saveBodyNow();
    selectMedia(st.el);
  }
  moveState = null;
  suppressClick = true;
  setTimeout(() => {
    suppressClick = false;
  }, 0);
}

/**
 * During a move, pointer moves over the body neither scroll it nor keep a long press alive.
 * @param {PointerEvent} e
 */
function onBodyPointerMoveDuringMove(e) {
  if (!moveState || !moveState.moved) return;
  e.preventDefault();
  cancelLongPress();
}

/** @param {MouseEvent} e */
function onBodyClick(e) {
  if (suppressClick) {
    suppressClick = false;
    return;
  }
  if (takeLongPressFired()) return;
  if (isReadOnly()) {
    deselectMedia();
    return;
  }
  const block = mediaBlockFromEvent(e);
  if (!block) deselectMedia();
  else if (!isTable(block)) selectMedia(block);
}

// ---- resizing by the frame's handles ----

/** @param {PointerEvent} e */
function onHandlePointerDown(e) {
  const handle = /** @type {HTMLElement} */ (e.currentTarget);
  const block = selectedMedia;
  if (isReadOnly() || !block) return;
  e.preventDefault();
  e.stopPropagation();
  const dir = handle.dataset.dir || '';
  const E = dir.includes('e');
  const W = dir.includes('w');
  const N = dir.includes('n');
  const S = dir.includes('s');
  beginBodyChange(unitsAfter(block));
  block.style.marginLeft = '0px';
  block.style.marginTop = '0px';
  const nat = naturalBox(block);
  const startRect = boxOf(block.getBoundingClientRect());
  resizeState = {
    dir,
    startX: e.clientX,
    startY: e.clientY,
    natLeft: nat.left,
    natTop: nat.top,
    startRect,
    aspect: startRect.height ? startRect.width / startRect.height : 1,
    isCorner: (E || W) && (N || S),
    handle,
  };
  handle.classList.add('pressed');
  setTextSelectionOff(true);
  window.addEventListener('pointermove', onResizeMove);
  window.addEventListener('pointerup', onResizeEnd);
  window.addEventListener('pointercancel', onResizeEnd);
  try {
    handle.setPointerCapture(e.pointerId);
  } catch {
    // The window-level listeners carry the drag on without the capture.
  }
}

/**
 * One resize step: lays the block out from the press box and the pointer's travel, within the
 * body's box and the minimum size, and writes size, margins and offset inline.
 * @param {PointerEvent} e
 */
export function onResizeMove(e) {
  const s = resizeState;
  const block = selectedMedia;
  if (!s || !block) return;
  const dx = e.clientX - s.startX;
  const dy = e.clientY - s.startY;
  const sr = s.startRect;
  const E = s.dir.includes('e');
  const W = s.dir.includes('w');
  const N = s.dir.includes('n');
  const S = s.dir.includes('s');
  let L = sr.left;
  let R = sr.right;
  let T = sr.top;
  let B = sr.bottom;
  if (E) R += dx;
  if (W) L += dx;
  if (N) T += dy;
  if (S) B += dy;
  const body = els.body.getBoundingClientRect();

  if (s.isCorner) {
    // Only the horizontal travel counts; the corner opposite the handle stays.
    const fixedX = W ? sr.right : sr.left;
    const fixedY = N ? sr.bottom : sr.top;
    /** @param {number} w @param {number} h */
    const layOut = (w, h) => {
      L = W ? fixedX - w : fixedX;
      R = W ? fixedX : fixedX + w;
      T = N ? fixedY - h : fixedY;
      B = N ? fixedY : fixedY + h;
    };
    // A block with no width cannot be scaled; it starts again from the minimum.
    let scale = sr.width ? (R - L) / sr.width : 0;
    let w = sr.width * scale;
    let h = sr.height * scale;
    layOut(w, h);
    const roomW = W ? fixedX - body.left : body.right - fixedX;
    const roomH = N ? fixedY - body.top : body.bottom - fixedY;
    const maxScale = Math.min(roomW / sr.width, roomH / sr.height);
    if (maxScale > 0 && scale > maxScale) {
      scale = maxScale;
      w = sr.width * scale;
      h = sr.height * scale;
      layOut(w, h);
    }
    if (w < MINW) {
      layOut(MINW, MINW / s.aspect);
    }
  } else {
    if (E) R = Math.min(body.right, Math.max(L + MINW, R));
    if (W) L = Math.max(body.left, Math.min(R - MINW, L));
    if (S) B = Math.min(body.bottom, Math.max(T + MINH, B));
    if (N) T = Math.max(body.top, Math.min(B - MINH, T));
  }

  const width = Math.max(MINW, R - L);
  const height = Math.max(MINH, B - T);
  block.style.width = `${width}px`;
  block.style.height = `${height}px`;
  block.style.marginLeft = '0px';
  block.style.marginTop = '0px';
  writeOffset(block, L - s.natLeft, T - s.natTop);
  positionResizer();
}

/** Ends a resize and saves the note, whether the pointer moved or not. */
export function onResizeEnd() {
  const s = resizeState;
  if (!s) return;
  resizeState = null;
  s.handle.classList.remove('pressed');
  setTextSelectionOff(false);
  window.removeEventListener('pointermove', onResizeMove);
  window.removeEventListener('pointerup', onResizeEnd);
  window.removeEventListener('pointercancel', onResizeEnd);
  endBodyChange(selectedMedia ? unitsAfter(selectedMedia) : undefined);
  if (selectedMedia) saveBodyNow();
}

/** Sets up the selection frame and the picture gestures of the body. */
export function initMedia() {
  const body = els.body;
  const frame = els.mediaResizer;
  frame.style.display = 'none';

  body.addEventListener('pointerdown', onBodyPointerDown);
  body.addEventListener('mousedown', onBodyMouseDown);
  body.addEventListener('pointermove', onBodyPointerMoveDuringMove);
  body.addEventListener('click', onBodyClick);
  // The engine's own drag and drop never starts from a media block.
  body.addEventListener('dragstart', (e) => {
    const t =
      e.target instanceof Element
        ? e.target
        : e.target instanceof Node
          ? e.target.parentElement
          : null;
    if (t && t.closest('.media-block')) e.preventDefault();
  });

  for (const handle of Array.from(frame.querySelectorAll('.rz-handle'))) {
    /** @type {HTMLElement} */ (handle).addEventListener('pointerdown', onHandlePointerDown);
  }

  const replace = () => {
    positionResizer();
    closeMediaMenu();
  };
  editorArea().addEventListener('scroll', replace, { passive: true });
  window.addEventListener('resize', replace);
  // The picture also moves when the layout changes without a scroll or a window resize event
  // of its own: the sidebar's width animation runs on after the window's resize event, a bottom
  // panel takes height from the editor area, typing above the picture pushes it down. Each of
  // these changes the size of the editor area or of the body, so the frame follows those sizes.
  const follow = new ResizeObserver(() => positionResizer());
  follow.observe(editorArea());
  follow.observe(body);
}
