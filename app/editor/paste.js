// Paste handling in the body: clipboard HTML holding a table and multi-line tab-separated text
// become one cleaned table; pasted pictures become picture blocks; other clipboard HTML is
// cleaned before it is inserted; plain text is the engine's own paste. Also the body's focus and
// click handlers that keep the caret usable.
import { els } from '../ui/elements.js';
import { isReadOnly, scheduleSaveContent, updateWordCount } from './editing.js';
import { saveSelection, savedRange, setSavedRange } from './saved-selection.js';
import { ZWSP, inBody } from './body.js';
import { beginBodyChange, bodyChange, endBodyChange, unitsOfRange } from './undo.js';
import {
  adoptEnginePictures,
  blobPictures,
  clipboardPictures,
  insertPictures,
} from './paste-pictures.js';
import { cleanFragment, cleanMarkup } from '../util/cleaner.js';

/** A table start tag in clipboard HTML. */
const TABLE_TAG = /<table[\s>]/i;

/**
 * A clipboard item's text; one that cannot be read counts as empty.
 * @param {DataTransfer} data
 * @param {string} type
 */
function readClipboard(data, type) {
  try {
    return data.getData(type) || '';
  } catch {
    return '';
  }
}

/**
 * The `p` element of the body around a node, if any.
 * @param {Node} node
 */
function enclosingParagraph(node) {
  const body = els.body;
  for (let n = /** @type {Node | null} */ (node); n && n !== body; n = n.parentNode) {
    if (n instanceof HTMLParagraphElement) return n;
  }
  return null;
}

/**
 * Puts a table between the two halves of the paragraph that holds the caret. The HTML parser
 * never keeps a table inside a `p`: a stored body with one would come back with the paragraph
 * closed before the table and the inline formatting after it dropped. The second half keeps the
 * paragraph's attributes and the formatting around its text; an empty second half is left out.
 * @param {HTMLTableElement} table
 * @param {HTMLParagraphElement} paragraph
 * @param {Range} caret  collapsed, inside the paragraph
 */
function placeAfterSplit(table, paragraph, caret) {
  const tail = document.createRange();
  tail.setStart(caret.startContainer, caret.startOffset);
  tail.setEnd(paragraph, paragraph.childNodes.length);
  const rest = tail.extractContents();
  paragraph.after(table);
  if (rest.textContent !== '' || rest.querySelector('img, table, br, .media-block')) {
    const second = /** @type {HTMLParagraphElement} */ (paragraph.cloneNode(false));
    second.append(rest);
    table.after(second);
  }
}

/**
 * Inserts an element at the caret, followed by a zero-width space that gives the caret a place
 * behind it; the caret goes after that space. A table never goes inside a paragraph: the
 * paragraph is split around it. The save follows 400 ms later with the typing
 * around it.
 * @param {Node} node
 */
export function insertBlockNode(node) {
  const body = els.body;
  body.focus({ preventScroll: true });
  const sel = window.getSelection();
  beginBodyChange(
    savedRange && inBody(savedRange.commonAncestorContainer) ? unitsOfRange(savedRange) : undefined
  );
  /** @type {Range} */
  let range;
  if (savedRange && inBody(savedRange.commonAncestorContainer)) {
    range = savedRange.cloneRange();
    try {
      range.deleteContents();
    } catch {
      // Contents that cannot be deleted stay; the node goes in at the range's start.
    }
  } else if (sel && sel.rangeCount && inBody(sel.getRangeAt(0).commonAncestorContainer)) {
    range = sel.getRangeAt(0);
    range.deleteContents();
  } else {
    range = document.createRange();
    range.selectNodeContents(body);
    range.collapse(false);
  }
  const paragraph =
    node instanceof HTMLTableElement ? enclosingParagraph(range.startContainer) : null;
  if (paragraph && node instanceof HTMLTableElement) {
    placeAfterSplit(node, paragraph, range);
  } else {
    range.insertNode(node);
  }
  const anchor = document.createTextNode(ZWSP);
  node.parentNode?.insertBefore(anchor, node.nextSibling);
  const caret = document.createRange();
  caret.setStartAfter(anchor);
  caret.collapse(true);
  sel?.removeAllRanges();
  sel?.addRange(caret);
  setSavedRange(caret);
  endBodyChange();
  updateWordCount();
  scheduleSaveContent();
}

/**
 * Inserts the first table of clipboard HTML, cleaned, at the caret. HTML without a table
 * element inserts nothing.
 * @param {string} html
 */
export function insertTableHtml(html) {
  const table = cleanFragment(html).querySelector('table');
  if (!table) return;
  table.setAttribute('class', 'media-block');
  table.removeAttribute('width');
  table.removeAttribute('height');
  if (!table.getAttribute('style')) table.setAttribute('style', 'width:100%;');
  insertBlockNode(table);
}

/**
 * Inserts clipboard HTML without a table at the caret, cleaned, through the engine's own
 * insertion (so it merges with the text around it), as one step of the body's history. Its
 * pictures with a blob: address follow it as picture blocks.
 * @param {string} html
 */
export function insertCleanHtml(html) {
  const pictures = blobPictures(html);
  const clean = cleanMarkup(html);
  if (clean) bodyChange(() => document.execCommand('insertHTML', false, clean));
  insertPictures(pictures);
}

/**
 * Inserts a table built from tab-separated lines at the caret: one row per line, one cell per
 * piece. Trailing blank lines make no row.
 * @param {string} text
 */
