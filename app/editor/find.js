// Find and replace in the body, the four bottom panels, the saved selection of the body and the
// body's Enter handling inside list items.
import { currentFileId, editMode, cleanContentHTML, updateWordCount, MSG_TOO_LARGE } from './editing.js';
import { updateFile } from '../store/operations.js';
import { toast } from './toast.js';
import { closeMediaMenu } from './media-menu.js';
import { inTrashView } from '../sidebar/trash.js';

const ZWSP = '\u200B';
const PANEL_IDS = ['fontPanel', 'paragraphPanel', 'searchPanel', 'insertMenu'];
const TOOL_BUTTON_IDS = ['fontToolBtn', 'paragraphToolBtn', 'searchToolBtn', 'insertToolBtn'];

/** The search marks of the last search, in document order. */
/** @type {HTMLElement[]} */
let hitEls = [];
/** Index into `hitEls` of the current hit; -1 when there is none. */
let currentHit = -1;

/**
 * A copy of the last selection range that lay inside the body. A range whose nodes have left
 * the body (another note was opened) counts as none.
 * @type {Range | null}
 */
export let savedRange = null;

/**
 * Replaces the saved selection; for the commands that place the caret themselves.
 * @param {Range | null} range
 */
export function setSavedRange(range) {
  savedRange = range ? range.cloneRange() : null;
}

/** @param {string} id */
const el = (id) => /** @type {HTMLElement | null} */ (document.getElementById(id));
/** The body element. */
export const bodyEl = () => /** @type {HTMLElement} */ (document.getElementById('contentEditor'));

/**
 * True when `node` is the body or lies inside it.
 * @param {Node | null | undefined} node
 */
export function inBody(node) {
  const body = bodyEl();
  return !!node && !!body && body.contains(node);
}

/** True while the body must not be changed: it is read-only, as in the trash view. */
export function isReadOnly() {
  return !editMode || inTrashView();
}

/**
 * Stores the open note's body now, cleaned of search marks. With no note open nothing is stored.
 */
export function saveBodyNow() {
  if (!currentFileId) return;
  let html;
  try {
    html = cleanContentHTML();
  } catch {
    // A body beyond what the engine can serialise keeps the stored one.
    toast(MSG_TOO_LARGE);
    return;
  }
  updateFile(currentFileId, { content: html });
}

// ---- Bottom panels -------------------------------------------------------------------------

/** Closes the four bottom panels and the media menu. Search marks and selections stay. */
export function closePanels() {
  for (const id of PANEL_IDS) el(id)?.classList.remove('visible');
  for (const id of TOOL_BUTTON_IDS) el(id)?.classList.remove('active');
  closeMediaMenu();
}

/**
 * The common toggle of a tool button: closes every panel, then opens the button's own panel if
 * it was closed. Returns true when the panel is now open.
 * @param {HTMLElement} button
 * @param {HTMLElement} panel
 */
export function togglePanel(button, panel) {
  const wasOpen = panel.classList.contains('visible');
  closePanels();
  if (!wasOpen) {
    panel.classList.add('visible');
    button.classList.add('active');
  }
  return !wasOpen;
}

/** True while the search panel is open. */
export function isFindPanelOpen() {
  return !!el('searchPanel')?.classList.contains('visible');
}

// ---- Saved selection -----------------------------------------------------------------------

/** Keeps a copy of the current selection if it lies in the body. */
export function saveSelection() {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  if (inBody(range.commonAncestorContainer)) savedRange = range.cloneRange();
}

/**
 * Makes the saved range the selection again, or puts a caret at the end of the body when there
 * is no usable saved range. Does not focus the body.
 */
export function restoreSelection() {
  const sel = window.getSelection();
  if (!sel) return;
  const body = bodyEl();
  /** @type {Range} */
  let range;
  if (savedRange && inBody(savedRange.commonAncestorContainer)) {
    range = savedRange.cloneRange();
  } else {
    range = document.createRange();
    range.selectNodeContents(body);
    range.collapse(false);
    savedRange = range.cloneRange();
  }
  sel.removeAllRanges();
  sel.addRange(range);
}

// ---- Search marks --------------------------------------------------------------------------

