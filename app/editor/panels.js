// The four bottom panels (font, paragraph, find, insert) and their tool buttons: at most one is
// open, and a press inside one keeps the body's focus and selection.
import { els } from '../ui/elements.js';

/** @type {(() => void)[]} */
const alsoOnClose = [];

/** The panels and their tool buttons, in matching order. */
function panels() {
  return [
    [els.fontPanel, els.fontToolBtn],
    [els.paragraphPanel, els.paragraphToolBtn],
    [els.searchPanel, els.searchToolBtn],
    [els.insertMenu, els.insertToolBtn],
  ];
}

/**
 * Adds something to close along with the panels (the media menu registers itself here, so that
 * the panels need not know it).
 * @param {() => void} close
 */
export function alsoCloseWithPanels(close) {
  alsoOnClose.push(close);
}

/** Closes the four bottom panels and whatever closes with them. Search marks and selections stay. */
export function closePanels() {
  for (const [panel, button] of panels()) {
    // A panel that closes around the keyboard focus hands it back to its tool button.
    const hadFocus = panel.classList.contains('visible') && panel.contains(document.activeElement);
    panel.classList.remove('visible');
    button.classList.remove('active');
    button.setAttribute('aria-expanded', 'false');
    if (hadFocus) button.focus({ preventScroll: true });
  }
  for (const close of alsoOnClose) close();
}

/**
 * The common toggle of a tool button: closes every panel, then opens the button's own panel if
 * it was closed. Returns true when the panel is now open.
 * @param {HTMLElement} button
 * @param {HTMLElement} panel
 */
export function togglePanel(button, panel) {
  const wasOpen = panel.classList.contains('visible');
  closePanels();
  if (!wasOpen) {
    panel.classList.add('visible');
    button.classList.add('active');
    button.setAttribute('aria-expanded', 'true');
  }
  return !wasOpen;
}

/** True while the search panel is open. */
export function isFindPanelOpen() {
  return els.searchPanel.classList.contains('visible');
}

/** True while the panel is shown. @param {HTMLElement} panel */
export function isShown(panel) {
  return panel.classList.contains('visible');
}

/** A press inside a bottom panel keeps the body's focus and selection, except in text fields. */
export function initPanels() {
  for (const [panel, button] of panels()) {
    button.setAttribute('aria-controls', panel.id);
    button.setAttribute('aria-expanded', 'false');
  }
  document.addEventListener('mousedown', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    if (!panels().some(([panel]) => panel.contains(target))) return;
    if (target.closest('input, textarea')) return;
    e.preventDefault();
  });
}
