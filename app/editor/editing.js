// The editing state: the open note's title and body fields, the 400 ms body save and its
// flushes, read-only mode in the trash view, the stored form of the body, the word count and the
// empty state; and the commands that open, create and delete notes from the editor's side.
import { storesReady, flushPendingWrites } from '../store/persistence.js';
import { noteById, updateNote, createNote, deleteNotes } from '../store/operations.js';
import { subscribe } from '../store/events.js';
import { mergeUnderWay } from '../store/sync.js';
import {
  currentFileId,
  selectionMode,
  inTrashView,
  categoryOfView,
  setOpenNote,
  endSelection,
  subscribeView,
} from '../state/view.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { deselectMedia } from './media-selection.js';
import { storedBodyHTML } from './stored-body.js';
import { cleanInto } from '../util/cleaner.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/** Delay of the body save after the last input, in ms. */
export const SAVE_DELAY_MS = 400;
export const MSG_TOO_LARGE = '内容过大，可能无法保存';

/** True while title and body are editable; false only in the trash view. */
let editMode = true;
/** The pending body save. @type {ReturnType<typeof setTimeout> | null} */
let saveContentTimer = null;
/** True between compositionstart and compositionend in the body. */
let bodyComposing = false;
/** True between compositionstart and compositionend in the title field. */
let titleComposing = false;

/** Counts the bodies shown: a new note's body (or the empty one) replaces the last. */
let shownBodies = 0;
/** Called just before the body's content is replaced by another note's, or emptied. */
/** @type {(() => void)[]} */
const leavingListeners = [];

/**
 * Which body the editor shows: a number that changes whenever the content of another note (or
 * none) replaces it. Work that finishes later (a picture being encoded) tells by it whether the
 * body it started in is still there.
 */
export function bodyShown() {
  return shownBodies;
}

/**
 * Calls `fn` just before the body shown is replaced or emptied, while it still holds its note's
 * content (already stored).
 * @param {() => void} fn
 */
export function onBodyLeaving(fn) {
  leavingListeners.push(fn);
}

/** The body shown is about to go. */
function leaveBody() {
  for (const fn of leavingListeners) fn();
  shownBodies++;
}

/** The one read-only test: true while the body and title must not be changed (the trash view). */
export function isReadOnly() {
  return !editMode || inTrashView();
}

/**
 * The body's markup as it is stored: without search marks and without the caret anchors the text
 * no longer needs; the live body keeps both.
 */
export function cleanContentHTML() {
  return storedBodyHTML(els.body);
}

/**
 * Stores the open note's body now, cleaned of search marks. With no note open nothing is stored;
 * a body too large to serialise keeps the stored one. The one way the body reaches the store.
 */
export function saveBodyNow() {
  const file = noteById(currentFileId);
  if (!file) return;
  let html;
  try {
    html = cleanContentHTML();
  } catch (_) {
    toast(MSG_TOO_LARGE);
    return;
  }
  if (!bodyChanged(file, html)) return;
  updateNote(file.id, { content: html });
}

/**
 * The body as the engine gave it back right after a note was opened, while the note still holds
 * what was opened: the engine's markup may differ from the stored text (a table gains its
 * `tbody`), and such a difference is no edit.
 * @type {{id: string, content: string | undefined, shown: string | null} | null}
 */
let opened = null;

/**
 * False when storing `html` would change nothing: it is the stored body, or the body exactly as
 * it was shown when the note was opened (and the note's body was not stored since). A body that
 * did not change is not stored, so opening or leaving a note without an edit writes nothing.
 * @param {NoteRecord} file
 * @param {string} html
 */
function bodyChanged(file, html) {
  const sinceOpened = opened !== null && opened.id === file.id && opened.content === file.content;
  // The first body taken after opening (setEditMode takes it at once) is the one that was shown.
  if (sinceOpened && opened && opened.shown === null) opened.shown = html;
  if (html === (file.content ?? '')) return false;
  return !(sinceOpened && opened && html === opened.shown);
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
  saveBodyNow();
}

/** Carries out a pending body save at once; does nothing when none is pending. */
export function flushSaveContent() {
  if (saveContentTimer === null) return;
  clearTimeout(saveContentTimer);
  saveContentTimer = null;
  saveBodyNow();
}

/** Stores the open note's body now (always, while editable). */
export function saveCurrentIfEditing() {
  flushSaveContent();
  if (editMode && noteById(currentFileId)) saveBodyNow();
}