/**
 * Removes every search mark from `root`, keeping its content in place, and merges the text
 * nodes. On the live body (the default) it also resets the hit list and the counter; on a copy
 * made for storing, the live highlights are left alone.
 * @param {HTMLElement} [root]
 */
export function clearSearchMarks(root) {
  const body = bodyEl();
  const target = root ?? body;
  if (target) {
    for (const mark of Array.from(target.querySelectorAll('mark.search-hit'))) {
      mark.replaceWith(...Array.from(mark.childNodes));
    }
    target.normalize();
  }
  if (target === body) {
    hitEls = [];
    currentHit = -1;
    const count = el('searchCount');
    if (count) count.textContent = '0/0';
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
  const walker = document.createTreeWalker(bodyEl(), NodeFilter.SHOW_TEXT);
  /** @type {Text[]} */
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(/** @type {Text} */ (n));
  return nodes;
}

/** The find field's text without surrounding white space. */
function findTerm() {
  return /** @type {HTMLInputElement} */ (el('findInput')).value.trim();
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
  const count = el('searchCount');
  if (count) count.textContent = hitEls.length ? `${currentHit + 1}/${hitEls.length}` : '0/0';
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
  const lowerTerm = term.toLowerCase();
  const replacement = /** @type {HTMLInputElement} */ (el('replaceInput')).value;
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
  bodyEl().normalize();
  if (total > 0) {
    saveBodyNow();
    updateWordCount();
    doSearch();
    toast('已替换 ' + total + ' 处');
  } else {
    toast('未找到可替换的内容');
  }
}

// ---- Enter in a list item ------------------------------------------------------------------

/**
 * The nearest list item around the start of the selection, inside the body.
 * @param {Range} range
 */
function enclosingListItem(range) {
  const body = bodyEl();
  /** @type {Node | null} */
  let node = range.startContainer;
  if (node.nodeType === Node.TEXT_NODE) node = node.parentNode;
  while (node && node !== body && body.contains(node)) {
    if (node instanceof HTMLLIElement) return node;
    node = node.parentNode;
  }
  return null;
}

/** @param {KeyboardEvent} e */
function onBodyKeyDown(e) {
  // While an input method composes, Enter confirms the composition and is not ours to handle.
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || isReadOnly()) return;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const item = enclosingListItem(sel.getRangeAt(0));
  if (!item) return;
  e.preventDefault();
  const next = document.createElement('li');
  next.append(ZWSP);
  item.after(next);
  const caret = document.createRange();
  caret.setStart(/** @type {Text} */ (next.firstChild), 0);
  caret.collapse(true);
  sel.removeAllRanges();
  sel.addRange(caret);
  saveSelection();
  updateWordCount();
  saveBodyNow();
}

// ---- Set-up --------------------------------------------------------------------------------

/** Sets up the search panel, the panel press rule and the body's selection keeping. */
export function initFind() {
  const body = bodyEl();
  const findInput = /** @type {HTMLInputElement} */ (el('findInput'));
  const replaceInput = /** @type {HTMLInputElement} */ (el('replaceInput'));
  const searchPanel = /** @type {HTMLElement} */ (el('searchPanel'));

  // A press inside a bottom panel keeps the body's focus and selection, except in text fields.
  document.addEventListener('mousedown', (e) => {
    const target = /** @type {Element | null} */ (e.target instanceof Element ? e.target : null);
    if (!target) return;
    if (!target.closest(PANEL_IDS.map((id) => '#' + id).join(','))) return;
    if (target.closest('input, textarea')) return;
    e.preventDefault();
  });

  body.addEventListener('mouseup', saveSelection);
  body.addEventListener('keyup', saveSelection);
  body.addEventListener('keydown', onBodyKeyDown);

  const toolBtn = el('searchToolBtn');
  toolBtn?.addEventListener('click', (e) => {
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
  el('prevBtn')?.addEventListener('click', () => goToHit(-1));
  el('nextBtn')?.addEventListener('click', () => goToHit(1));
  el('replaceAllBtn')?.addEventListener('click', replaceAll);
  el('searchCloseBtn')?.addEventListener('click', () => {
    closePanels();
    clearSearchMarks();
  });
}
