// The note store and the category list in memory, their start-up loading (the Documents copy
// wins when it holds any note) and their write-through to local storage and both Documents files.
// Only the store's own modules change the two lists; everyone else reads them and subscribes to
// the store's announcements.
import {
  STORAGE_KEY,
  LOCAL_STALE_KEY,
  LEGACY_KEY,
  CAT_KEY,
  EXT_DATA_FILE,
  EXT_CAT_FILE,
  TRASH_EXPIRE_MS,
  genId,
} from './formats.js';
import { announce } from './events.js';
import { mergeNotes, mergeCategories } from './merge.js';
import { storedBase, mergeText, conflictCopyId } from './base.js';
import { notePieces, piecesText, dropKeptTexts } from './serial.js';
import {
  KEPT_ASIDE_MS,
  examineNotes,
  examineCategories,
  needsKeeping,
  keepLocalAside,
  msgKeptAside,
  msgNotKeptAside,
} from './safety.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const MSG_LOCAL_FULL = '存储空间不足，保存失败';
export const MSG_DOCUMENTS_FAILED = '保存到文档文件夹失败，请检查磁盘空间和权限';

/**
 * The message at start-up when edits of this computer that never reached the Documents file were
 * merged into it; '' when there were none.
 * @param {{kept: number, conflicts: number}} counts
 */
export function msgMergedAtStart({ kept, conflicts }) {
  const parts = [];
  if (kept) parts.push(`保留 ${kept} 条`);
  if (conflicts) parts.push(`${conflicts} 条两边都改过，已另存为冲突副本`);
  return parts.length ? `本机有未写入文档文件夹的修改，已合并：${parts.join('，')}` : '';
}

/**
 * The message when the Documents notes file was missing and the host's own copy was taken.
 * @param {number} count
 */
export function msgStoreMissing(count) {
  return `文档文件夹中找不到存储文件，已使用本机保留的副本（共 ${count} 条记事），并重新写入文档文件夹`;
}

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

/**
 * While the title is typed, a save is held back until typing pauses this long, ms, so that a
 * burst of keys costs one save instead of one per key.
 */
export const TYPING_WRITE_MS = 150;
/** A save held back for typing waits at most this long after the first held key, ms. */
export const TYPING_MAX_MS = 1000;
/** The held-back save. @type {ReturnType<typeof setTimeout> | null} */
let heldWrite = null;
/** When the first key of the held-back save came (the `Date.now()` clock). */
let heldSince = 0;

/**
 * Length of the shortest notes text local storage refused; null while it has taken every one.
 * While the notes text is at least that long, local storage is not tried again (the store must
 * shrink first): the refusal is certain and trying costs a copy of the whole text. The Documents
 * copy keeps everything meanwhile, and it wins at the next start.
 * @type {number | null}
 */
let localRefusedAt = null;

/**
 * Stores the notes text in local storage unless it is known not to fit. A refusal is reported
 * once per run of refusals (`quiet`: not at all).
 * @param {string} text
 * @param {{quiet?: boolean}} [how]
 */
function storeNotesLocally(text, how = {}) {
  if (localRefusedAt !== null && text.length >= localRefusedAt) return;
  try {
    localStorage.setItem(STORAGE_KEY, text);
    if (localFailing || localRefusedAt !== null) localStorage.removeItem(LOCAL_STALE_KEY);
    localFailing = false;
    localRefusedAt = null;
  } catch (_) {
    noteLocalRefusal(text.length, how);
  }
}

/**
 * Remembers that local storage refuses a notes text of `length` characters (or would certainly
 * refuse it), and reports it once per run of refusals (`quiet`: not at all).
 * @param {number} length
 * @param {{quiet?: boolean}} how
 */
