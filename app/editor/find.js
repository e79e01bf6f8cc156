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
 * Start positions of the occurrences of `term` in `text`, case-insensitive, left to right and
 * without overlap. Positions found in the lower-cased text are used in the unchanged text.
 * @param {string} text
 * @param {string} lowerTerm  the term, already lower-cased
 */
function findOccurrences(text, lowerTerm) {
  const lower = text.toLowerCase();
  /** @type {number[]} */
  const found = [];
  let from = 0;
  for (;;) {
    const at = lower.indexOf(lowerTerm, from);
    if (at < 0) break;
    found.push(at);
    from = at + lowerTerm.length;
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
    const starts = findOccurrences(text, lowerTerm);
    if (!starts.length) continue;
    /** @type {Node[]} */
    const pieces = [];
    let pos = 0;
    for (const start of starts) {
      if (start > pos) pieces.push(document.createTextNode(text.slice(pos, start)));
      const end = Math.min(text.length, start + term.length);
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
    const starts = findOccurrences(text, lowerTerm);
    if (!starts.length) continue;
    total += starts.length;
    // Built piece by piece so that the replacement goes in literally (`$&` stays `$&`).
    let out = '';
    let pos = 0;
    for (const start of starts) {
      out += text.slice(pos, start) + replacement;
      pos = Math.min(text.length, start + term.length);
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
