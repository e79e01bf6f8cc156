// The note list by keyboard: the list is one Tab stop (a listbox whose focused row is its active
// descendant), Up/Down/Home/End move through the rows, Enter or Space acts like a tap, Delete
// moves the note to the trash (in the trash view: deletes it for good, after the question the
// batch bar asks), and the context-menu key or Shift+F10 starts selection mode like a right
// click. The focused row is remembered by its note id, so it survives every redraw of the list,
// whether rows are rebuilt or updated in place.
import {
  currentFileId,
  selectionMode,
  selectedIds,
  inTrashView,
  startSelection,
  toggleSelected,
  endSelection,
} from '../state/view.js';
import { loadFile } from '../editor/editing.js';
import { els } from '../ui/elements.js';
import { enterSelectionMode } from './selection.js';
import { batchMoveToTrash, batchPurge } from './trash.js';
import { isListed, listedIds, revealRow } from './list-window.js';

/** The note whose row has the keyboard focus inside the list; null: none yet. */
/** @type {string | null} */
let focusedId = null;
/** Row element ids for the list's active descendant; rows get one when first seen. */
let rowSerial = 0;

/** The row last marked as the focused one. @type {HTMLElement | null} */
let markedRow = null;
/** Whether the list held rows when it was last marked; null before the first marking. */
/** @type {boolean | null} */
let hadRows = null;

/** @param {Node} node @returns {node is HTMLElement} */
function isRow(node) {
  return node instanceof HTMLElement && node.classList.contains('file-item');
}

/** @param {string | null} id */
function rowOf(id) {
  if (id === null) return undefined;
  const list = els.fileList;
  if (markedRow && markedRow.parentNode === list && markedRow.dataset.id === id) return markedRow;
  for (const child of list.children) if (isRow(child) && child.dataset.id === id) return child;
  return undefined;
}

/** @param {Element} el @param {string} name @param {string} value */
function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

/**
 * Gives one row its role and states.
 * @param {HTMLElement} row
 * @param {ReadonlySet<string>} selected
 */
function markRow(row, selected) {
  if (!row.id) row.id = 'note-row-' + ++rowSerial;
  setAttr(row, 'role', 'option');
  // The icon and the check circle are decoration: the row is announced by its name.
  for (const mark of row.children) {
    if (mark.classList.contains('file-icon') || mark.classList.contains('check-box'))
      setAttr(mark, 'aria-hidden', 'true');
  }
  const picked = selectionMode
    ? selected.has(row.dataset.id ?? '')
    : row.dataset.id === currentFileId;
  setAttr(row, 'aria-selected', picked ? 'true' : 'false');
}

/**
 * Gives the rows their roles and states and marks the focused one; runs after every change of
 * the list's rows. Given the list's changes, only rows that were added or whose classes (which
 * carry the open and the selected state) changed are marked again, so that renaming one row of a
 * long list costs nothing per other row.
 * @param {MutationRecord[]} [changes]
 */
function markRows(changes) {
  const list = els.fileList;
  const hasRows = list.querySelector('.file-item') !== null;
  // A listbox with no option is not one: an empty view or its message is a plain region.
  if (hasRows) {
    setAttr(list, 'role', 'listbox');
    setAttr(list, 'aria-multiselectable', selectionMode ? 'true' : 'false');
  } else {
    list.removeAttribute('role');
    list.removeAttribute('aria-multiselectable');
  }
  const selected = new Set(selectedIds);
  let othersAdded = false;
  if (!changes) {
    for (const row of list.querySelectorAll('.file-item'))
      markRow(/** @type {HTMLElement} */ (row), selected);
  } else {
    for (const change of changes) {
      if (change.type === 'attributes') {
        if (isRow(change.target)) markRow(change.target, selected);
        continue;
      }
      if (change.target !== list) continue;
      for (const node of change.addedNodes) {
        if (isRow(node)) markRow(node, selected);
        else othersAdded = true;
      }
    }
  }
  if (!changes || othersAdded || hasRows !== hadRows) {
    for (const other of list.querySelectorAll('.file-group-title, .file-empty')) {
      setAttr(other, 'role', hasRows ? 'presentation' : 'status');
    }
  }
  hadRows = hasRows;
  if (focusedId !== null && !isListed(focusedId)) {
    // The focused note left the list: the open note's row, else the first row, takes over.
    focusedId = firstChoice();
  }
  // A focused row scrolled out of the drawn part keeps the focus; it has no node meanwhile.
  const focused = rowOf(focusedId);
  if (markedRow && markedRow !== focused) markedRow.classList.remove('kbd-focus');
  if (focused && !focused.classList.contains('kbd-focus')) focused.classList.add('kbd-focus');
  markedRow = focused ?? null;
  if (focused) setAttr(list, 'aria-activedescendant', focused.id);
  else list.removeAttribute('aria-activedescendant');
}

