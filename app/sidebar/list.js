// The note list: one row per note of the current view, narrowed by the search box, in the order
// of the note store: first the notes whose name holds the keyword, then those whose body text
// does, each of those with a line of its body around the first hit. Drawn again whenever the
// notes or the view state change, reusing the rows it kept by note id; a renamed note only has
// its row's name changed. A long list has only the rows in and near the view in the document
// (list-window.js).
//
// The list and the row gestures (selection.js) import each other: the list has the gestures
// wired on it, and the gestures read the rows the list last showed and have the list drawn again
// after a drag that changed nothing. Both are the sidebar's list; the circle stays inside it.
import { files, storesReady } from '../store/persistence.js';
import { displayName } from '../store/formats.js';
import { bodyText, initBodyTexts, makeBodyTexts } from '../store/body-text.js';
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
import { clearOpeningMarks, markHitsOnOpening } from '../editor/find.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { escapeHtml } from '../util/text.js';
import { foldText, occurrences } from '../util/reader-text.js';
import { bindRowGestures, renderBatchBar } from './selection.js';
import { initListWindow, isDrawn, isListed, revealRow, showEntries } from './list-window.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const MSG_NO_MATCH = '未找到匹配的记事';
export const MSG_NO_NOTES = '没有记事';
const HIGHLIGHT_STYLE = 'background:#ffecb3;color:#d84315';
/** Characters of an excerpt's line shown before the first hit, and after it at most. */
const EXCERPT_BEFORE = 12;
const EXCERPT_AFTER = 80;

/** Ids of the notes that matched the view and the keyword at the last render, in list order. */
/** @type {string[]} */
export let currentVisibleIds = [];

/** Ids of the notes listed at the last render for their body alone (after the name matches). */
/** @type {Set<string>} */
let bodyMatchIds = new Set();

/**
 * The keyword as the search box holds it: trimmed, lower-cased for the names, folded for the
 * bodies (empty when there is none).
 */
function keywords() {
  const raw = searchKeyword.trim();
  return { raw, name: raw.toLowerCase(), body: raw ? foldText(raw) : '' };
}

/**
 * The name test: the note's title, else its name, holds the lower-cased keyword.
 * @param {NoteRecord} file
 * @param {string} kw  lower-cased, not empty
 */
function nameMatches(file, kw) {
  return (file.title || file.name || '').toLowerCase().includes(kw);
}

/**
 * Where a note is listed for this keyword: 'name' (every note without a keyword), 'body', or
 * null when it is not.
 * @param {NoteRecord} file
 * @param {{name: string, body: string}} kw
 * @returns {'name' | 'body' | null}
 */
function matchOf(file, kw) {
  if (!inView(file)) return null;
  if (!kw.name || nameMatches(file, kw.name)) return 'name';
  return bodyText(file).folded.includes(kw.body) ? 'body' : null;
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
 * Markup of one line of a body around the first hit of the folded keyword, each hit in it
 * highlighted as a name hit is; empty when the body does not hold it.
 * @param {NoteRecord} file
 * @param {string} kw  the folded keyword, not empty
 */
export function excerptMarkup(file, kw) {
  const { text, folded } = bodyText(file);
  const first = folded.indexOf(kw);
  if (first < 0) return '';
  const lineStart = text.lastIndexOf('\n', first) + 1;
  const lineEnd = text.indexOf('\n', first);
  const stop = Math.min(lineEnd < 0 ? text.length : lineEnd, first + kw.length + EXCERPT_AFTER);
  let start = Math.max(lineStart, first - EXCERPT_BEFORE);
  // Not in the middle of a surrogate pair, and not on blanks that only push the hit right.
  if (start > lineStart && /[\uDC00-\uDFFF]/.test(text[start])) start--;
  while (start < first && /\s/.test(text[start])) start++;
  let out = text.slice(lineStart, start).trim() !== '' ? '…' : '';
  const line = text.slice(start, stop);
  let from = 0;
  for (const at of occurrences(folded.slice(start, stop), kw)) {
    out += escapeHtml(line.slice(from, at));
    out += `<span class="keyword-hit" style="${HIGHLIGHT_STYLE}">${escapeHtml(line.slice(at, at + kw.length))}</span>`;
    from = at + kw.length;
  }
  return out + escapeHtml(line.slice(from));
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
 * A kept row: its element, its name element, the name and keyword the name shows, and for a
 * body match the line of its body (with the body and keyword that line was made from).
 * @typedef {{
 *   row: HTMLElement, name: HTMLElement, shown: string | null, kw: string | null,
 *   excerpt: HTMLElement | null, excerptOf: string | null, excerptKw: string | null,
 * }} KeptRow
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
    kept = { row, name, shown: null, kw: null, excerpt: null, excerptOf: null, excerptKw: null };
    keptRows.set(id, kept);
  }
  return kept;
}

/**
 * Shows the line of the body around the first hit under the name, or takes it away (`bodyKw`
 * empty).
 * @param {KeptRow} kept
 * @param {NoteRecord} file
 * @param {string} bodyKw  the folded keyword of a body match; empty for any other row
 */
