// Picture insertion: the insert menu of the bottom bar opens the file chooser; the chosen picture
// is scaled down to at most 1600 px on its longer side, re-encoded, and placed at the body's
// caret as a media block holding the picture inline as a data URL.
import { els } from '../ui/elements.js';
import { dismissToast, toast } from '../ui/toast.js';
import { bodyShown, isReadOnly, onBodyLeaving, saveBodyNow, updateWordCount } from './editing.js';
import { closePanels, togglePanel } from './panels.js';
import { saveSelection } from './saved-selection.js';
import { editorArea, selectMedia } from './media-selection.js';
import { ZWSP, inBody } from './body.js';
import { beginBodyChange, endBodyChange, unitsOfRange } from './undo.js';
import { positionAt, unitsAt } from './history.js';
import { storedBodyHTML } from './stored-body.js';
import { currentFileId } from '../state/view.js';
import { noteById, updateNote } from '../store/operations.js';

/** Longest side, in px, of a compressed picture. */
const MAX = 1600;
const JPEG_QUALITY = 0.82;

/**
 * Largest file, in bytes (2 MiB), that is inserted unchanged when it cannot be made into a
 * picture: a note holds its pictures inline, and every save writes all notes, so a larger file
 * would make the note, the stores and every later keystroke slow.
 */
export const UNCHANGED_LIMIT = 2 * 1024 * 1024;
export const TOO_LARGE_MESSAGE = '无法识别该图片，且文件超过 2 MB，未插入';
/** Shown while a picture takes longer than PROGRESS_AFTER_MS to read, decode and encode. */
export const PROGRESS_MESSAGE = '正在处理图片…';
const PROGRESS_AFTER_MS = 300;

/** @type {Range | null} where the picture goes; live, so edits made meanwhile move it */
let insertAtRange = null;

/** A collapsed range at the end of the body's content. */
function endOfBody() {
  const r = document.createRange();
  r.selectNodeContents(els.body);
  r.collapse(false);
  return r;
}

/**
 * Where pictures that take a moment to read and encode go: the note they were inserted into
 * (null: none was open), the body shown then (`bodyShown`), the place in it (a live range), and,
 * once that body has gone (another note opened, the note closed), the place in the note's
 * stored body: its markup before and after that place. A picture the engine put into the body
 * by itself has its `holder`, that picture, standing in its place meanwhile; null once the
 * holder was removed from the body shown: the picture then goes nowhere.
 * @typedef {object} InsertTarget
 * @property {string | null} noteId
 * @property {number} shown
 * @property {Range | null} range
 * @property {{before: string, after: string} | null} stored
 * @property {Element | null} [holder]
 */

/** The target of the pictures being read and encoded now. */
/** @type {Set<InsertTarget>} */
const pending = new Set();

/** A comment that marks a place in a copy of the body, through its stored form. */
const PLACE_MARK = 'pellimo-insert-point';

/**
 * The stored form of the body split at a place in it.
 * @param {Range} range  in the body
 * @returns {{before: string, after: string} | null}
 */
function storedSplit(range) {
  const units = unitsOfRange(range);
  if (!units) return null;
  const copy = /** @type {HTMLElement} */ (els.body.cloneNode(true));
  const [node, offset] = positionAt(copy, units.start);
  const mark = document.createComment(PLACE_MARK);
  if (node.nodeType === Node.TEXT_NODE) {
    const text = /** @type {Text} */ (node);
    if (offset >= text.data.length) text.after(mark);
    else text.splitText(offset).before(mark);
  } else {
    node.insertBefore(mark, node.childNodes[offset] ?? null);
  }
  return splitAtMark(storedBodyHTML(copy));
}

/**
 * The place a stored split stands for in the body shown now, which holds that stored body; null
 * when the body no longer holds it.
 * @param {{before: string, after: string}} stored
 * @param {string} content  the note's stored body
 * @returns {Range | null}
 */