function noteLocalRefusal(length, how) {
  localRefusedAt = localRefusedAt === null ? length : Math.min(localRefusedAt, length);
  // The marker holds the refused length, so that the next run does not build a text it
  // already knows will not fit.
  writeLocalQuietly(LOCAL_STALE_KEY, String(localRefusedAt));
  if (!how.quiet) {
    if (!localFailing) announce({ kind: 'problem', message: MSG_LOCAL_FULL });
    localFailing = true;
  }
}

/**
 * False while a notes text of this length is known not to fit in local storage.
 * @param {number} length
 */
function localMayTake(length) {
  return localRefusedAt === null || length < localRefusedAt;
}

/**
 * The longest notes text local storage is tried with, in characters. No engine this page runs in
 * gives an origin's local storage more than 10 MiB (about 5 million UTF-16 characters), so a
 * longer text is certainly refused; building it only to be refused costs a copy of the whole
 * store (for a 50 MB store 100 MB of memory, which stays until the engine collects it).
 */
export const LOCAL_MOST_CHARS = 8 * 1024 * 1024;

/**
 * Counts a notes text longer than LOCAL_MOST_CHARS as refused before it is built, as local
 * storage would refuse it.
 * @param {number} length
 * @param {{quiet?: boolean}} how
 */
function refuseIfTooLong(length, how) {
  if (length > LOCAL_MOST_CHARS && localMayTake(length)) noteLocalRefusal(length, how);
}

/** The length of the notes text at the last save. */
let lastLength = 0;

/**
 * The notes as pieces, now. Every note's text is kept for the saves to come only while a whole
 * notes text is made on every save: local storage still takes the store, or the host takes the
 * notes file whole. Otherwise the page keeps no note's text: a large store's texts would double
 * what it holds.
 * @returns {ReturnType<typeof notePieces>}
 */
function piecesNow() {
  const keepTexts = !hostStorage.takesPieces(EXT_DATA_FILE) || localMayTake(lastLength);
  const pieces = notePieces(files, { keepTexts });
  lastLength = pieces.length;
  return pieces;
}

/**
 * Builds the notes text and stores it in local storage, unless it is known not to fit (then the
 * text is not built). The text is not kept.
 * @param {ReturnType<typeof notePieces>} pieces  the notes now
 */
function storeLocallyIfRoom(pieces) {
  /** @type {string | undefined} */
  let text;
  refuseIfTooLong(pieces.length, {});
  try {
    text = localMayTake(pieces.length) ? piecesText(pieces) : undefined;
  } catch (_) {
    // The store is beyond what the engine can serialise.
    if (!localFailing) announce({ kind: 'problem', message: MSG_LOCAL_FULL });
    localFailing = true;
  }
  if (text === undefined) return;
  storeNotesLocally(text);
  if (!localMayTake(pieces.length)) settleKeptTexts();
}

/**
 * Lets go of the notes' texts when no whole text is needed on every save (local storage refused
 * the store, and the host takes it as pieces). Start-up calls it once the base of later merges
 * has been taken from the texts.
 */
export function settleKeptTexts() {
  if (!localMayTake(lastLength) && hostStorage.takesPieces(EXT_DATA_FILE)) dropKeptTexts(files);
}

/**
 * Writes both Documents files, the notes first: the notes as pieces, so that the host is handed
 * only the notes that changed since the last save. A save held back for typing is carried out
 * with it: local storage gets the notes too. Failures are reported by the write events.
 */
export function persistExternal() {
  persist(false);
}

/**
 * Writes both Documents files (see persistExternal); with `local`, local storage gets the notes
 * too, from the same pieces.
 * @param {boolean} local
 */
