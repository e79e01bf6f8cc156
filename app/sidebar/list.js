// The note list: one row per note of the current view, narrowed by the name search, in the
// order of the note store. Drawn again whenever the notes or the view state change, reusing the
// rows it kept by note id; a renamed note only has its row's name changed. A long list has only
// the rows in and near the view in the document (list-window.js).
//
// The list and the row gestures (selection.js) import each other: the list has the gestures
// wired on it, and the gestures read the rows the list last showed and have the list drawn again
// after a drag that changed nothing. Both are the sidebar's list; the circle stays inside it.
import { files, storesReady } from '../store/persistence.js';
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
import { initListWindow, isDrawn, isListed, revealRow, showEntries } from './list-window.js';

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

const SVG_NS = 'http://www.w3.org/2000/svg';

/** @type {SVGSVGElement | null} */
let fileIconTemplate = null;

/**
 * The row's document icon: a sheet with a folded corner and ruled lines, drawn rather than taken
 * from an emoji font, which a bare system lacks. Built once, cloned for each row.
 */
function fileIcon() {
  if (!fileIconTemplate) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    /** @type {[string, Record<string, string>][]} */
    const parts = [
      ['M3.5 1.5h6l3 3v10h-9z', { fill: '#fff', stroke: '#8f8775' }],
      ['M9.5 1.5v3h3', { fill: 'none', stroke: '#8f8775' }],
      ['M5.5 7.5h5M5.5 9.75h5M5.5 12h3', { fill: 'none', stroke: '#b3ab98' }],
    ];
    for (const [d, attrs] of parts) {
      const path = document.createElementNS(SVG_NS, 'path');
      path.setAttribute('d', d);
      for (const [k, v] of Object.entries(attrs)) path.setAttribute(k, v);
      svg.append(path);
    }
    fileIconTemplate = svg;
  }
  return fileIconTemplate.cloneNode(true);
}

/** @param {string} cls @param {string} text */
function block(cls, text) {
  const div = document.createElement('div');
  div.className = cls;
  div.textContent = text;
  return div;
}

/**
 * A kept row: its element, its name element, and the name and keyword the name shows.
 * @typedef {{row: HTMLElement, name: HTMLElement, shown: string | null, kw: string | null}} KeptRow
 */

/** Rows are kept by note id and reused by every render; a row is built once per note. */
/** @type {Map<string, KeptRow>} */
const keptRows = new Map();

/**
 * The kept row of a note, built on first use.
 * @param {string} id
 */
function keptRow(id) {
  let kept = keptRows.get(id);
  if (!kept) {
    const row = document.createElement('div');
    row.dataset.id = id;
    const name = document.createElement('span');
    name.className = 'file-name';
    const icon = block('file-icon', '');
    icon.append(fileIcon());
    row.append(block('check-box', ''), icon, name);
    kept = { row, name, shown: null, kw: null };
    keptRows.set(id, kept);
  }
  return kept;
}

/**
 * Brings a kept row in line with its note and the view: the classes are set whole (so whatever a
 * gesture or a drag left on the row goes, as with a new row), the name only when it changed.
 * @param {NoteRecord} file
 * @param {string} kw
 * @param {ReadonlySet<string>} selected
 */
function freshRow(file, kw, selected) {
  const kept = keptRow(file.id);
  let cls = 'file-item';
  if (file.id === currentFileId) cls += ' active';
  if (selectionMode) cls += ' selectable';
  if (selected.has(file.id)) cls += ' selected';
  if (kept.row.className !== cls) kept.row.className = cls;
  if (kept.row.hasAttribute('style')) kept.row.removeAttribute('style');
  const shown = displayName(file);
  if (shown !== kept.shown || kw !== kept.kw) {
    kept.name.title = shown;
    if (kw) kept.name.innerHTML = highlightKeyword(shown, kw);
    else kept.name.textContent = shown;
    kept.shown = shown;
    kept.kw = kw;
  }
  return kept.row;
}

/** Fields whose change shows only in a row's name. */
const NAME_FIELDS = new Set(['title', 'name', 'content', 'updated']);

/**
 * Shows the new names of renamed notes in their rows, when each row stays where it is: the note
 * is listed and still matches the keyword (or is not listed and still does not match). Returns
 * false when the list must be drawn again instead.
 * @param {readonly string[]} ids
 */
