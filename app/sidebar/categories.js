// Categories as views of the list and as a per-note setting: the view selector under the search
// box with its dropdown (all notes, each category, the trash; add and remove categories), and the
// editor's category button with its popup (move the open note to a category or a new one).
import { files, categories } from '../store/persistence.js';
import {
  updateNote,
  addCategory as storeCategory,
  removeCategory as dropCategory,
  purgeExpiredTrash,
} from '../store/operations.js';
import { subscribe } from '../store/events.js';
import {
  ALL_KEY,
  TRASH_KEY,
  currentFileId,
  currentCategoryFilter,
  selectionMode,
  selectedIds,
  isReservedCategoryName,
  setViewKey,
  subscribeView,
} from '../state/view.js';
import { saveCurrentIfEditing, closeNote } from '../editor/editing.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { menuKeys } from '../ui/menu-keys.js';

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

// ---- The view selector and its dropdown --------------------------------------------------

/**
 * Rebuilds the dropdown rows and the select button's label from the category list, the view key
 * and, in selection mode, the selection: a selection never mixes trashed and other notes, so with
 * trashed notes selected only the trash row can be chosen, with other notes every row but it.
 */
export function renderCategoryBar() {
  const list = els.categoryDropdownList;
  list.replaceChildren();
  let trashedSelected = false;
  let liveSelected = false;
  if (selectionMode) {
    // One pass over the notes: a lookup per selected note made selecting all of 10,000 notes
    // cost a third of a second here.
    const selected = new Set(selectedIds);
    for (const note of files) {
      if (!selected.has(note.id)) continue;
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
  els.categorySelectLabel.textContent = label;
}

export function openCategoryDropdown() {
  renderCategoryBar();
  els.categoryDropdown.hidden = false;
}

export function closeCategoryDropdown() {
  els.categoryDropdown.hidden = true;
}

/**
 * Shows the view `key`: stores the open note's pending edits, leaves the editing state, closes
 * the open note (also when the view does not change) and redraws. Entering the trash first
 * removes notes that have been there too long.
 * @param {string} key
 */
export function setCategoryFilter(key) {
  saveCurrentIfEditing();
  // Closed before the view changes, so that the change of edit mode stores no body.
  closeNote();
  setViewKey(key);
  if (key === TRASH_KEY) purgeExpiredTrash();
  closeCategoryDropdown();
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
  storeCategory(trimmed);
  if (currentCategoryFilter === TRASH_KEY) {
    saveCurrentIfEditing();
    closeNote();
  }
  setViewKey(trimmed);
}

/**
 * Removes a category after confirmation: its notes, trashed ones too, become uncategorised with
 * their modification times kept; a view of it falls back to all notes.
 * @param {string} name
 */
export function removeCategory(name) {
  if (!categories.includes(name)) return;
  if (!confirm('删除分类「' + name + '」？该分类下的记事将变为未分类。')) return;
  dropCategory(name);
  if (currentCategoryFilter === name) setViewKey(ALL_KEY);
}

// ---- The editor's category button and popup ---------------------------------------------

/** Shows the open note's category on the category button; hides it where it cannot be used. */
export function updateCategoryToggleLabel() {
  const btn = els.categoryToggleBtn;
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
  const list = els.categoryList;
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
  els.categoryPopup.hidden = false;
}

export function closeCategoryPopup() {
  els.categoryPopup.hidden = true;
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
  if (trimmed) storeCategory(trimmed);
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
  updateNote(note.id, { category: cat ?? '' });
}

// ---- Wiring ------------------------------------------------------------------------------

/** Sets up the category bar, dropdown and editor popup, and has them follow every change. */
export function initCategories() {
  const {
    categorySelectBtn: selectBtn,
    categoryDropdown: dropdown,
    categoryToggleBtn: toggleBtn,
    categoryPopup: popup,
  } = els;

  selectBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    if (dropdown.hidden) openCategoryDropdown();
    else closeCategoryDropdown();
  });
  els.categoryDropdownAdd.addEventListener('click', (e) => {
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
  menuKeys({
    menu: dropdown,
    button: selectBtn,
    items: '.category-dropdown-item, .category-dropdown-add',
    current: '.category-dropdown-item.active',
    remove: '.category-remove',
    close: closeCategoryDropdown,
  });
  menuKeys({
    menu: popup,
    button: toggleBtn,
    items: '.category-item',
    current: '.category-item.selected',
    close: closeCategoryPopup,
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

  // The bar follows the categories, the view and the selection; of the notes it shows only which
  // selected notes are trashed (the rows a selection may move to). The button shows the open
  // note's category and hides for a trashed note. A change of other fields (a title key, the
  // body) redraws neither.
  subscribe((change) => {
    if (change.kind === 'categories') renderCategoryBar();
    if (change.kind !== 'notes') return;
    const changed = (/** @type {string} */ field) =>
      !change.fields || change.fields.includes(field);
    if (changed('trashed')) renderCategoryBar();
    if (changed('trashed') || changed('category')) updateCategoryToggleLabel();
  });
  subscribeView((change) => {
    if (change === 'open') renderCategoryButton();
    else if (change === 'selection') {
      renderCategoryButton();
      renderCategoryBar();
    } else if (change !== 'picked') renderCategoryBar();
  });
}