export function insertTableFromTSV(text) {
  const lines = text.replace(/\r\n/g, '\n').replace(/\r/g, '\n').split('\n');
  while (lines.length && !lines[lines.length - 1].trim()) lines.pop();
  if (!lines.length) return;
  const table = document.createElement('table');
  table.className = 'media-block';
  table.setAttribute('style', 'width:100%;');
  for (const line of lines) {
    const row = document.createElement('tr');
    for (const piece of line.split('\t')) {
      const cell = document.createElement('td');
      cell.textContent = piece;
      row.append(cell);
    }
    table.append(row);
  }
  insertBlockNode(table);
}

/**
 * What a paste or a drop brings, handled by the page: a table in the HTML, then tab-separated
 * lines, then image files, then any other HTML (cleaned). False when none of these applies: the
 * data holds plain text only (or nothing), which the caller leaves to the engine or inserts.
 * @param {DataTransfer} data
 */
function insertTransfer(data) {
  const html = readClipboard(data, 'text/html');
  if (html && TABLE_TAG.test(html)) {
    insertTableHtml(html);
    return true;
  }
  const text = readClipboard(data, 'text/plain');
  if (text.includes('\t') && text.includes('\n')) {
    insertTableFromTSV(text);
    return true;
  }
  const files = clipboardPictures(data);
  if (files.length) {
    insertPictures(files.map((file) => ({ file })));
    return true;
  }
  if (html) {
    // The engine's own insertion keeps ids, styles and whatever else the source had; outside
    // markup becomes DOM only through the cleaner.
    insertCleanHtml(html);
    return true;
  }
  return false;
}

/**
 * The paste decision: what `insertTransfer` handles; plain text is the engine's own paste.
 * @param {ClipboardEvent} e
 */
function onPaste(e) {
  if (isReadOnly()) {
    e.preventDefault();
    return;
  }
  const data = e.clipboardData;
  if (!data) return;
  const handled = hasPageData(data);
  if (handled) {
    e.preventDefault();
    insertTransfer(data);
  }
}

/**
 * Whether the data holds something `insertTransfer` handles (read before the default action is
 * cancelled or let go).
 * @param {DataTransfer} data
 */
function hasPageData(data) {
  const text = readClipboard(data, 'text/plain');
  return (
    !!readClipboard(data, 'text/html') ||
    (text.includes('\t') && text.includes('\n')) ||
    clipboardPictures(data).length > 0
  );
}

/**
 * The collapsed range at a point of the window, if it lies in the body.
 * @param {number} x
 * @param {number} y
 * @returns {Range | null}
 */
function caretAtPoint(x, y) {
  /** @type {Range | null} */
  let range = null;
  if (typeof document.caretRangeFromPoint === 'function') {
    range = document.caretRangeFromPoint(x, y);
  } else if (typeof document.caretPositionFromPoint === 'function') {
    const pos = document.caretPositionFromPoint(x, y);
    if (pos) {
      range = document.createRange();
      range.setStart(pos.offsetNode, pos.offset);
    }
  }
  if (!range || !inBody(range.startContainer)) return null;
  range.collapse(true);
  return range;
}

/** What is being dragged out of the body itself (a selected text being moved), while it is. */
/** @type {Range | null} */
let dragSource = null;

/**
 * A drop on the body takes the paste's path, as one step of the body's history: what it carries
 * is cleaned, then inserted at the drop point. Dragged out of the body itself, it moves (unless
 * the copy key is held), as the engine's own drop would: it goes from where it was.
 * @param {DragEvent} e
 */
function onDrop(e) {
  const data = e.dataTransfer;
  const source = dragSource;
  dragSource = null;
  // Every drop is the page's: the engine's own would store the markup as it came.
  e.preventDefault();
  if (isReadOnly() || !data) return;
  const at = caretAtPoint(e.clientX, e.clientY);
  if (!at) return;
  const text = readClipboard(data, 'text/plain');
  if (!hasPageData(data) && !text) return;
  const move = !!source && !e.ctrlKey && !e.altKey && data.dropEffect !== 'copy';
  // Dropped onto itself: nothing moves.
  if (move && source && source.isPointInRange(at.startContainer, at.startOffset)) return;
  els.body.focus({ preventScroll: true });
  const sel = window.getSelection();
  bodyChange(() => {
    if (move && source) source.deleteContents();
    sel?.removeAllRanges();
    sel?.addRange(at);
    setSavedRange(at);
    if (!insertTransfer(data)) document.execCommand('insertText', false, text);
  });
  saveSelection();
  updateWordCount();
  scheduleSaveContent();
}

/** Remembers a selection of the body that the user starts to drag. */
function onDragStart() {
  const sel = window.getSelection();
  const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
  dragSource =
    range && !range.collapsed && inBody(range.commonAncestorContainer) ? range.cloneRange() : null;
}

/** An empty body gets a zero-width space and a caret before it when it takes the focus. */
function onFocus() {
  const body = els.body;
  if (body.childNodes.length) return;
  const anchor = document.createTextNode(ZWSP);
  body.append(anchor);
  const caret = document.createRange();
  caret.setStart(anchor, 0);
  caret.collapse(true);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(caret);
  setSavedRange(caret);
}

/** Sets up paste handling and the body's focus and click handlers. */
export function initPaste() {
  const body = els.body;
  body.addEventListener('paste', onPaste);
  body.addEventListener('drop', onDrop);
  body.addEventListener('dragstart', onDragStart);
  body.addEventListener('dragend', () => {
    dragSource = null;
  });
  body.addEventListener('input', () => adoptEnginePictures(body));
  body.addEventListener('focus', onFocus);
  body.addEventListener('click', saveSelection);
}