function persist(local) {
  if (!storesLoaded) return;
  if (heldWrite !== null) {
    clearTimeout(heldWrite);
    heldWrite = null;
    local = true;
  }
  /** @type {ReturnType<typeof notePieces> | null} */
  let pieces = null;
  if (local) {
    try {
      pieces = piecesNow();
    } catch (_) {
      // A note beyond what the engine can serialise.
      if (!localFailing) announce({ kind: 'problem', message: MSG_LOCAL_FULL });
      localFailing = true;
    }
    if (pieces) storeLocallyIfRoom(pieces);
  }
  if (documentsHeld) {
    documentsOwed = true;
    return;
  }
  try {
    // The pieces of this save; a fresh start the bridge makes later takes the notes as they
    // are then.
    let now = pieces;
    hostStorage.writeNotes(EXT_DATA_FILE, () => {
      const taken = now ?? piecesNow();
      now = null;
      return taken;
    });
  } catch (_) {
    // Serialising or starting the write failed; the next save rewrites the whole file.
  }
  try {
    hostStorage.writeJSON(EXT_CAT_FILE, JSON.stringify(categories));
  } catch (_) {
    // As above.
  }
}

/** While a merge reads the Documents files again, their writes wait (see holdDocumentWrites). */
let documentsHeld = false;
/** A Documents write waited while they were held. */
let documentsOwed = false;

/**
 * Holds the Documents writes back (`hold` true) while the files are read again for a merge, so
 * that nothing replaces them between their reading and the merge; released, the writes that
 * waited are carried out now.
 * @param {boolean} hold
 */
export function holdDocumentWrites(hold) {
  documentsHeld = hold;
  if (!hold && documentsOwed) {
    documentsOwed = false;
    persistExternal();
  }
}

/** Stores both lists in local storage only: the Documents files hold them already. */
export function storeLocally() {
  if (!storesLoaded) return;
  try {
    storeLocallyIfRoom(piecesNow());
  } catch (_) {
    if (!localFailing) announce({ kind: 'problem', message: MSG_LOCAL_FULL });
    localFailing = true;
  }
  writeLocalQuietly(CAT_KEY, JSON.stringify(categories));
}

/**
 * Stores the note store under STORAGE_KEY and writes both Documents files, from one text. With
 * `typing`, the whole save is held back until typing pauses for TYPING_WRITE_MS (at most
 * TYPING_MAX_MS after the first held key), so that a key costs no serialising or copying of the
 * store and a burst of keys costs one save; any other save, a note switch and the page being
 * hidden or left carry out a held-back save at once.
 * @param {{typing?: boolean}} [how]
 */
export function saveFiles(how = {}) {
  if (!storesLoaded) return;
  if (how.typing) {
    const now = Date.now();
    if (heldWrite === null) heldSince = now;
    else clearTimeout(heldWrite);
    const wait = Math.max(0, Math.min(TYPING_WRITE_MS, heldSince + TYPING_MAX_MS - now));
    heldWrite = setTimeout(flushPendingWrites, wait);
    return;
  }
  if (heldWrite !== null) {
    clearTimeout(heldWrite);
    heldWrite = null;
  }
  persist(true);
}

/**
 * Carries out now what the stores are still owed: a save held back for typing, or a Documents
 * rewrite of the files whose last write failed (room may have come back since, and a closing host
 * keeps the window open until they are written). Does nothing when the folder is up to date.
 */
export function flushPendingWrites() {
  if (heldWrite === null && failingDocuments.size === 0) return;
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
  const text = readLocal(CAT_KEY);
  const local = examineCategories(text);
  if (needsKeeping(local) && text !== null) keepLocalAside(CAT_KEY, text);
  categories = local.state === 'list' ? local.items : [];
}

/**
 * Asks the host to keep the given Documents files aside before anything replaces them (the host
 * does it before any write issued later), then tells the user once which files were kept, or
 * which could not be and are therefore not written in this run.
 * @param {string[]} names
 */