function showExcerpt(kept, file, bodyKw) {
  if (!bodyKw) {
    if (kept.excerpt) {
      kept.excerpt.remove();
      kept.excerpt = null;
      kept.excerptOf = kept.excerptKw = null;
    }
    return;
  }
  const content = bodyText(file).content;
  if (kept.excerpt && kept.excerptOf === content && kept.excerptKw === bodyKw) return;
  if (!kept.excerpt) {
    kept.excerpt = document.createElement('span');
    kept.excerpt.className = 'file-excerpt';
    kept.row.append(kept.excerpt);
  }
  kept.excerpt.innerHTML = excerptMarkup(file, bodyKw);
  kept.excerptOf = content;
  kept.excerptKw = bodyKw;
}

/**
 * Brings a kept row in line with its note and the view: the classes are set whole (so whatever a
 * gesture or a drag left on the row goes, as with a new row), the name only when it changed.
 * @param {NoteRecord} file
 * @param {string} kw  the lower-cased keyword the name shows
 * @param {ReadonlySet<string>} selected
 * @param {string} bodyKw  the folded keyword, for a row listed for its body; else empty
 */
function freshRow(file, kw, selected, bodyKw) {
  const kept = keptRow(file.id);
  let cls = 'file-item';
  if (bodyKw) cls += ' body-match';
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
  showExcerpt(kept, file, bodyKw);
  return kept.row;
}

/** Fields whose change shows only in a row's name, or a body match's line. */
const NAME_FIELDS = new Set(['title', 'name', 'content', 'updated']);

/**
 * Shows the new names (and the new lines of body matches) of changed notes in their rows, when
 * each row stays where it is: the note is listed as before, for its name or for its body (or is
 * not listed and still does not match). Returns false when the list must be drawn again instead.
 * @param {readonly string[]} ids
 */
function renameRows(ids) {
  if (selectionMode) return false;
  const kw = keywords();
  const selected = new Set(selectedIds);
  for (const id of ids) {
    const file = files.find((f) => f.id === id);
    if (!file) return false;
    const listed = isListed(id) ? (bodyMatchIds.has(id) ? 'body' : 'name') : null;
    const match = matchOf(file, kw);
    if (listed !== match) return false;
    // A row out of the drawn part is brought up to date when it is drawn.
    if (listed && isDrawn(id)) freshRow(file, kw.name, selected, match === 'body' ? kw.body : '');
  }
  return true;
}

/** Whether the bodies' plain texts have been set to be made (once the first list is drawn). */
let bodyTextsStarted = false;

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
  // The bodies' plain texts are made in slices after the first list is drawn, off the start.
  if (!bodyTextsStarted) {
    bodyTextsStarted = true;
    makeBodyTexts();
  }
  dropGoneRows();
  const kw = keywords();
  // The name matches in store order, then the notes of the view whose body alone matches.
  /** @type {NoteRecord[]} */
  const matched = [];
  /** @type {NoteRecord[]} */
  const byBody = [];
  for (const f of files) {
    const match = matchOf(f, kw);
    if (match === 'name') matched.push(f);
    else if (match === 'body') byBody.push(f);
  }
  bodyMatchIds = new Set(byBody.map((f) => f.id));
  for (const f of byBody) matched.push(f);
  currentVisibleIds = matched.map((f) => f.id);
  const selected = new Set(selectedIds);
  /** @type {(NoteRecord | HTMLElement)[]} */
  let entries;

  if (!selectionMode) {
    entries = matched;
    if (kw.raw && matched.length === 0) entries = [block('file-empty', MSG_NO_MATCH)];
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
      if (kw.raw) entries.push(block('file-group-title', '搜索结果'));
      else if (currentCategoryFilter !== ALL_KEY)
        entries.push(block('file-group-title', '筛选结果'));
      entries.push(...matched);
    }
    if (extra.length) {
      entries.push(block('file-group-title', '已选择记事'));
      entries.push(...extra);
    }
    if (!matched.length && !extra.length)
      entries.push(block('file-empty', kw.raw ? MSG_NO_MATCH : MSG_NO_NOTES));
  }
  // Only the part in and near the view is drawn (list-window.js); a note's row is brought up to
  // date when it is drawn.
  const rowOf = (/** @type {NoteRecord} */ f) =>
    freshRow(f, kw.name, selected, bodyMatchIds.has(f.id) ? kw.body : '');
  showEntries(entries, (e) => (e instanceof HTMLElement ? e : rowOf(e)), bodyMatchIds);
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
  initBodyTexts();
  search.addEventListener('input', () => setKeyword(search.value));
  els.newFileBtn.addEventListener('click', () => {
    if (!newNote()) return;
    setTimeout(() => els.body.focus(), 0);
  });
  // A note opened from a body match shows every hit of the keyword in its body.
  markHitsOnOpening((id) => (bodyMatchIds.has(id) ? searchKeyword.trim() : ''));
  subscribe((change) => {
    if (change.kind !== 'notes') return;
    // A body save changes nothing the list shows, unless bodies are being searched.
    const kw = searchKeyword.trim();
    if (change.fields && change.fields.every((f) => f === 'content') && !kw) return;
    if (change.fields && change.ids && change.fields.every((f) => NAME_FIELDS.has(f))) {
      if (renameRows(change.ids)) return;
    }
    renderFileList();
  });
  subscribeView((change) => {
    if (change === 'picked') return;
    // The marks an opened note shows are of the keyword the box held.
    if (change === 'search') clearOpeningMarks();
    renderFileList();
  });
}
