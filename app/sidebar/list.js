// The note list: one row per note of the current view, narrowed by the name search, in the
// order of the note store. Rebuilt in full whenever the notes or the view state change.
//
// The list and the row gestures (selection.js) import each other: the list gives every row its
// gestures, and the gestures read the rows the list last showed and have the list drawn again
// after a drag that changed nothing. Both are the sidebar's list; the circle stays inside it.
import { files } from '../store/persistence.js';
import { displayName } from '../store/formats.js';
import { subscribe } from '../store/events.js';
import {
  ALL_KEY,
  TRASH_KEY,
  currentFileId,
  currentCategoryFilter,
  selectionMode,
  selectedIds,
  searchKeyword,
  inTrashView,
  setKeyword,
  subscribeView,
} from '../state/view.js';
import { createAndOpenNote } from '../editor/editing.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { escapeHtml } from '../util/text.js';
import { bindRowGestures, renderBatchBar } from './selection.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const MSG_NO_MATCH = '未找到匹配的记事';
export const MSG_NO_NOTES = '没有记事';
const HIGHLIGHT_STYLE = 'background:#ffecb3;color:#d84315';

/** Ids of the notes that matched the view and the keyword at the last render, in list order. */
/** @type {string[]} */
export let currentVisibleIds = [];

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
  if (view === TRASH_KEY) return !!file.trashed;
  if (file.trashed) return false;
  if (view === ALL_KEY) return true;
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
  bindRowGestures(row, file.id);
  return row;
}

/** Rebuilds the list, then the batch bar, whose select-all label depends on the rows shown. */
export function renderFileList() {
  const list = els.fileList;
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
      else if (currentCategoryFilter !== ALL_KEY)
        list.append(block('file-group-title', '筛选结果'));
      for (const f of matched) list.append(buildRow(f, kw));
    }
    if (extra.length) {
      list.append(block('file-group-title', '已选择记事'));
      for (const f of extra) list.append(buildRow(f, kw));
    }
    if (!matched.length && !extra.length)
      list.append(block('file-empty', kw ? MSG_NO_MATCH : MSG_NO_NOTES));
  }
  renderBatchBar();
}

/** Wires the search box and the new-note button, and redraws the list after every change. */
export function initList() {
  const search = els.searchInput;
  search.addEventListener('input', () => setKeyword(search.value));
  els.newFileBtn.addEventListener('click', () => {
    if (inTrashView()) {
      toast('废纸篓中不能新建记事');
      return;
    }
    if (!createAndOpenNote('新记事')) return;
    setTimeout(() => els.body.focus(), 0);
  });
  // A body save changes nothing the list shows.
  subscribe((change) => {
    if (change.kind !== 'notes') return;
    if (change.fields && change.fields.every((f) => f === 'content')) return;
    renderFileList();
  });
  subscribeView((change) => {
    if (change !== 'picked') renderFileList();
  });
}
