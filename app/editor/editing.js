// The editing state: which note is open, the title and body fields, the 400 ms body save and
// its flushes, read-only mode in the trash view, the stored form of the body, the word count and
// the empty state.
import { files } from '../store/persistence.js';
import { updateFile, getCurrentFile } from '../store/operations.js';
import { renderFileList } from '../sidebar/list.js';
import { inTrashView, renderTrashControls } from '../sidebar/trash.js';
import { renderCategoryButton } from '../sidebar/categories.js';
import { revealEditorOnOpen } from '../sidebar/layout.js';
import { clearSearchMarks } from './find.js';
import { deselectMedia } from './media.js';
import { toast } from './toast.js';

/** Delay of the body save after the last input, in ms. */
export const SAVE_DELAY_MS = 400;
export const MSG_TOO_LARGE = '内容过大，可能无法保存';

/** The open note's id; null when no note is open. */
/** @type {string | null} */
export let currentFileId = null;
/** True while title and body are editable; false only in the trash view. */
/** @type {boolean} */
export let editMode = true;

/** The pending body save. @type {ReturnType<typeof setTimeout> | null} */
let saveContentTimer = null;
/** True between compositionstart and compositionend in the body. */
let bodyComposing = false;
/** True between compositionstart and compositionend in the title field. */
let titleComposing = false;

const el = {
  get app() {
    return /** @type {HTMLElement} */ (document.getElementById('app'));
  },
  get title() {
    return /** @type {HTMLInputElement} */ (document.getElementById('titleInput'));
  },
  get body() {
    return /** @type {HTMLElement} */ (document.getElementById('contentEditor'));
  },
  get wordCount() {
    return /** @type {HTMLElement} */ (document.getElementById('wordCount'));
  },
  get emptyState() {
    return /** @type {HTMLElement} */ (document.getElementById('emptyState'));
  },
};

/**
 * Sets the open note's id without opening anything; callers that close a note set null.
 * @param {string | null} id
 */
export function setCurrentFileId(id) {
  currentFileId = id;
}

/** The body's markup without search marks; the live body keeps its highlights. */
export function cleanContentHTML() {
  const body = el.body;
  if (!body.querySelector('mark.search-hit')) return body.innerHTML;
  const copy = /** @type {HTMLElement} */ (body.cloneNode(true));
  for (const mark of Array.from(copy.querySelectorAll('mark.search-hit'))) {
    mark.replaceWith(...Array.from(mark.childNodes));
  }
  copy.normalize();
  return copy.innerHTML;
}

/** Stores the body into the open note; a body too large to serialise keeps the stored one. */
function storeBody() {
  const file = getCurrentFile();
  if (!file) return;
  let html;
  try {
    html = cleanContentHTML();
  } catch (_) {
    toast(MSG_TOO_LARGE);
    return;
  }
  updateFile(file.id, { content: html });
}

/** (Re)starts the 400 ms body save. */
export function scheduleSaveContent() {
  if (saveContentTimer !== null) clearTimeout(saveContentTimer);
  saveContentTimer = setTimeout(onSaveTimer, SAVE_DELAY_MS);
}

function onSaveTimer() {
  // While an input method is composing, the body holds unconfirmed text: keep the save pending
  // until the composition ends instead of storing it.
  if (bodyComposing) {
    saveContentTimer = setTimeout(onSaveTimer, SAVE_DELAY_MS);
    return;
  }
  saveContentTimer = null;
  storeBody();
}

/** Carries out a pending body save at once; does nothing when none is pending. */
export function flushSaveContent() {
  if (saveContentTimer === null) return;
  clearTimeout(saveContentTimer);
  saveContentTimer = null;
  storeBody();
}

/** Stores the open note's body now (always, while editable). */
export function saveCurrentIfEditing() {
  flushSaveContent();
  if (editMode && getCurrentFile()) storeBody();
}

/** Applies the current view's edit mode (read-only in the trash view) and stores the body. */
export function setEditMode() {
  flushSaveContent();
  editMode = !inTrashView();
  el.app.classList.toggle('editing', editMode);
  el.body.contentEditable = editMode ? 'true' : 'false';
  el.title.readOnly = !editMode;
  if (getCurrentFile()) storeBody();
  deselectMedia();
}

/**
 * The word count of a text: everything but white space and U+200B, in UTF-16 code units.
 * @param {string} text
 */
export function countWords(text) {
  // \s covers exactly the white space listed for the count, U+FEFF included.
  return text.replace(/[\s\u200B]/g, '').length;
}

/** Recomputes "共 N 字" from the body's rendered text. */
export function updateWordCount() {
  el.wordCount.textContent = '共 ' + countWords(el.body.innerText || '') + ' 字';
}

/** Shows the empty state exactly when no existing note is open, and then clears the fields. */
export function updateEmptyState() {
  const open = currentFileId !== null && files.some((f) => f.id === currentFileId);
  el.app.classList.toggle('no-note', !open);
  el.emptyState.hidden = open;
  if (!open) {
    el.title.value = '';
    el.body.innerHTML = '';
    updateWordCount();
  }
}

/**
 * Opens a note: a pending body save lands in the note open before, then the note's title and
 * body are shown and written back (stamping `updated`).
 * @param {string} id
 */
export function loadFile(id) {
  const file = files.find((f) => f.id === id);
  if (!file) return;
  if (saveContentTimer !== null) {
    clearTimeout(saveContentTimer);
    saveContentTimer = null;
    storeBody();
  }
  currentFileId = id;
  // The body is replaced, so no composition can still be running in it.
  bodyComposing = false;
  revealEditorOnOpen();
  el.title.value = file.title || file.name || '';
  el.body.innerHTML = file.content || '';
  deselectMedia();
  updateWordCount();
  clearSearchMarks(el.body);
  setEditMode();
  // Closes the note's category popup and shows its category; the countdown for trashed notes.
  renderCategoryButton();
  renderTrashControls();
  renderFileList();
  updateEmptyState();
}

function onBodyInput() {
  updateWordCount();
  if (!getCurrentFile()) return;
  scheduleSaveContent();
}

function storeTitle() {
  const file = getCurrentFile();
  if (!file || !editMode) return;
  const text = el.title.value;
  updateFile(file.id, { title: text, name: text !== '' ? text : file.name });
  renderFileList();
}

/** @param {Event} event */
function onTitleInput(event) {
  // Unconfirmed input-method text is stored once the composition ends.
  if (titleComposing || /** @type {InputEvent} */ (event).isComposing) return;
  storeTitle();
}

/** Wires the title, the body and the page's hide and unload events. */
export function initEditing() {
  const { title, body } = el;
  title.addEventListener('input', onTitleInput);
  title.addEventListener('compositionstart', () => {
    titleComposing = true;
  });
  title.addEventListener('compositionend', () => {
    titleComposing = false;
    storeTitle();
  });
  body.addEventListener('input', onBodyInput);
  body.addEventListener('compositionstart', () => {
    bodyComposing = true;
  });
  body.addEventListener('compositionend', () => {
    bodyComposing = false;
    updateWordCount();
    if (getCurrentFile()) scheduleSaveContent();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveCurrentIfEditing();
  });
  window.addEventListener('pagehide', () => saveCurrentIfEditing());
}
