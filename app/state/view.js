// What the user is looking at, shared by the sidebar and the editor: the open note, the current
// view (all notes, one category, the trash), selection mode with its selected notes, and the
// list's search keyword. It changes only through the functions below; each announces the change
// to the subscribers, which redraw themselves.

import { createAnnouncer } from '../util/announcer.js';

/** View key of all notes outside the trash. */
export const ALL_KEY = '__all__';
/** View key of the trash. */
export const TRASH_KEY = '__trash__';

/**
 * What changed: `open` the open note, `view` the current view, `selection` selection mode or the
 * selected notes (the list is drawn again), `picked` one note added to the selection whose row
 * marks itself (the list is not drawn again), `search` the keyword.
 * @typedef {'open' | 'view' | 'selection' | 'picked' | 'search'} ViewChange
 */

/** The open note's id; null when no note is open. */
/** @type {string | null} */
export let currentFileId = null;
/** The view key: ALL_KEY, TRASH_KEY or a category name. */
/** @type {string} */
export let currentCategoryFilter = ALL_KEY;
/** @type {boolean} */
export let selectionMode = false;
/**
 * Selected note ids in selection order; empty when selectionMode is off, and also while it is on
 * after `startSelection([])` (the mode entered with nothing picked) until a note is picked.
 */
/** @type {readonly string[]} */
export let selectedIds = [];
/** The search box's raw text. */
/** @type {string} */
export let searchKeyword = '';

/** @type {import('../util/announcer.js').Announcer<ViewChange>} */
const { subscribe, announce } = createAnnouncer();

/** Calls a listener after every change of the view state; returns the function that ends it. */
export const subscribeView = subscribe;

/** The one test for the trash view. */
export function inTrashView() {
  return currentCategoryFilter === TRASH_KEY;
}

/**
 * True for a name that is also a view key; such a name could never be shown as its own view.
 * @param {string} name
 */
export function isReservedCategoryName(name) {
  return name === ALL_KEY || name === TRASH_KEY;
}

/** The category a note created in the current view gets: the view's, or '' outside one. */
export function categoryOfView() {
  const view = currentCategoryFilter;
  return view !== ALL_KEY && view !== TRASH_KEY ? view : '';
}

/**
 * Records the open note (null: none). Filling the editor is the editor's; it calls this once
 * the note's fields are shown.
 * @param {string | null} id
 */
export function setOpenNote(id) {
  currentFileId = id;
  announce('open');
}

/**
 * Shows another view.
 * @param {string} key
 */
export function setViewKey(key) {
  currentCategoryFilter = key;
  announce('view');
}

/**
 * Sets the selection. A non-empty list turns selection mode on; an empty one turns it off.
 * @param {readonly string[]} ids
 */
export function setSelection(ids) {
  selectedIds = ids.slice();
  selectionMode = selectedIds.length > 0;
  announce('selection');
}

/**
 * Turns selection mode on; `ids` may be empty only here, for a mode entered with nothing picked.
 * @param {readonly string[]} ids
 */
export function startSelection(ids) {
  selectedIds = ids.slice();
  selectionMode = true;
  announce('selection');
}

/**
 * Selects or deselects one note; deselecting the last one leaves selection mode.
 * @param {string} id
 */
export function toggleSelected(id) {
  const at = selectedIds.indexOf(id);
  setSelection(at >= 0 ? selectedIds.filter((x) => x !== id) : [...selectedIds, id]);
}

/**
 * Adds a note to the selection without drawing the list again (its row marks itself).
 * @param {string} id
 */
export function pickWithoutRedraw(id) {
  if (selectedIds.includes(id)) return;
  selectedIds = [...selectedIds, id];
  announce('picked');
}

/** Leaves selection mode (no-op when it is off and nothing is selected). */
export function endSelection() {
  if (!selectionMode && selectedIds.length === 0) return;
  selectedIds = [];
  selectionMode = false;
  announce('selection');
}

/**
 * Sets the list's search keyword (the raw text of the search box).
 * @param {string} text
 */
export function setKeyword(text) {
  searchKeyword = text;
  announce('search');
}
