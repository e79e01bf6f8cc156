// Screen layout: the sidebar beside the editor, hidden and shown by the collapse button, resized
// by dragging the width handle, and turned into a full-window drawer on narrow windows. One class
// on the root, `sidebar-collapsed`, carries the state; the style sheet says what it means per
// layout (wide/medium: sidebar hidden; narrow: drawer open).
import { currentFileId, subscribeView } from '../state/view.js';
import { positionResizer } from '../editor/media-selection.js';
import { els } from '../ui/elements.js';

/** Local-storage key of the collapse toggle ("1" collapsed, "0" shown); written, not read. */
export const SIDEBAR_COLLAPSED_KEY = 'pellimo_sidebar_collapsed';
/** Local-storage key of the sidebar width in vw, as text with two decimals. */
export const SIDEBAR_WIDTH_KEY = 'pellimo_sidebar_width';
/** The sidebar's width bounds, in vw. */
export const SIDEBAR_MIN_VW = 25;
export const SIDEBAR_MAX_VW = 50;
/** The sidebar's width animation lasts 250 ms; the picture frame is placed again after it. */
const SETTLE_MS = 320;

/** The narrow layout, in which the sidebar is a drawer (the style sheet's breakpoint). */
const NARROW_QUERY = '(max-width: 600px)';

/** True while the width handle is being dragged. */
/** @type {boolean} */
let resizeDragging = false;

/**
 * Clamps a sidebar width in vw to [25, 50]; anything that is not a number becomes 25.
 * @param {number} vw
 * @returns {number}
 */
export function clampSidebarWidth(vw) {
  if (typeof vw !== 'number' || Number.isNaN(vw)) return SIDEBAR_MIN_VW;
  return Math.min(SIDEBAR_MAX_VW, Math.max(SIDEBAR_MIN_VW, vw));
}

/**
 * Local-storage write whose failure (storage disabled or full) leaves the running page as it is.
 * @param {string} key
 * @param {string} value
 */
function storeQuietly(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (_) {
    /* the view state simply is not remembered */
  }
}

/** Applies a stored width, clamped, as the inline `--sidebar-w`; leaves the default otherwise. */
function restoreSidebarWidth() {
  /** @type {string | null} */
  let stored = null;
  try {
    stored = localStorage.getItem(SIDEBAR_WIDTH_KEY);
  } catch (_) {
    return;
  }
  if (stored === null) return;
  const vw = parseFloat(stored);
  if (Number.isNaN(vw)) return;
  els.app.style.setProperty('--sidebar-w', clampSidebarWidth(vw) + 'vw');
}

/** Places the picture frame now and again once the sidebar's width animation has ended. */
function placeFrameAroundToggle() {
  positionResizer();
  setTimeout(positionResizer, SETTLE_MS);
}

/** Opens the narrow-window drawer (on wide windows: hides the sidebar). */
function openDrawer() {
  els.app.classList.add('sidebar-collapsed');
}

/** Closes the narrow-window drawer (on wide windows: shows the sidebar). */
function closeDrawer() {
  els.app.classList.remove('sidebar-collapsed');
}

/**
 * Keeps a control's click from reaching the document, whose click handler closes open popups.
 * @param {HTMLElement} el
 * @param {() => void} action
 */
function onOwnClick(el, action) {
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    action();
  });
}

/**
 * Shows the sidebar: on wide and medium windows a hidden sidebar comes back (not stored as the
 * collapse toggle's choice), on narrow windows the drawer opens.
 */
export function showSidebar() {
  if (window.matchMedia(NARROW_QUERY).matches) openDrawer();
  else closeDrawer();
}

/** Wires the width handle: pointer drag between 25vw and 50vw, stored when the drag ends. */
function initResizeHandle() {
  const app = els.app;
  const handle = els.resizeHandle;
  handle.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    resizeDragging = true;
    try {
      handle.setPointerCapture(e.pointerId);
    } catch (_) {
      /* the drag still follows moves over the handle */
    }
    app.classList.add('resizing');
  });
  handle.addEventListener('pointermove', (e) => {
    if (!resizeDragging) return;
    const left = app.getBoundingClientRect().left;
    const vw = clampSidebarWidth(((e.clientX - left) / window.innerWidth) * 100);
    app.style.setProperty('--sidebar-w', vw + 'vw');
    positionResizer();
  });
  /** @param {PointerEvent} e */
  const end = (e) => {
    if (!resizeDragging) return;
    resizeDragging = false;
    try {
      handle.releasePointerCapture(e.pointerId);
    } catch (_) {
      /* capture was never taken or is already gone */
    }
    app.classList.remove('resizing');
    const vw = clampSidebarWidth(parseFloat(getComputedStyle(app).getPropertyValue('--sidebar-w')));
    storeQuietly(SIDEBAR_WIDTH_KEY, vw.toFixed(2));
  };
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
}

/** Applies the stored sidebar width and wires the collapse button, handle and drawer. */
export function initLayout() {
  restoreSidebarWidth();
  const app = els.app;
  onOwnClick(els.collapseBtn, () => {
    const collapsed = app.classList.toggle('sidebar-collapsed');
    storeQuietly(SIDEBAR_COLLAPSED_KEY, collapsed ? '1' : '0');
    placeFrameAroundToggle();
  });
  onOwnClick(els.menuOpen, openDrawer);
  onOwnClick(els.sbClose, closeDrawer);
  els.drawerMask.addEventListener('click', closeDrawer);
  initResizeHandle();
  // The root class means "drawer open" on a narrow window and "sidebar hidden" on a wider one.
  // A window that grows out of the narrow layout with the drawer open was showing the list, so
  // the list stays in sight as the sidebar instead of vanishing.
  const narrow = window.matchMedia(NARROW_QUERY);
  narrow.addEventListener('change', () => {
    if (!narrow.matches) app.classList.remove('sidebar-collapsed');
  });
  // A note was opened: the narrow-window drawer closes, and on wide and medium windows a hidden
  // sidebar is shown again.
  subscribeView((change) => {
    if (change === 'open' && currentFileId !== null) closeDrawer();
  });
}
