// Categories as views of the list and as a per-note setting: the view selector under the search
// box with its dropdown (all notes, each category, the trash; add and remove categories), and the
// editor's category button with its popup (move the open note to a category or a new one).
import {
  files,
  categories,
  setCategories,
  saveFiles,
  saveCategories,
  purgeExpiredTrash,
} from '../store/persistence.js';
import { updateFile } from '../store/operations.js';
import {
  currentFileId,
  setCurrentFileId,
  saveCurrentIfEditing,
  setEditMode,
  updateEmptyState,
} from '../editor/editing.js';
import { toast } from '../editor/toast.js';
import { renderFileList } from './list.js';
import { selectionMode, selectedIds } from './selection.js';
import { renderTrashControls } from './trash.js';

/** View key of all notes outside the trash. */
export const ALL_KEY = '__all__';
/** View key of the trash. */
export const TRASH_KEY = '__trash__';

/** The view key: '__all__', '__trash__' or a category name. */
/** @type {string} */
export let currentCategoryFilter = ALL_KEY;

/**
 * True for a name that is also a view key; such a name could never be shown as its own view.
 * @param {string} name
 */
export function isReservedCategoryName(name) {
  return name === ALL_KEY || name === TRASH_KEY;
}

/** @param {string} id */
function byId(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`categories: #${id} is missing from the page`);
  return el;
}

/**
 * A new element with a class and plain text.
 * @param {string} tag
 * @param {string} className
 * @param {string} [text]
 */