function placeInShownBody(stored, content) {
  if (stored.before + stored.after !== content) return null;
  const tpl = document.createElement('template');
  tpl.innerHTML = `${stored.before}<!--${PLACE_MARK}-->${stored.after}`;
  const walker = document.createTreeWalker(tpl.content, NodeFilter.SHOW_COMMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (/** @type {Comment} */ (n).data !== PLACE_MARK || !n.parentNode) continue;
    const parent = n.parentNode;
    const units = unitsAt(
      tpl.content,
      parent,
      Array.from(parent.childNodes).indexOf(/** @type {ChildNode} */ (n))
    );
    if (units === null) return null;
    const [node, offset] = positionAt(els.body, units);
    const range = document.createRange();
    range.setStart(node, offset);
    range.collapse(true);
    return range;
  }
  return null;
}

/** Remembers the body's caret or selection (else the end of the body) as the insertion point. */
export function captureInsertCaret() {
  const sel = window.getSelection();
  if (sel && sel.rangeCount > 0 && inBody(sel.getRangeAt(0).commonAncestorContainer)) {
    insertAtRange = sel.getRangeAt(0).cloneRange();
  } else {
    insertAtRange = endOfBody();
  }
}

/**
 * The target of pictures that go to the insertion point in the note open now; it follows the
 * body until `finishInsertTarget`.
 * @returns {InsertTarget}
 */
export function insertTargetHere() {
  /** @type {InsertTarget} */
  const target = { noteId: currentFileId, shown: bodyShown(), range: insertAtRange, stored: null };
  pending.add(target);
  return target;
}

/**
 * The pictures of this target are all in (or given up): it no longer follows the body.
 * @param {InsertTarget} target
 */
export function finishInsertTarget(target) {
  pending.delete(target);
}

/**
 * A collapsed range right before a node.
 * @param {Node} node
 */
function placeBefore(node) {
  const range = document.createRange();
  range.setStartBefore(node);
  range.collapse(true);
  return range;
}

/**
 * The target of the picture that is to replace `holder`, a picture the engine inserted into the
 * body shown by itself; it follows the body until `finishInsertTarget`.
 * @param {Element} holder
 * @returns {InsertTarget}
 */
export function insertTargetFor(holder) {
  /** @type {InsertTarget} */
  const target = {
    noteId: currentFileId,
    shown: bodyShown(),
    range: placeBefore(holder),
    stored: null,
    holder,
  };
  pending.add(target);
  return target;
}

/**
 * Takes a target's holder out of the body shown, where it is still there; its place becomes the
 * target's. False when the picture goes nowhere: the holder was removed from its body before.
 * @param {InsertTarget} target
 */
function releaseHolder(target) {
  const holder = target.holder;
  if (holder === undefined) return true;
  target.holder = null;
  if (!holder) return false;
  // Its body is gone: the place was kept in the stored body as it went.
  if (target.shown !== bodyShown()) return true;
  if (!inBody(holder)) return false;
  target.range = placeBefore(holder);
  holder.remove();
  return true;
}

/**
 * The picture of a target will not come: its holder leaves the body shown, and the target no
 * longer follows the body.
 * @param {InsertTarget} target
 */
export function dropInsertTarget(target) {
  finishInsertTarget(target);
  releaseHolder(target);
}

/**
 * Opens the file chooser for one file; the callback gets the chosen file. A cancelled chooser
 * calls nothing.
 * @param {string} accept
 * @param {(file: File) => void} cb
 */
export function pickFile(accept, cb) {
  const fileInput = els.imageFileInput;
  fileInput.accept = accept;
  // Cleared first, so that choosing the same file again still reports a change.
  fileInput.value = '';
  fileInput.onchange = () => {
    const file = fileInput.files && fileInput.files[0];
    fileInput.onchange = null;
    if (file) cb(file);
  };
  fileInput.click();
}

/**
 * Reads a file unchanged as a data URL. When it cannot be read, says so and calls `failed`.
 * @param {Blob} file
 * @param {(dataUrl: string) => void} cb
 * @param {() => void} [failed]
 */
