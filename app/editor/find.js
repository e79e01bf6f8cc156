// Find and replace in the body: the search panel's marks around every occurrence, the current
// hit, and replacing every occurrence at once.
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { currentFileId, subscribeView } from '../state/view.js';
import { isReadOnly, saveBodyNow, updateWordCount } from './editing.js';
import { closePanels, isFindPanelOpen, togglePanel } from './panels.js';
import { beginBodyChange, endBodyChange, onBodyRestored } from './undo.js';

/** The search marks of the last search, in document order. */
/** @type {HTMLElement[]} */
let hitEls = [];
/** Index into `hitEls` of the current hit; -1 when there is none. */
let currentHit = -1;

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
    if (change === 'open' && currentFileId !== null) clearSearchMarks();
  });
}
