// The note list: one row per note of the current view, narrowed by the name search, in the
// order of the note store. Rebuilt in full on every change.
import { files } from '../store/persistence.js';
import { displayName } from '../store/formats.js';
import { createFile } from '../store/operations.js';
import { currentFileId, loadFile } from '../editor/editing.js';
import { toast } from '../editor/toast.js';
import { escapeHtml } from '../util/text.js';
import { currentCategoryFilter, renderCategoryDropdown } from './categories.js';
import { selectionMode, selectedIds, bindRowGestures, renderBatchBar } from './selection.js';
import { inTrashView } from './trash.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const MSG_NO_MATCH = '未找到匹配的记事';
export const MSG_NO_NOTES = '没有记事';
const HIGHLIGHT_STYLE = 'background:#ffecb3;color:#d84315';

/** The search box's raw text. */
/** @type {string} */
export let searchKeyword = '';
/** Ids of the notes that matched the view and the keyword at the last render, in list order. */
/** @type {string[]} */
export let currentVisibleIds = [];

/** @param {string} text */
export function setSearchKeyword(text) {
  searchKeyword = text;
}

/**
 * Markup showing `text` with every occurrence of `kw` (ignoring letter case, left to right, not
 * overlapping) in a highlight span. Matching runs on the raw text and each piece is escaped on
 * its own, so no occurrence can begin or end inside an entity.
 * @param {string} text
 * @param {string} kw
 * @returns {string}
 */
export function highlightKeyword(text, kw) {
  text = String(text);
  if (!kw) return escapeHtml(text);
  const hay = text.toLowerCase();
  const needle = String(kw).toLowerCase();
  // Lower-casing may change the length of some characters; then positions would not line up
  // with the original text, so such text is shown without highlighting.
  if (hay.length !== text.length) return escapeHtml(text);
  let out = '';
  let from = 0;
  for (let at = hay.indexOf(needle, from); at !== -1; at = hay.indexOf(needle, from)) {
    out += escapeHtml(text.slice(from, at));
    out += `<span class="keyword-hit" style="${HIGHLIGHT_STYLE}">${escapeHtml(text.slice(at, at + needle.length))}</span>`;
    from = at + needle.length;
  }
  return out + escapeHtml(text.slice(from));
}

/**
 * The view test: trashed notes only in the trash view, never elsewhere; a category view keeps
 * its own category only.
 * @param {NoteRecord} file
 */
function inView(file) {
  const view = currentCategoryFilter;
  if (view === '__trash__') return !!file.trashed;
  if (file.trashed) return false;
  if (view === '__all__') return true;
  return (file.category || '') === view;
}

/** @param {string} cls @param {string} text */
function block(cls, text) {
  const div = document.createElement('div');
  div.className = cls;
  div.textContent = text;
  return div;
}

/**
 * Opens a row's note on a click. Used until the row-gesture handling wires the row itself.
 * @param {HTMLElement} row
 * @param {string} id
 */
function bindRowClick(row, id) {
  row.addEventListener('click', () => loadFile(id));
}

/**
 * One list row.
 * @param {NoteRecord} file
 * @param {string} kw the trimmed, lower-cased keyword
 */
function buildRow(file, kw) {
  const row = document.createElement('div');
  row.className = 'file-item';
  if (file.id === currentFileId) row.classList.add('active');
  if (selectionMode) row.classList.add('selectable');
  if (selectedIds.includes(file.id)) row.classList.add('selected');
  row.dataset.id = file.id;
  const check = block('check-box', '');
  const icon = block('file-icon', '\u{1F4C4}');
  const name = document.createElement('span');
  name.className = 'file-name';
  const shown = displayName(file);
  name.title = shown;
  if (kw) name.innerHTML = highlightKeyword(shown, kw);
  else name.textContent = shown;
  row.append(check, icon, name);
  if (!bindRowGestures(row, file.id)) bindRowClick(row, file.id);
  return row;
}

/** Rebuilds the list, then the category dropdown and the batch bar. */
export function renderFileList() {
  const list = document.getElementById('fileList');
  if (!list) return;
  const kw = searchKeyword.trim().toLowerCase();
  const matched = files.filter(
    (f) => inView(f) && (!kw || (f.title || f.name || '').toLowerCase().includes(kw))
  );
  currentVisibleIds = matched.map((f) => f.id);
  list.replaceChildren();

  if (!selectionMode) {
    for (const f of matched) list.append(buildRow(f, kw));
    if (kw && matched.length === 0) list.append(block('file-empty', MSG_NO_MATCH));
  } else {
    const visible = new Set(currentVisibleIds);
    /** @type {NoteRecord[]} */
    const extra = [];
    for (const id of selectedIds) {
      const f = files.find((x) => x.id === id);
      if (f && !visible.has(id)) extra.push(f);
    }
    if (matched.length) {
      if (kw) list.append(block('file-group-title', '搜索结果'));
      else if (currentCategoryFilter !== '__all__') list.append(block('file-group-title', '筛选结果'));
      for (const f of matched) list.append(buildRow(f, kw));
    }
    if (extra.length) {
      list.append(block('file-group-title', '已选择记事'));
      for (const f of extra) list.append(buildRow(f, kw));
    }
    if (!matched.length && !extra.length) list.append(block('file-empty', kw ? MSG_NO_MATCH : MSG_NO_NOTES));
  }
  renderCategoryDropdown();
  renderBatchBar();
}

/** Wires the search box and the new-note button of the sidebar header. */
export function initList() {
  const search = /** @type {HTMLInputElement} */ (document.getElementById('searchInput'));
  search.addEventListener('input', () => {
    searchKeyword = search.value;
    renderFileList();
  });
  const newBtn = /** @type {HTMLButtonElement} */ (document.getElementById('newFileBtn'));
  newBtn.addEventListener('click', () => {
    if (inTrashView()) {
      toast('废纸篓中不能新建记事');
      return;
    }
    if (!createFile('新记事')) return;
    setTimeout(() => document.getElementById('contentEditor')?.focus(), 0);
  });
}