export function readAsDataURL(file, cb, failed) {
  const reader = new FileReader();
  reader.onload = () => cb(String(reader.result));
  reader.onerror = () => {
    toast('读取文件失败');
    failed?.();
  };
  reader.readAsDataURL(file);
}

/**
 * Target size of a picture of w × h: the longer side at most 1600, never enlarged, each side
 * rounded (halves upward) and at least 1.
 * @param {number} w
 * @param {number} h
 * @returns {[number, number]}
 */
export function targetSize(w, h) {
  const scale = Math.min(1, MAX / Math.max(w, h));
  return [Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale))];
}

/**
 * True when a drawn canvas has a pixel that is not fully opaque.
 * @param {CanvasRenderingContext2D} ctx
 * @param {number} w
 * @param {number} h
 */
function hasTransparency(ctx, w, h) {
  const data = ctx.getImageData(0, 0, w, h).data;
  for (let i = 3; i < data.length; i += 4) if (data[i] < 255) return true;
  return false;
}

/**
 * A decoded picture scaled to its target size and encoded: PNG when `type` is "image/png", JPEG
 * at 0.82 for any other type. With no type at all (a picture whose file type the page cannot
 * know, such as one of pasted markup), PNG when it has transparent pixels, else JPEG.
 * '' when the engine cannot encode it.
 * @param {HTMLImageElement | ImageBitmap} img
 * @param {string} type
 */
export function encodePicture(img, type) {
  const [tw, th] =
    img instanceof HTMLImageElement
      ? targetSize(img.naturalWidth, img.naturalHeight)
      : targetSize(img.width, img.height);
  let out = '';
  try {
    const canvas = document.createElement('canvas');
    canvas.width = tw;
    canvas.height = th;
    const ctx = canvas.getContext('2d');
    if (ctx) {
      ctx.drawImage(img, 0, 0, tw, th);
      const png = type ? type === 'image/png' : hasTransparency(ctx, tw, th);
      out = png ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', JPEG_QUALITY);
    }
  } catch {
    out = '';
  }
  // A canvas the engine cannot encode yields "data:," instead of a picture.
  return out === 'data:,' ? '' : out;
}

/**
 * Decodes a picture file: with createImageBitmap where the engine has it (it decodes away from
 * the page's main thread and needs no copy of the file as text), else, and for what it cannot
 * decode (Chromium's and WebKit's createImageBitmap refuse SVG), through an image element on
 * the file's blob: address. Calls `cb` with null when the picture does not decode.
 * @param {File} file
 * @param {(picture: HTMLImageElement | ImageBitmap | null, done: () => void) => void} cb
 *   `done` releases the decoded picture
 */
function decodePicture(file, cb) {
  const viaElement = () => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => cb(img, () => URL.revokeObjectURL(url));
    img.onerror = () => {
      URL.revokeObjectURL(url);
      cb(null, () => {});
    };
    img.src = url;
  };
  if (typeof createImageBitmap !== 'function') {
    viaElement();
    return;
  }
  // The orientation a camera wrote into the file is applied as an image element applies it.
  // Engines whose createImageBitmap predates the 'from-image' value (older WebKit defaults to
  // ignoring it) reject the option, and the picture goes through the image element instead.
  createImageBitmap(file, { imageOrientation: 'from-image' }).then(
    (bitmap) => cb(bitmap, () => bitmap.close()),
    () => viaElement()
  );
}

/**
 * Scales a picture down and re-encodes it: PNG stays PNG, everything else becomes JPEG at 0.82.
 * Falls back to the unchanged file when it is not an image type, cannot be decoded or cannot be
 * encoded, but only up to UNCHANGED_LIMIT: a larger file shows TOO_LARGE_MESSAGE and gives null.
 * An unreadable file shows "读取文件失败" and gives null. While the work takes longer than a
 * moment, PROGRESS_MESSAGE is shown.
 * @param {File} file
 * @param {(dataUrl: string | null) => void} cb
 */
