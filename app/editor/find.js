// Find and replace in the body: the search panel's marks around every occurrence, the current
// hit, and replacing every occurrence at once. A note opened from the list's search in bodies
// shows the list's keyword marked the same way.
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { currentFileId, selectionMode, subscribeView } from '../state/view.js';
import { foldText, occurrences, readerTextOf } from '../util/reader-text.js';
import { isReadOnly, saveBodyNow, updateWordCount } from './editing.js';
import { alsoCloseWithPanels, closePanels, isFindPanelOpen, togglePanel } from './panels.js';
import { beginBodyChange, endBodyChange, onBodyRestored } from './undo.js';

/** The search marks of the last search, in document order. */
/** @type {HTMLElement[]} */
let hitEls = [];
/** Index into `hitEls` of the current hit; -1 when there is none. */
let currentHit = -1;
/** True while the marks are those a note was opened with (the list's keyword). */
let openingMarks = false;
/**
 * The keyword whose hits a note opened now shows: the list's, for a note it listed for its
 * body; empty for any other.
 * @type {(id: string) => string}
 */
let openingKeyword = () => '';

// ---- Search marks --------------------------------------------------------------------------

/**
 * Removes every search mark from `root`, keeping its content in place, and merges the text
 * nodes. On the live body (the default) it also resets the hit list and the counter; on a copy
 * made for storing, the live highlights are left alone.
 * @param {HTMLElement} [root]
 */
export function clearSearchMarks(root) {
  const body = els.body;
  const target = root ?? body;
  for (const mark of Array.from(target.querySelectorAll('mark.search-hit'))) {
    mark.replaceWith(...Array.from(mark.childNodes));
  }
  target.normalize();
  if (target === body) {
    openingMarks = false;
    hitEls = [];
    currentHit = -1;
    els.searchCount.textContent = '0/0';
  }
}

/**
 * The text lower-cased, with each lower-cased position's place in the text. Lower-casing may
 * change a character's length ("İ" becomes "i" and a combining dot), so the text is lower-cased
 * one character at a time wherever the whole text's length changes; `at[i]` is the place in the
 * text of the character that lower-cased position i came from, `at[lower.length]` its end, and
 * `start[i]` tells whether position i is the first of that character's lower-case form.
 * @param {string} text
 * @returns {{lower: string, at: number[] | null, start: boolean[] | null}}
 */
function lowerWithPlaces(text) {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return { lower, at: null, start: null };
  let out = '';
  /** @type {number[]} */
  const at = [];
  /** @type {boolean[]} */
  const start = [];
  let i = 0;
  for (const ch of text) {
    const low = ch.toLowerCase();
    for (let k = 0; k < low.length; k++) {
      at.push(i);
      start.push(k === 0);
    }
    out += low;
    i += ch.length;
  }
  at.push(text.length);
  start.push(true);
  return { lower: out, at, start };
}

/**
 * The occurrences of `term` in `text` as [start, end) places in the unchanged text,
 * case-insensitive, left to right and without overlap. A match in the lower-cased text counts
 * only where it begins and ends on whole characters of the text, so each range holds exactly
 * the characters that matched.
 * @param {string} text
 * @param {string} lowerTerm  the term, already lower-cased
 * @returns {[number, number][]}
 */
function findOccurrences(text, lowerTerm) {
  const { lower, at, start } = lowerWithPlaces(text);
  /** @type {[number, number][]} */
  const found = [];
  let from = 0;
  for (;;) {
    const pos = lower.indexOf(lowerTerm, from);
    if (pos < 0) break;
    const end = pos + lowerTerm.length;
    if (!at || !start) {
      found.push([pos, end]);
      from = end;
    } else if (start[pos] && start[end]) {
      found.push([at[pos], at[end]]);
      from = end;
    } else {
      from = pos + 1;
    }
  }
  return found;
}

/** All text nodes of the body in document order. */
function bodyTextNodes() {
  const walker = document.createTreeWalker(els.body, NodeFilter.SHOW_TEXT);
  /** @type {Text[]} */
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(/** @type {Text} */ (n));
  return nodes;
}

/** The find field's text without surrounding white space. */
function findTerm() {
  return els.findInput.value.trim();
}