function renameRows(ids) {
  if (selectionMode) return false;
  const kw = searchKeyword.trim().toLowerCase();
  const selected = new Set(selectedIds);
  for (const id of ids) {
    const file = files.find((f) => f.id === id);
    if (!file) return false;
    const listed = isListed(id);
    const matches =
      inView(file) && (!kw || (file.title || file.name || '').toLowerCase().includes(kw));
    if (listed !== matches) return false;
    // A row out of the drawn part is brought up to date when it is drawn.
    if (listed && isDrawn(id)) freshRow(file, kw, selected);
  }
  return true;
}

/** Forgets the kept rows of notes that are gone, once there are more rows than notes. */
function dropGoneRows() {
  if (keptRows.size <= files.length) return;
  const ids = new Set(files.map((f) => f.id));
  for (const id of Array.from(keptRows.keys())) if (!ids.has(id)) keptRows.delete(id);
}

/**
 * Draws the list from the notes and the view state, reusing the rows it drew before (and dropping
 * the start-up loading message), then the batch bar, whose select-all label depends on the rows
 * shown.
 */
export function renderFileList() {
  // Until the stores are read the list keeps its loading message: no list of notes exists yet.
  if (!storesReady()) return;
  dropGoneRows();
  const kw = searchKeyword.trim().toLowerCase();
  const matched = files.filter(
    (f) => inView(f) && (!kw || (f.title || f.name || '').toLowerCase().includes(kw))
  );
  currentVisibleIds = matched.map((f) => f.id);
  const selected = new Set(selectedIds);
  /** @type {(NoteRecord | HTMLElement)[]} */
  let entries;

  if (!selectionMode) {
    entries = matched;
    if (kw && matched.length === 0) entries = [block('file-empty', MSG_NO_MATCH)];
  } else {
    entries = [];
    const visible = new Set(currentVisibleIds);
    // The selected notes the view does not show, in the order they were selected; found in one
    // pass over the notes (a lookup per selected note grew with the square of the selection).
    /** @type {Map<string, NoteRecord>} */
    const hidden = new Map();
    for (const f of files) {
      if (selected.has(f.id) && !visible.has(f.id) && !hidden.has(f.id)) hidden.set(f.id, f);
    }
    /** @type {NoteRecord[]} */
    const extra = [];
    for (const id of selectedIds) {
      const f = hidden.get(id);
      if (f) extra.push(f);
    }
    if (matched.length) {
      if (kw) entries.push(block('file-group-title', '搜索结果'));
      else if (currentCategoryFilter !== ALL_KEY)
        entries.push(block('file-group-title', '筛选结果'));
      entries.push(...matched);
    }
    if (extra.length) {
      entries.push(block('file-group-title', '已选择记事'));
      entries.push(...extra);
    }
    if (!matched.length && !extra.length)
      entries.push(block('file-empty', kw ? MSG_NO_MATCH : MSG_NO_NOTES));
  }
  // Only the part in and near the view is drawn (list-window.js); a note's row is brought up to
  // date when it is drawn.
  showEntries(entries, (e) => (e instanceof HTMLElement ? e : freshRow(e, kw, selected)));
  renderBatchBar();
}

/**
 * Creates a note and opens it, as the new-note button does; in the trash view it says why not.
 * @returns {string | undefined} the new note's id
 */
export function newNote() {
  if (inTrashView()) {
    toast('废纸篓中不能新建记事');
    return undefined;
  }
  const id = createAndOpenNote('新记事');
  // The new note is listed first; a list scrolled down shows it.
  if (id) revealRow(id);
  return id;
}

/** Wires the search box and the new-note button, and redraws the list after every change. */
export function initList() {
  const search = els.searchInput;
  initListWindow(els.fileList);
  bindRowGestures(els.fileList);
  search.addEventListener('input', () => setKeyword(search.value));
  els.newFileBtn.addEventListener('click', () => {
    if (!newNote()) return;
    setTimeout(() => els.body.focus(), 0);
  });
  // A body save changes nothing the list shows.
  subscribe((change) => {
    if (change.kind !== 'notes') return;
    if (change.fields && change.fields.every((f) => f === 'content')) return;
    if (change.fields && change.ids && change.fields.every((f) => NAME_FIELDS.has(f))) {
      if (renameRows(change.ids)) return;
    }
    renderFileList();
  });
  subscribeView((change) => {
    if (change !== 'picked') renderFileList();
  });
}