export function compressImage(file, cb) {
  const progress = setTimeout(() => toast(PROGRESS_MESSAGE, 60000), PROGRESS_AFTER_MS);
  /** @param {string | null} dataUrl */
  const finish = (dataUrl) => {
    clearTimeout(progress);
    dismissToast(PROGRESS_MESSAGE);
    cb(dataUrl);
  };
  const unchanged = () => {
    if (file.size > UNCHANGED_LIMIT) {
      finish(null);
      toast(TOO_LARGE_MESSAGE, 4000);
      return;
    }
    readAsDataURL(file, finish, () => {
      clearTimeout(progress);
      cb(null);
    });
  };
  if (!file.type.startsWith('image/')) {
    unchanged();
    return;
  }
  decodePicture(file, (picture, done) => {
    const encoded = picture ? encodePicture(picture, file.type) : '';
    done();
    if (encoded) finish(encoded);
    else unchanged();
  });
}

/**
 * A new media block: a non-editable, non-draggable span around one element of the given tag.
 * @param {string} tag
 */
export function buildMediaWrap(tag) {
  const wrap = document.createElement('span');
  wrap.setAttribute('class', 'media-block');
  wrap.setAttribute('contenteditable', 'false');
  wrap.setAttribute('draggable', 'false');
  const inner = document.createElement(tag);
  inner.setAttribute('class', 'media-resizable');
  inner.setAttribute('draggable', 'false');
  wrap.append(inner);
  return { wrap, inner };
}

/**
 * Places a media block at the insertion point with a zero-width space after it, leaves the caret
 * after that space, saves the note and selects the block.
 * @param {HTMLElement} node
 */
export function insertNode(node) {
  els.body.focus();
  beginBodyChange(
    insertAtRange && inBody(insertAtRange.commonAncestorContainer)
      ? unitsOfRange(insertAtRange)
      : undefined
  );
  /** @type {Range | null} */
  let range = null;
  if (insertAtRange && inBody(insertAtRange.commonAncestorContainer)) {
    range = insertAtRange.cloneRange();
  } else {
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0 && inBody(sel.getRangeAt(0).commonAncestorContainer)) {
      range = sel.getRangeAt(0);
    }
  }
  if (range) {
    try {
      range.deleteContents();
    } catch {
      // A selection that cannot be deleted stays; the picture goes in at its start.
    }
  } else {
    range = endOfBody();
  }
  range.insertNode(node);
  const zw = document.createTextNode(ZWSP);
  node.after(zw);

  const caret = document.createRange();
  caret.setStartAfter(zw);
  caret.collapse(true);
  const sel = window.getSelection();
  if (sel) {
    sel.removeAllRanges();
    sel.addRange(caret);
  }
  saveSelection();
  endBodyChange();
  updateWordCount();
  saveBodyNow();
  insertAtRange = null;
  selectMedia(node);
  bringIntoView(node);
}

/**
 * Scrolls the editor area just enough to show a new block, again once its picture has loaded
 * and so has its height. The area is scrolled by hand: the engine's scrollIntoView would also
 * scroll the pane's ancestors, which clip their overflow but can still be scrolled.
 * @param {HTMLElement} node
 */
function bringIntoView(node) {
  const show = () => {
    if (!node.isConnected) return;
    const area = editorArea();
    const a = area.getBoundingClientRect();
    const r = node.getBoundingClientRect();
    // Below the area: its bottom comes into sight, but never its top out of sight above.
    if (r.bottom > a.bottom) area.scrollTop += Math.min(r.bottom - a.bottom, r.top - a.top);
    else if (r.top < a.top) area.scrollTop -= a.top - r.top;
  };
  show();
  const img = node.querySelector('img');
  if (img && !img.complete) img.addEventListener('load', show, { once: true });
}

/**
 * Places the next picture at this range instead of the caret.
 * @param {Range} range
 */
export function setInsertPoint(range) {
  insertAtRange = range;
}