/** Rebuilds the search marks for the find field's text. */
export function doSearch() {
  clearSearchMarks();
  if (!isFindPanelOpen()) return;
  const term = findTerm();
  if (!term) return;
  const lowerTerm = term.toLowerCase();
  for (const node of bodyTextNodes()) {
    const text = node.data;
    const found = findOccurrences(text, lowerTerm);
    if (!found.length) continue;
    /** @type {Node[]} */
    const pieces = [];
    let pos = 0;
    for (const [start, end] of found) {
      if (start > pos) pieces.push(document.createTextNode(text.slice(pos, start)));
      const mark = document.createElement('mark');
      mark.className = 'search-hit';
      mark.textContent = text.slice(start, end);
      pieces.push(mark);
      hitEls.push(mark);
      pos = end;
    }
    if (pos < text.length) pieces.push(document.createTextNode(text.slice(pos)));
    node.replaceWith(...pieces);
  }
  if (hitEls.length) {
    currentHit = 0;
    updateHitView();
  } else {
    updateHitView();
    toast('未找到「' + term + '」');
  }
}

/** Marks the current hit, scrolls it into view and updates the counter. */
export function updateHitView() {
  hitEls.forEach((mark, i) => mark.classList.toggle('search-hit-current', i === currentHit));
  const current = hitEls[currentHit];
  if (current) {
    try {
      current.scrollIntoView({ block: 'center', behavior: 'smooth' });
    } catch {
      // A hit that cannot be scrolled to stays where it is.
    }
  }
  els.searchCount.textContent = hitEls.length ? `${currentHit + 1}/${hitEls.length}` : '0/0';
}

/**
 * Moves the current hit by `delta`, wrapping around at both ends.
 * @param {number} delta
 */
export function goToHit(delta) {
  const n = hitEls.length;
  if (!n) return;
  currentHit = (currentHit + delta + n) % n;
  updateHitView();
}

/** Replaces every occurrence of the find text in the body by the replace text, then saves. */
export function replaceAll() {
  if (isReadOnly()) return;
  const term = findTerm();
  if (!term) {
    toast('请输入要查找的内容');
    return;
  }
  clearSearchMarks();
  beginBodyChange();
  const lowerTerm = term.toLowerCase();
  const replacement = els.replaceInput.value;
  let total = 0;
  for (const node of bodyTextNodes()) {
    const text = node.data;
    const found = findOccurrences(text, lowerTerm);
    if (!found.length) continue;
    total += found.length;
    // Built piece by piece so that the replacement goes in literally (`$&` stays `$&`).
    let out = '';
    let pos = 0;
    for (const [start, end] of found) {
      out += text.slice(pos, start) + replacement;
      pos = end;
    }
    node.data = out + text.slice(pos);
  }
  els.body.normalize();
  endBodyChange();
  if (total > 0) {
    saveBodyNow();
    updateWordCount();
    doSearch();
    toast('已替换 ' + total + ' 处');
  } else {
    toast('未找到可替换的内容');
  }
}

// ---- Marks of an opened note ---------------------------------------------------------------

/**
 * Marks every occurrence of `term` in the body as the list's search finds it in a body: in the
 * text a reader sees, ignoring letter case and the width of Latin letters and digits. An
 * occurrence that crosses elements (part of it bold) gets a mark in each; the first is its hit.
 * The first hit is current and scrolled into view.
 * @param {string} term  not empty
 */
