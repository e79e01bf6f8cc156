// The note store and the category list in memory, their start-up loading (the Documents copy
// wins when it holds any note) and their write-through to local storage and both Documents files.
// Only the store's own modules change the two lists; everyone else reads them and subscribes to
// the store's announcements.
import {
  STORAGE_KEY,
  LEGACY_KEY,
  CAT_KEY,
  EXT_DATA_FILE,
  EXT_CAT_FILE,
  TRASH_EXPIRE_MS,
  genId,
  safeParse,
  normalizeRecords,
  normalizeCategories,
} from './formats.js';
import { announce } from './events.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const MSG_LOCAL_FULL = '存储空间不足，保存失败';
export const MSG_DOCUMENTS_FAILED = '保存到文档文件夹失败，请检查磁盘空间和权限';

/** The note store, in list order. */
/** @type {NoteRecord[]} */
export let files = [];
/** The category list, in creation order. */
/** @type {string[]} */
export let categories = [];

/**
 * False until the start-up sequence has read the Documents files. Until then every store write
 * is refused and every note operation is ignored: a write then would replace the stored notes
 * with the still-empty lists.
 */
let storesLoaded = false;

/** True once the start-up sequence has loaded the stores; before that, changes are ignored. */
export function storesReady() {
  return storesLoaded;
}

/**
 * Replaces the note store; for the store's own operations.
 * @param {NoteRecord[]} list
 */
export function setFiles(list) {
  files = list;
}

/**
 * Replaces the category list; for the store's own operations.
 * @param {string[]} list
 */
export function setCategories(list) {
  categories = list;
}

// Warnings are shown once per run of consecutive failures: a failing local store or Documents
// folder would otherwise repeat the message on every save.
let localFailing = false;
/** Store files whose last write failed. @type {Set<string>} */
const failingDocuments = new Set();

/** @param {string} key @returns {string | null} */
function readLocal(key) {
  try {
    return localStorage.getItem(key);
  } catch (_) {
    return null;
  }
}

/** @param {string} key @param {string} text */
function writeLocalQuietly(key, text) {
  try {
    localStorage.setItem(key, text);
  } catch (_) {
    // A local write at start-up or of the category list fails silently.
  }
}

/** Writes both Documents files, the notes first. Failures are reported by the write events. */
function persistExternal() {
  if (!storesLoaded) return;
  try {
    hostStorage.writeJSON(EXT_DATA_FILE, JSON.stringify(files));
  } catch (_) {
    // Serialising or starting the write failed; the next save rewrites the whole file.
  }
  try {
    hostStorage.writeJSON(EXT_CAT_FILE, JSON.stringify(categories));
  } catch (_) {
    // As above.
  }
}

/** Stores the note store under STORAGE_KEY and writes both Documents files. */
export function saveFiles() {
  if (!storesLoaded) return;
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(files));
    localFailing = false;
  } catch (_) {
    if (!localFailing) announce({ kind: 'problem', message: MSG_LOCAL_FULL });
    localFailing = true;
  }
  persistExternal();
}

/** Stores the category list under CAT_KEY (failures ignored) and writes both Documents files. */
export function saveCategories() {
  if (!storesLoaded) return;
  writeLocalQuietly(CAT_KEY, JSON.stringify(categories));
  persistExternal();
}

/**
 * Removes notes that have been in the trash longer than TRASH_EXPIRE_MS (exactly ten days
 * stays; no `trashedAt`, never expires). Returns whether any was removed; saving and announcing
 * is the caller's.
 */
export function dropExpiredTrash() {
  const now = Date.now();
  const kept = files.filter(
    (f) => !(f.trashed && f.trashedAt && now - f.trashedAt > TRASH_EXPIRE_MS)
  );
  if (kept.length === files.length) return false;
  files = kept;
  return true;
}

/** Start-up loader of the category list from local storage. */
export function loadCategories() {
  categories = normalizeCategories(safeParse(readLocal(CAT_KEY)));
}

/**
 * Start-up loader of the notes: the local copy (the legacy key only when the current one is
 * absent or empty), replaced whole by the Documents copy when that holds at least one note;
 * otherwise the local copy is written out. Runs once, after the bridge has read both files.
 */
export function loadFiles() {
  storesLoaded = true;
  let text = readLocal(STORAGE_KEY);
  if (text === null || text === '') text = readLocal(LEGACY_KEY);
  files = normalizeRecords(safeParse(text));

  const external = safeParse(hostStorage.readJSON(EXT_DATA_FILE));
  if (Array.isArray(external) && external.length > 0) {
    files = normalizeRecords(external);
    const externalCategories = safeParse(hostStorage.readJSON(EXT_CAT_FILE));
    if (Array.isArray(externalCategories)) {
      writeLocalQuietly(CAT_KEY, JSON.stringify(externalCategories));
      categories = normalizeCategories(externalCategories);
    }
    if (dropExpiredTrash()) saveFiles();
    writeLocalQuietly(STORAGE_KEY, JSON.stringify(files));
  } else {
    if (dropExpiredTrash()) saveFiles();
    if (files.length === 0) {
      files.push({ id: genId(), name: '新记事', title: '', content: '', updated: Date.now() });
    }
    persistExternal();
  }
}

/** Listens to the bridge's write outcomes and warns when the Documents copy stops being written. */
export function initPersistence() {
  window.addEventListener('hoststoragewrite', (event) => {
    const detail = /** @type {CustomEvent<{name: string, ok: boolean}>} */ (event).detail;
    if (!detail) return;
    if (detail.ok) {
      failingDocuments.delete(detail.name);
      return;
    }
    if (failingDocuments.size === 0) announce({ kind: 'problem', message: MSG_DOCUMENTS_FAILED });
    failingDocuments.add(detail.name);
  });
}