function el(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** @returns {HTMLElement} */
function appRoot() {
  return byId('app');
}

/** The open note, or undefined when none is open or it no longer exists. */
function openNote() {
  return currentFileId ? files.find((f) => f.id === currentFileId) : undefined;
}

/**
 * Refuses a name that collides with a view key, telling the user why.
 * @param {string} name trimmed
 * @returns {boolean} true when refused
 */
function refuseReserved(name) {
  if (!isReservedCategoryName(name)) return false;
  toast(`「${name}」是保留名称，不能用作分类名称`);
  return true;
}

/**
 * Appends a trimmed, non-empty name to the category list unless it is already there.
 * @param {string} name
 */
function appendCategory(name) {
  if (categories.includes(name)) return;
  setCategories([...categories, name]);
  saveCategories();
}

/**
 * Sets the view key and the root's `trash-view` class to match it.
 * @param {string} key
 */
function setViewKey(key) {
  currentCategoryFilter = key;
  appRoot().classList.toggle('trash-view', key === TRASH_KEY);
}

// ---- The view selector and its dropdown --------------------------------------------------

/**
 * Rebuilds the dropdown rows and the select button's label from the category list, the view key
 * and, in selection mode, the selection: a selection never mixes trashed and other notes, so with
 * trashed notes selected only the trash row can be chosen, with other notes every row but it.
 */
export function renderCategoryBar() {
  const list = byId('categoryDropdownList');
  list.replaceChildren();
  let trashedSelected = false;
  let liveSelected = false;
  if (selectionMode) {
    for (const id of selectedIds) {
      const note = files.find((f) => f.id === id);
      if (!note) continue;
      if (note.trashed) trashedSelected = true;
      else liveSelected = true;
    }
  }
  /** @type {{key: string, label: string, removable: boolean}[]} */
  const rows = [
    { key: ALL_KEY, label: '所有', removable: false },
    ...categories.map((name) => ({ key: name, label: name, removable: true })),
    { key: TRASH_KEY, label: '废纸篓', removable: false },
  ];
  let label = '所有';
  let labelFound = false;
  for (const { key, label: text, removable } of rows) {
    const row = el('div', 'category-dropdown-item');
    row.append(el('span', 'category-label', text));
    row.title = text;
    // A category named like a view key (only possible in stored data made elsewhere) cannot be
    // shown as a view of its own; it is listed so that it can be removed.
    const reserved = removable && isReservedCategoryName(key);
    const disabled = selectionMode && (key === TRASH_KEY ? liveSelected : trashedSelected);
    if (disabled) row.classList.add('disabled');
    if (reserved) row.classList.add('reserved');
    else if (key === currentCategoryFilter) {
      row.classList.add('active');
      if (!labelFound) {
        label = text;
        labelFound = true;
      }
    }
    if (!disabled && !reserved) row.addEventListener('click', () => setCategoryFilter(key));
    if (removable) {
      const mark = el('span', 'category-remove', '×');
      mark.title = '删除分类';
      if (disabled) mark.classList.add('disabled');
      else {
        mark.addEventListener('click', (e) => {
          e.stopPropagation();
          removeCategory(key);
        });
      }
      row.append(mark);
    }
    list.append(row);
  }
  byId('categorySelectLabel').textContent = label;
}

/** Kept under the name the list's render calls at its end. */
export const renderCategoryDropdown = renderCategoryBar;

export function openCategoryDropdown() {
  renderCategoryBar();
  byId('categoryDropdown').hidden = false;
}

export function closeCategoryDropdown() {
  byId('categoryDropdown').hidden = true;
}

/**
 * Shows the view `key`: stores the open note's pending edits, leaves the editing state, closes
 * the open note (also when the view does not change) and redraws. Entering the trash first
 * removes notes that have been there too long.
 * @param {string} key
 */
export function setCategoryFilter(key) {
  saveCurrentIfEditing();
  setEditMode();
  setViewKey(key);
  if (key === TRASH_KEY) purgeExpiredTrash();
  setCurrentFileId(null);
  renderCategoryBar();
  renderFileList();
  closeCategoryDropdown();
  updateEmptyState();
  renderTrashControls();
}

/**
 * Adds a category from the dropdown (unless it exists) and shows its view. The open note stays
 * open, except a trashed note opened in the trash view: outside the trash nothing may be edited,
 * so leaving the trash this way closes it, like any other change of view out of the trash.
 * @param {string} name
 */
export function addCategory(name) {
  const trimmed = name.trim();
  if (!trimmed) return;
  if (refuseReserved(trimmed)) return;
  appendCategory(trimmed);
  const leftTrash = currentCategoryFilter === TRASH_KEY;
  setViewKey(trimmed);
  if (leftTrash) {
    saveCurrentIfEditing();
    setCurrentFileId(null);
    setEditMode();
    updateEmptyState();
    renderTrashControls();
  }
  renderCategoryBar();
  renderFileList();
}

/**
 * Removes a category after confirmation: its notes, trashed ones too, become uncategorised with
 * their modification times kept; a view of it falls back to all notes.
 * @param {string} name
 */
export function removeCategory(name) {
  if (!categories.includes(name)) return;
  if (!confirm('删除分类「' + name + '」？该分类下的记事将变为未分类。')) return;
  setCategories(categories.filter((c) => c !== name));
  saveCategories();
  for (const note of files) {
    if (note.category === name) note.category = '';
  }
  saveFiles();
  if (currentCategoryFilter === name) setViewKey(ALL_KEY);
  updateCategoryToggleLabel();
  renderCategoryBar();
  renderFileList();
}

// ---- The editor's category button and popup ---------------------------------------------

/** Shows the open note's category on the category button; hides it where it cannot be used. */
export function updateCategoryToggleLabel() {
  const btn = byId('categoryToggleBtn');
  const note = openNote();
  btn.replaceChildren(note?.category || '未分类', ' ', el('span', 'category-caret', '▾'));
  btn.hidden = selectionMode || !!note?.trashed;
}

/** A note was opened (or closed): its category popup closes and the button shows its category. */
export function renderCategoryButton() {
  closeCategoryPopup();
  updateCategoryToggleLabel();
}

/** Rebuilds the popup's items: "未分类", each category, then the add item. */
export function renderCategoryList() {
  const list = byId('categoryList');
  list.replaceChildren();
  const current = openNote()?.category ?? '';
  for (const [key, label] of [['', '未分类'], ...categories.map((c) => [c, c])]) {
    const item = el('div', 'category-item', label);
    if (key === current) item.classList.add('selected');
    item.addEventListener('click', () => {
      setCurrentCategory(key);
      closeCategoryPopup();
    });
    list.append(item);
  }
  const add = el('div', 'category-item add-new', '＋ 新建分类');
  add.addEventListener('click', addCategoryFromPopup);
  list.append(add);
}

export function openCategoryPopup() {
  renderCategoryList();
  byId('categoryPopup').hidden = false;
}

export function closeCategoryPopup() {
  byId('categoryPopup').hidden = true;
}

/** The popup's add item: asks for a name, creates it if new, files the open note under it. */
function addCategoryFromPopup() {
  const answer = window.prompt('请输入分类名称');
  if (!answer) {
    renderCategoryList();
    return;
  }
  const trimmed = answer.trim();
  if (trimmed && refuseReserved(trimmed)) {
    renderCategoryList();
    return;
  }
  if (trimmed) appendCategory(trimmed);
  setCurrentCategory(trimmed);
  closeCategoryPopup();
}

/**
 * Moves the open note into category `cat` (empty: uncategorised); the view stays, so the note's
 * row may leave the list while the note stays open.
 * @param {string} [cat]
 */
export function setCurrentCategory(cat) {
  const note = openNote();
  if (!note) return;
  updateFile(note.id, { category: cat ?? '' });
  updateCategoryToggleLabel();
  renderFileList();
}

// ---- Wiring ------------------------------------------------------------------------------

/** Sets up the category bar, dropdown and editor popup. */
export function initCategories() {
  const selectBtn = byId('categorySelectBtn');
  const dropdown = byId('categoryDropdown');
  const toggleBtn = byId('categoryToggleBtn');
  const popup = byId('categoryPopup');

  selectBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    if (dropdown.hidden) openCategoryDropdown();
    else closeCategoryDropdown();
  });
  byId('categoryDropdownAdd').addEventListener('click', (e) => {
    e.stopPropagation();
    const answer = window.prompt('请输入分类名称');
    if (answer) addCategory(answer);
    else renderCategoryBar();
    closeCategoryDropdown();
  });
  toggleBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    if (popup.hidden) openCategoryPopup();
    else closeCategoryPopup();
  });
  // Any click outside a control and its menu closes the menu. The path is taken at dispatch, so
  // a click on an item that its own handler has just re-rendered away still counts as inside.
  document.addEventListener('click', (e) => {
    const path = e.composedPath();
    if (!dropdown.hidden && !path.includes(dropdown) && !path.includes(selectBtn)) {
      closeCategoryDropdown();
    }
    if (!popup.hidden && !path.includes(popup) && !path.includes(toggleBtn)) {
      closeCategoryPopup();
    }
  });
}