/**
 * Moves the keyboard focus to the row of note `id` and scrolls it into view.
 * @param {string | null | undefined} id
 */
function focusRow(id) {
  if (id === undefined || id === null) return;
  focusedId = id;
  revealRow(id);
  markRows();
  rowOf(id)?.scrollIntoView({ block: 'nearest' });
}

/** The row that takes the focus when none is focused: the open note's, else the first. */
function firstChoice() {
  if (isListed(currentFileId)) return currentFileId;
  return listedIds()[0] ?? null;
}

/**
 * Focuses the list, with its focused row on the open note's row or the first one; a focused row
 * out of the drawn part is brought into view.
 */
export function focusList() {
  els.fileList.focus({ preventScroll: true });
  if (!isListed(focusedId)) focusRow(firstChoice());
  else if (!rowOf(focusedId)) focusRow(focusedId);
}

/**
 * The action of a tap on the focused row: open the note, or in selection mode select it.
 * @param {string} id
 */
function tap(id) {
  if (selectionMode) toggleSelected(id);
  else loadFile(id);
}

/**
 * Delete: outside selection mode the focused note alone goes, as if it alone were selected; in
 * selection mode the selection goes, as with the batch bar's button.
 * @param {string} id
 */
function remove(id) {
  const wasSelecting = selectionMode;
  if (!wasSelecting) startSelection([id]);
  if (inTrashView()) batchPurge();
  else batchMoveToTrash();
  // A declined question leaves things as they were.
  if (!wasSelecting && selectionMode) endSelection();
}

/** @param {KeyboardEvent} e */
function onListKey(e) {
  if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
  const all = listedIds();
  if (!all.length) return;
  const found = focusedId === null ? -1 : all.indexOf(focusedId);
  const at = Math.max(0, found);
  const id = all[at];
  switch (e.key) {
    case 'ArrowDown':
      focusRow(all[Math.min(all.length - 1, found >= 0 ? at + 1 : 0)]);
      break;
    case 'ArrowUp':
      focusRow(all[Math.max(0, at - 1)]);
      break;
    case 'Home':
      focusRow(all[0]);
      break;
    case 'End':
      focusRow(all[all.length - 1]);
      break;
    case 'Enter':
    case ' ':
      focusRow(id);
      tap(id);
      break;
    case 'Delete':
      focusRow(id);
      remove(id);
      break;
    case 'ContextMenu':
      enterSelectionMode(id);
      break;
    case 'F10':
      if (!e.shiftKey) return;
      enterSelectionMode(id);
      break;
    default:
      return;
  }
  e.preventDefault();
}

/** Makes the list one Tab stop with its keys; Down in the search box enters the list. */
export function initListKeys() {
  const list = els.fileList;
  list.tabIndex = 0;
  list.setAttribute('aria-label', '记事列表');
  list.addEventListener('keydown', onListKey);
  list.addEventListener('focus', () => {
    if (!rowOf(focusedId)) focusList();
  });
  // A pointer on a row moves the keyboard focus there too, so keys go on from that row.
  list.addEventListener('pointerdown', (e) => {
    const row =
      e.target instanceof Element
        ? /** @type {HTMLElement | null} */ (e.target.closest('.file-item'))
        : null;
    if (row?.dataset.id) focusedId = row.dataset.id;
  });
  els.searchInput.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' || e.isComposing) return;
    e.preventDefault();
    focusList();
  });
  new MutationObserver((changes) => markRows(changes)).observe(list, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class'],
  });
  markRows();
}