/** Applies the current view's edit mode (read-only in the trash view) and stores the body. */
export function setEditMode() {
  flushSaveContent();
  editMode = !inTrashView();
  els.app.classList.toggle('editing', editMode);
  els.body.contentEditable = editMode ? 'true' : 'false';
  els.body.setAttribute('aria-readonly', editMode ? 'false' : 'true');
  els.title.readOnly = !editMode;
  if (noteById(currentFileId)) saveBodyNow();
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
  els.wordCount.textContent = '共 ' + countWords(els.body.innerText || '') + ' 字';
}

/** Shows the empty state exactly when no existing note is open, and then clears the fields. */
export function updateEmptyState() {
  const open = noteById(currentFileId) !== undefined;
  els.app.classList.toggle('no-note', !open);
  els.emptyState.hidden = open;
  if (!open) {
    els.title.value = '';
    leaveBody();
    els.body.innerHTML = '';
    updateWordCount();
  }
}

/**
 * Opens a note: a pending body save lands in the note open before, then the note's title and
 * body are shown. Nothing is stored for the opened note unless it is edited.
 * @param {string} id
 */
export function loadFile(id) {
  const file = noteById(id);
  if (!file) return;
  flushSaveContent();
  // A title typed just before goes to the Documents folder now, not after the switch.
  flushPendingWrites();
  // The body is replaced, so no composition can still be running in it.
  bodyComposing = false;
  els.title.value = file.title || file.name || '';
  leaveBody();
  // A stored body may come from anywhere (another machine, an older version, a hand-edited
  // file): it becomes DOM only through the cleaner.
  cleanInto(els.body, file.content || '');
  opened = { id, content: file.content, shown: null };
  deselectMedia();
  // The views follow the open note: the list marks its row, the find panel drops its marks, the
  // category button and the trash countdown show the note's, a narrow window's drawer closes.
  setOpenNote(id);
  setEditMode();
  updateEmptyState();
  // Counted once the editor is shown: WebKit gives an element that is not rendered (the editor
  // in the empty state) an empty innerText.
  updateWordCount();
}

/** Closes the open note; the editor shows its empty state. */
export function closeNote() {
  setOpenNote(null);
  updateEmptyState();
}

/**
 * Creates a note at the front of the list, in the current view's category, and opens it. Does
 * nothing in the trash view or before the stores are loaded.
 * @param {string} [name]
 * @returns {string | undefined} the new note's id
 */
export function createAndOpenNote(name) {
  if (!storesReady() || inTrashView()) return undefined;
  // Store the open note's body while it is still the open one.
  saveCurrentIfEditing();
  endSelection();
  const id = createNote(name || '新记事', categoryOfView());
  if (id !== undefined) loadFile(id);
  return id;
}

/**
 * Deletes notes for good after storing the open note's body; the caller asks first. Closing the
 * open note, when it goes, follows from the store's announcement.
 * @param {Iterable<string>} ids
 */
export function deleteForGood(ids) {
  if (!storesReady()) return;
  saveCurrentIfEditing();
  deleteNotes(ids);
}

function onBodyInput() {
  updateWordCount();
  if (!noteById(currentFileId)) return;
  scheduleSaveContent();
}

function storeTitle() {
  const file = noteById(currentFileId);
  if (!file || !editMode) return;
  const text = els.title.value;
  updateNote(file.id, { title: text, name: text !== '' ? text : file.name }, { typing: true });
}

/** @param {Event} event */
function onTitleInput(event) {
  // Unconfirmed input-method text is stored once the composition ends.
  if (titleComposing || /** @type {InputEvent} */ (event).isComposing) return;
  storeTitle();
}

/** Wires the title, the body, the page's hide and unload events and the editor's subscriptions. */
export function initEditing() {
  const { title, body } = els;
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
    if (noteById(currentFileId)) scheduleSaveContent();
  });
  // Hidden or left, the page stores the body and sends what the Documents folder is still owed.
  // The host is told when this save starts and when all of its writes are on their way, so
  // that a closing host waits for a page that is busy saving a large store. While a merge of
  // files changed outside runs, the Documents writes wait for it, and the merge tells the host
  // once they are sent.
  const leave = () => {
    hostStorage.notifySaving(true);
    try {
      saveCurrentIfEditing();
      flushPendingWrites();
    } finally {
      if (!mergeUnderWay()) hostStorage.notifySaving(false);
    }
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') leave();
  });
  window.addEventListener('pagehide', leave);

  // A note that leaves the store is closed.
  subscribe((change) => {
    if (change.kind !== 'notes' || change.fields) return;
    if (currentFileId !== null && !noteById(currentFileId)) closeNote();
  });
  // Entering or leaving the trash view or selection mode stores the body and applies the mode.
  let wasSelecting = selectionMode;
  subscribeView((change) => {
    if (change === 'view') {
      setEditMode();
    } else if (change === 'selection' && selectionMode !== wasSelecting) {
      wasSelecting = selectionMode;
      setEditMode();
    }
  });
}