function keepDocumentsAside(names) {
  if (names.length === 0) return;
  const outcomes = names.map((name) =>
    hostStorage.keepAside(name).then(
      (kept) => ({ name, kept, ok: true }),
      () => ({ name, kept: '', ok: false })
    )
  );
  Promise.all(outcomes).then((all) => {
    const kept = all.filter((o) => o.ok && o.kept).map((o) => o.kept);
    const failed = all.filter((o) => !o.ok).map((o) => o.name);
    const lines = [];
    if (kept.length) lines.push(msgKeptAside(kept));
    if (failed.length) lines.push(msgNotKeptAside(failed));
    if (lines.length) announce({ kind: 'problem', message: lines.join('\n'), ms: KEPT_ASIDE_MS });
  });
}

/**
 * Start-up loader of the notes: the local copy (the legacy key only when the current one is
 * absent or empty), replaced whole by the Documents copy when that holds at least one note;
 * otherwise the local copy is written out. Runs once, after the bridge has read both files.
 *
 * A copy that cannot be used as it is (unparsable, not a list, losing elements or fields when
 * loaded, or a Documents file whose bytes were not all UTF-8) is kept aside before anything
 * replaces it: the Documents files by the host, the local
 * entry under a key of its own. A Documents list none of whose elements is a note does not
 * replace the local notes.
 *
 * When the Documents copy wins, the local copy is only examined for keeping aside: a local text
 * equal to the Documents text is as usable as it is, so it is not parsed a second time, and it is
 * not stored again when it already holds what would be stored.
 *
 * Returns what the Documents files held as lists (null when they did not), the base of later
 * merges.
 * @returns {{notes: NoteRecord[] | null, categories: string[] | null}}
 */
