// Find and replace in the body, the bottom panels and the saved selection. (Filled by the
// editor-tools area.)

/** Closes every bottom panel. */
export function closePanels() {}

/**
 * Removes every search mark from a body element, keeping the text. Used when a body is stored.
 * @param {HTMLElement} root
 */
export function clearSearchMarks(root) {
  for (const mark of Array.from(root.querySelectorAll('mark.search-hit'))) {
    mark.replaceWith(...Array.from(mark.childNodes));
  }
  root.normalize();
}

/** Keeps a copy of the current selection if it lies in the body. */
export function saveSelection() {}

/** True while the find panel is open. */
export function isFindPanelOpen() {
  return false;
}

/** Sets up find and replace. */
export function initFind() {}