/**
 * Inserts a picture block holding a data URL where its target says: into the body at the
 * insertion point, framed and selected, while the body shows the target's note; into that
 * note's stored body, at the same place, when another note (or none) is shown; nowhere when the
 * note is gone or in the trash. Without a target, into the body shown now.
 * @param {string} dataUrl
 * @param {string} alt
 * @param {InsertTarget} [target]
 */
export function insertPicture(dataUrl, alt, target) {
  const { wrap, inner } = buildMediaWrap('img');
  inner.setAttribute('src', dataUrl);
  inner.setAttribute('alt', alt);
  if (!target) {
    insertNode(wrap);
    return;
  }
  if (!releaseHolder(target)) return;
  const note = noteById(target.noteId);
  if (!note || note.trashed) return;
  if (currentFileId === note.id && !isReadOnly()) {
    if (target.shown === bodyShown()) {
      insertAtRange = target.range;
    } else {
      // The note was opened again: the place is found in its body as stored.
      insertAtRange = target.stored ? placeInShownBody(target.stored, note.content ?? '') : null;
      target.shown = bodyShown();
    }
    insertNode(wrap);
    target.stored = null;
    // A next picture of the same target goes after this one.
    const after = document.createRange();
    after.setStartAfter(/** @type {Node} */ (wrap.nextSibling ?? wrap));
    after.collapse(true);
    target.range = after;
    return;
  }
  // The note is not shown: its stored body gets the picture at the place, or at its end, in
  // the form the body stores (its caret anchor only where it is still needed).
  const block = wrap.outerHTML + ZWSP;
  const content = note.content ?? '';
  const stored = target.stored;
  const [before, after] =
    stored && stored.before + stored.after === content
      ? [stored.before, stored.after]
      : [content, ''];
  const split = splitStored(`${before}${block}<!--${PLACE_MARK}-->${after}`);
  if (!split) return;
  target.stored = split;
  updateNote(note.id, { content: split.before + split.after });
}

/**
 * The stored form of a body's markup that holds the place mark, split at the mark.
 * @param {string} html
 * @returns {{before: string, after: string} | null}
 */
function splitStored(html) {
  const tpl = document.createElement('template');
  tpl.innerHTML = html;
  const box = tpl.content.ownerDocument.createElement('div');
  box.append(tpl.content);
  return splitAtMark(storedBodyHTML(box));
}

/**
 * Markup split at the place mark; null without one.
 * @param {string} html
 */
function splitAtMark(html) {
  const tag = `<!--${PLACE_MARK}-->`;
  const at = html.indexOf(tag);
  if (at < 0) return null;
  return { before: html.slice(0, at), after: html.slice(at + tag.length) };
}

/**
 * Compresses a picture file and inserts it at the insertion point of the note it was inserted
 * into.
 * @param {File} file
 */
export function insertImage(file) {
  const target = insertTargetHere();
  compressImage(file, (dataUrl) => {
    finishInsertTarget(target);
    if (dataUrl) insertPicture(dataUrl, file.name || '图片', target);
  });
}

/** Sets up the insert button, the insert menu and its file chooser. */
export function initImages() {
  // A body that goes while its pictures are still being made leaves their place in its stored
  // form, where they then go.
  onBodyLeaving(() => {
    for (const target of pending) {
      if (target.shown !== bodyShown()) continue;
      if (target.holder) {
        if (inBody(target.holder)) target.range = placeBefore(target.holder);
        else target.holder = null;
      }
      if (!target.range || target.stored) continue;
      if (!inBody(target.range.startContainer)) continue;
      target.stored = storedSplit(target.range);
    }
  });
  const { insertMenu, insertToolBtn } = els;
  insertToolBtn.addEventListener('click', () => togglePanel(insertToolBtn, insertMenu));

  for (const item of Array.from(insertMenu.querySelectorAll('.insert-item'))) {
    item.addEventListener('click', () => {
      const type = /** @type {HTMLElement} */ (item).dataset.type;
      closePanels();
      if (isReadOnly()) return;
      if (type === 'image') {
        captureInsertCaret();
        pickFile('image/*', insertImage);
      }
    });
  }
}