function markOpened(term) {
  clearSearchMarks();
  const needle = foldText(term);
  const { text, nodes, starts } = readerTextOf(els.body);
  const hits = occurrences(foldText(text), needle);
  if (!hits.length) return;
  // Each node's pieces to mark: [start, end) in the node, and the hit whose first piece it is.
  /** @type {Map<Text, {from: number, to: number, hit: number}[]>} */
  const pieces = new Map();
  let k = 0;
  hits.forEach((at, hit) => {
    const end = at + needle.length;
    while (k + 1 < nodes.length && starts[k + 1] <= at) k++;
    let first = true;
    for (let j = k; j < nodes.length && starts[j] < end; j++) {
      const from = Math.max(at, starts[j]) - starts[j];
      const to = Math.min(end, starts[j] + nodes[j].data.length) - starts[j];
      if (to <= from) continue;
      const list = pieces.get(nodes[j]) ?? [];
      list.push({ from, to, hit: first ? hit : -1 });
      pieces.set(nodes[j], list);
      first = false;
    }
  });
  /** @type {HTMLElement[]} */
  const firsts = new Array(hits.length);
  for (const [node, list] of pieces) {
    const data = node.data;
    /** @type {Node[]} */
    const out = [];
    let pos = 0;
    for (const { from, to, hit } of list) {
      if (from > pos) out.push(document.createTextNode(data.slice(pos, from)));
      const mark = document.createElement('mark');
      mark.className = 'search-hit';
      mark.textContent = data.slice(from, to);
      out.push(mark);
      if (hit >= 0) firsts[hit] = mark;
      pos = to;
    }
    if (pos < data.length) out.push(document.createTextNode(data.slice(pos)));
    node.replaceWith(...out);
  }
  hitEls = firsts.filter(Boolean);
  openingMarks = true;
  currentHit = 0;
  updateHitView();
}

/**
 * Tells the find panel where an opened note's keyword comes from (the note list).
 * @param {(id: string) => string} keyword
 */
export function markHitsOnOpening(keyword) {
  openingKeyword = keyword;
}

/** Removes the marks a note was opened with; the find panel's own stay. */
export function clearOpeningMarks() {
  if (!openingMarks) return;
  const body = els.body;
  // While the body is edited the caret stays where it is: unwrapping a mark moves its text out,
  // which would take the caret along to the mark's place, so it is put back on the same text.
  const sel = document.activeElement === body ? getSelection() : null;
  const keep = sel && sel.rangeCount ? sel : null;
  const [anchor, anchorAt, focus, focusAt] = keep
    ? [keep.anchorNode, keep.anchorOffset, keep.focusNode, keep.focusOffset]
    : [null, 0, null, 0];
  for (const mark of Array.from(body.querySelectorAll('mark.search-hit'))) {
    mark.replaceWith(...Array.from(mark.childNodes));
  }
  if (keep && anchor && focus && body.contains(anchor) && body.contains(focus)) {
    keep.setBaseAndExtent(anchor, anchorAt, focus, focusAt);
  }
  // Merging the text nodes keeps the caret in place.
  clearSearchMarks();
}

// ---- Set-up --------------------------------------------------------------------------------

/** Sets up the search panel; a note that is opened starts without marks. */
export function initFind() {
  const { findInput, replaceInput, searchPanel, searchToolBtn: toolBtn } = els;
  // An undone or redone change puts back markup without marks: the hit list goes too.
  onBodyRestored(() => clearSearchMarks());

  toolBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    if (togglePanel(toolBtn, searchPanel)) {
      findInput.focus();
      findInput.select();
      doSearch();
    } else {
      clearSearchMarks();
    }
  });

  findInput.addEventListener('input', doSearch);
  findInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    goToHit(e.shiftKey ? -1 : 1);
  });
  replaceInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    replaceAll();
  });
  els.prevBtn.addEventListener('click', () => goToHit(-1));
  els.nextBtn.addEventListener('click', () => goToHit(1));
  els.replaceAllBtn.addEventListener('click', replaceAll);
  els.searchCloseBtn.addEventListener('click', () => {
    closePanels();
    clearSearchMarks();
  });
  subscribeView((change) => {
    if (change !== 'open' || currentFileId === null) return;
    clearSearchMarks();
    const id = currentFileId;
    const term = openingKeyword(id);
    // Once the opening has run to its end and the editor shows the note, so that the first hit
    // can be scrolled to.
    if (term) queueMicrotask(() => currentFileId === id && markOpened(term));
  });
  // The marks a note was opened with go with the first edit of the body, when a panel or the
  // media menu opens, and with Escape.
  const body = els.body;
  body.addEventListener('input', (e) => {
    if (!(/** @type {InputEvent} */ (e).isComposing)) clearOpeningMarks();
  });
  body.addEventListener('compositionend', clearOpeningMarks);
  alsoCloseWithPanels(clearOpeningMarks);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !e.isComposing && !selectionMode) clearOpeningMarks();
  });
}
