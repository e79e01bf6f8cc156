// Row gestures, selection mode and the batch bar. (Filled by the selection area.)

/** @type {boolean} */
export let selectionMode = false;
/** Selected note ids in selection order; never empty while selectionMode is on. */
/** @type {string[]} */
export let selectedIds = [];

/** Sets up the batch bar and the document-level handlers. */
export function initSelection() {}

/** Leaves selection mode (no-op when it is off). */
export function exitSelectionMode() {}

/** Updates the batch bar after the list was drawn. */
export function renderBatchBar() {}

/**
 * Wires the gestures of one freshly drawn list row (tap opens, long press selects...).
 * Returns true once it wires the row itself; on false the list gives the row a plain click
 * that opens the note.
 * @param {HTMLElement} row
 * @param {string} id
 * @returns {boolean}
 */
export function bindRowGestures(row, id) {
  void row;
  void id;
  return false;
}