export function loadFiles() {
  storesLoaded = true;
  const externalText = hostStorage.readJSON(EXT_DATA_FILE);
  const external = examineNotes(externalText);
  const externalCategories = examineCategories(hostStorage.readJSON(EXT_CAT_FILE));
  // A file whose bytes were not all UTF-8 lost them in the text read, however well it loads.
  keepDocumentsAside(
    [
      needsKeeping(external) || hostStorage.readWasLossy(EXT_DATA_FILE) ? EXT_DATA_FILE : '',
      needsKeeping(externalCategories) || hostStorage.readWasLossy(EXT_CAT_FILE)
        ? EXT_CAT_FILE
        : '',
    ].filter(Boolean)
  );
  const localText = readLocal(STORAGE_KEY);

  if (external.state === 'list' && external.items.length > 0) {
    // The legacy entry is never written, so only the current one may need keeping.
    if (localText !== null && localText !== '') {
      const unusable =
        localText === externalText ? needsKeeping(external) : needsKeeping(examineNotes(localText));
      if (unusable) keepLocalAside(STORAGE_KEY, localText);
    }
    files = external.items;
    // Edits of this computer that never reached the Documents file are merged in, against the
    // version the last run read or wrote there.
    const base =
      localText !== externalText && readLocal(LOCAL_STALE_KEY) === null ? storedBase() : null;
    const local = base ? examineNotes(localText) : null;
    let owed = false;
    if (base && local && local.state === 'list' && local.items.length > 0) {
      const merged = mergeNotes(base.notes, local.items, external.items, mergeText, conflictCopyId);
      files = merged.files;
      owed = !merged.sameAsOutside;
      const message = msgMergedAtStart(merged);
      if (message) announce({ kind: 'merged', message, ms: 5000 });
    }
    if (externalCategories.state === 'list') {
      writeLocalQuietly(CAT_KEY, JSON.stringify(externalCategories.value));
      if (base) {
        const merged = mergeCategories(base.categories, categories, externalCategories.items);
        categories = merged.categories;
        owed = owed || !merged.sameAsOutside;
        writeLocalQuietly(CAT_KEY, JSON.stringify(categories));
      } else {
        categories = externalCategories.items;
      }
    }
    // A refusal of an earlier run is remembered: a text at least that long is not built.
    const refused = Number(readLocal(LOCAL_STALE_KEY));
    if (Number.isSafeInteger(refused) && refused > 1) localRefusedAt = refused;
    // Dropping expired trash saved both stores already.
    if (dropExpiredTrash() || owed) saveFiles();
    else {
      // The file's length stands for the store's until the notes are measured. A store local
      // storage will not take is not measured now: measuring serialises every note (at 50 MB,
      // 100 MB of texts the engine's allocator keeps); the first save does it.
      lastLength = externalText?.length ?? 0;
      refuseIfTooLong(lastLength, { quiet: true });
      if (localMayTake(lastLength)) {
        const pieces = piecesNow();
        refuseIfTooLong(pieces.length, { quiet: true });
        if (localMayTake(pieces.length)) {
          const text = piecesText(pieces);
          // Quietly, but a refusal is remembered, so that saves do not try a text that cannot fit.
          if (text !== localText) storeNotesLocally(text, { quiet: true });
        }
      }
    }
    hostStorage.forget(EXT_DATA_FILE);
    return {
      notes: external.items.slice(),
      categories: externalCategories.state === 'list' ? externalCategories.items.slice() : null,
    };
  }

  let text = localText;
  let localKey = STORAGE_KEY;
  if (text === null || text === '') {
    localKey = LEGACY_KEY;
    text = readLocal(LEGACY_KEY);
  }
  const local = examineNotes(text);
  files = local.state === 'list' ? local.items : [];
  if (needsKeeping(local) && localKey === STORAGE_KEY && text !== null)
    keepLocalAside(STORAGE_KEY, text);
  // No notes file in the Documents folder, but the host kept its own copy of what it last wrote
  // there, and the local copy cannot stand for it (empty, or behind because local storage
  // refused it): the store is never started over, nor written out shrunk. The host's copy is
  // taken; it is newer than such a local copy.
  const localBehind = files.length === 0 || readLocal(LOCAL_STALE_KEY) !== null;
  const own =
    external.state === 'empty' && localBehind
      ? examineNotes(hostStorage.ownCopy(EXT_DATA_FILE))
      : null;
  if (own && own.state === 'list' && own.items.length > 0) {
    files = own.items;
    const ownCategories = examineCategories(hostStorage.ownCopy(EXT_CAT_FILE));
    if (ownCategories.state === 'list') {
      categories = mergeCategories(null, categories, ownCategories.items).categories;
      writeLocalQuietly(CAT_KEY, JSON.stringify(categories));
    }
    announce({ kind: 'problem', message: msgStoreMissing(files.length), ms: KEPT_ASIDE_MS });
  }
  if (dropExpiredTrash()) saveFiles();
  if (files.length === 0) {
    files.push({ id: genId(), name: '新记事', title: '', content: '', updated: Date.now() });
  }
  persistExternal();
  hostStorage.forget(EXT_DATA_FILE);
  return {
    notes: external.state === 'list' ? external.items : external.state === 'empty' ? [] : null,
    categories: externalCategories.state === 'list' ? externalCategories.items : null,
  };
}

/** Listens to the bridge's write outcomes and warns when the Documents copy stops being written. */
export function initPersistence() {
  window.addEventListener('hoststoragewrite', (event) => {
    const detail = /** @type {CustomEvent<HostStorageWrite>} */ (event).detail;
    if (!detail) return;
    if (detail.ok) {
      failingDocuments.delete(detail.name);
      return;
    }
    // Another program changed the file: not a failure; the page merges and writes again.
    if (detail.changed) return;
    // A file the bridge holds back was named when keeping it aside failed.
    if (hostStorage.isHeld(detail.name)) return;
    if (failingDocuments.size === 0) announce({ kind: 'problem', message: MSG_DOCUMENTS_FAILED });
    failingDocuments.add(detail.name);
  });
  // A closing host that could not save shows the window again; say why it is still open. The
  // document's visibilitychange reaches the window too.
  window.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && failingDocuments.size > 0) {
      announce({ kind: 'problem', message: MSG_DOCUMENTS_FAILED });
    }
  });
}
