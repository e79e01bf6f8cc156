// Living with other writers of the Documents files: a sync client, another computer through it.
// When the host reports that a store file changed outside, or refuses a write because it did,
// the page reads both files again, merges them with what it holds (store/merge.js, against the
// base: the version this computer last read or wrote), takes the result, writes it when it holds
// anything the files do not, and tells the user in one message what came in.
import { EXT_DATA_FILE, EXT_CAT_FILE } from './formats.js';
import { announce } from './events.js';
import { examineNotes, examineCategories } from './safety.js';
import { mergeNotes, mergeCategories } from './merge.js';
import {
  keepBase,
  flushBase,
  mergeText,
  mergeTextOf,
  mergeHash,
  conflictCopyId,
  textHash,
  TextHashes,
} from './base.js';
import {
  files,
  categories,
  setFiles,
  setCategories,
  storesReady,
  saveFiles,
  holdDocumentWrites,
  storeLocally,
} from './persistence.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/** How long the merge message stays, ms. */
export const MERGED_MS = 5000;

/**
 * The message after a merge, or '' when nothing came in.
 * @param {{added: number, updated: number, conflicts: number}} counts
 */
export function msgMerged({ added, updated, conflicts }) {
  const parts = [];
  if (added) parts.push(`新增 ${added} 条`);
  if (updated) parts.push(`更新 ${updated} 条`);
  if (conflicts) parts.push(`${conflicts} 条两边都改过，已另存为冲突副本`);
  return parts.length ? `已合并其他设备或程序的修改：${parts.join('，')}` : '';
}

/**
 * The message after conflict copies were merged and moved aside.
 * @param {{added: number, updated: number, conflicts: number}} counts
 * @param {string[]} moved  the copies' names now
 */
export function msgCopiesMerged({ added, updated, conflicts }, moved) {
  const parts = [];
  if (added) parts.push(`新增 ${added} 条`);
  if (updated) parts.push(`更新 ${updated} 条`);
  if (conflicts) parts.push(`${conflicts} 条两边都改过，已另存为冲突副本`);
  const what = parts.length ? `：${parts.join('，')}` : '，没有新的内容';
  return `已合并同步程序留下的冲突文件${what}\n原文件已改名保留：\n${moved.join('\n')}`;
}

/** The base's note texts; null until the Documents files were first read or written. */
/** @type {TextHashes | null} */
let baseNotes = null;
/** @type {string[] | null} */
let baseCategories = null;
/** The note texts of the Documents file as this computer last read it. @type {TextHashes} */
let lastRead = new TextHashes();

/**
 * The hash of each piece's compared form (see mergeTextOf) in the notes file as the last write
 * that landed left it, by the piece's key; null while the file was last written whole.
 * @type {Map<string, string> | null}
 */
let landedByKey = null;
/** True while baseNotes is made from landedByKey, and follows it piece by piece. */
let baseFollowsPieces = false;

/** @type {() => void} */
let beforeMerge = () => {};
/** @type {(taken: ReadonlySet<string>) => void} */
let afterMerge = () => {};

let merging = false;
/** True while the host was told that merges are under way (see runMerge). */
let toldBusy = false;
/**
 * A Documents write was refused because another program had changed the file; the next merge
 * answers it with a write even when it holds nothing the files lack, so that the last write of
 * each file is one that landed (a closing host waits for it).
 */
let refusalOwed = false;

/**
 * The base once a notes file's content is known to be on the disk: from the file's text, or from
 * what a write of its pieces changed (only the pieces that changed are hashed again).
 * @param {string | NotesLanded} written
 */
function notesLanded(written) {
  if (typeof written === 'string') {
    const examined = examineNotes(written);
    if (examined.state !== 'list') return;
    baseNotes = TextHashes.ofHashes(examined.items.map(mergeHash));
    landedByKey = null;
    baseFollowsPieces = false;
    keepBase(baseNotes, null);
    return;
  }
  /** @param {string} text */
  const hashOf = (text) => textHash(mergeTextOf(text));
  let byKey = landedByKey;
  if (written.fresh) {
    byKey = new Map();
    for (const key of written.order) {
      const text = written.set.get(key);
      if (text !== undefined) byKey.set(key, hashOf(text));
    }
    landedByKey = byKey;
    baseFollowsPieces = false;
  } else {
    // The pieces' first write of a run always starts over; without it nothing is known here.
    if (byKey === null) return;
    // The base made from the pieces is brought along in place; another base is made again below.
    const base = baseFollowsPieces ? baseNotes : null;
    for (const key of written.removed) {
      const old = byKey.get(key);
      if (old === undefined) continue;
      byKey.delete(key);
      base?.dropHash(old);
    }
    for (const [key, text] of written.set) {
      const old = byKey.get(key);
      const hash = hashOf(text);
      byKey.set(key, hash);
      if (old !== undefined) base?.dropHash(old);
      base?.addHash(hash);
    }
  }
  if (!baseFollowsPieces || baseNotes === null) {
    baseNotes = TextHashes.ofHashes(byKey.values());
    baseFollowsPieces = true;
  }
  keepBase(baseNotes, null);
}

/** @param {string} written */
function categoriesLanded(written) {
  const examined = examineCategories(written);
  if (examined.state !== 'list') return;
  baseCategories = examined.items.slice();
  keepBase(null, baseCategories);
}

/**
 * Sets the base to the Documents copy read at start-up (when it was read as a list).
 * @param {NoteRecord[] | null} notes
 * @param {string[] | null} names
 */
export function startBase(notes, names) {
  if (notes) {
    // The records as they are now (copies share their strings): the set is hashed when first
    // used, from the notes as the file held them, whatever is edited meanwhile.
    const read = notes.map((note) => ({ ...note }));
    baseNotes = TextHashes.later(() => read.map(mergeHash));
    baseFollowsPieces = false;
    lastRead = baseNotes;
  }
  if (names) baseCategories = names.slice();
  if (notes || names) keepBase(baseNotes, baseCategories);
}

/**
 * Reads both Documents files again and merges them in. Runs one at a time; a request while one
 * runs makes it run once more at its end. Documents writes wait meanwhile (local storage does
 * not), so that nothing is written over the files between their reading and the merge.
 */
export function mergeFromDocuments() {
  runMerge('documents');
}

/**
 * Merges the sync clients' conflict copies beside the store files (the host lists them), then
 * moves each aside so that it is not merged twice and stays recoverable. One at a time with the
 * merges of the files themselves.
 */
export function mergeConflictCopies() {
  runMerge('copies');
}

/** Conflict copies that added nothing at their first pass (see mergeCopiesNow). @type {Set<string>} */
const holding = new Set();
/** @type {ReturnType<typeof setTimeout> | null} */
let holdTimer = null;
/** How long a copy that added nothing waits for its next pass, ms. */
const HOLD_COPY_MS = 5000;

/** Merges waiting for the one running. @type {Set<'documents' | 'copies'>} */
const waiting = new Set();

/** @param {'documents' | 'copies'} kind */
function runMerge(kind) {
  if (!storesReady()) return;
  if (merging) {
    waiting.add(kind);
    return;
  }
  merging = true;
  waiting.delete(kind);
  // A closing host waits for a busy page: the merge's writes are the page's last.
  if (!toldBusy) {
    toldBusy = true;
    hostStorage.notifySaving(true);
  }
  const work = kind === 'documents' ? mergeDocumentsNow() : mergeCopiesNow();
  work
    .catch(() => {
      // A failed read merges nothing; the next report tries again.
    })
    .finally(() => {
      holdDocumentWrites(false);
      merging = false;
      if (kind === 'documents' && holding.size) waiting.add('copies');
      const next = waiting.values().next();
      if (!next.done) runMerge(next.value);
      if (!merging && toldBusy) {
        // Every write of the merges has been sent.
        toldBusy = false;
        hostStorage.notifySaving(false);
      }
    });
}

/**
 * True while merges are under way: they tell the host when their writes have been sent, which
 * a save made meanwhile leaves to them (its writes wait for the merge).
 */
export function mergeUnderWay() {
  return toldBusy;
}

/** @param {ReadonlySet<string>} taken */
function showMerged(taken) {
  announce({ kind: 'notes' });
  announce({ kind: 'categories' });
  try {
    afterMerge(taken);
  } catch (_) {
    // The view shows the merged notes at the next redraw.
  }
}

function mergeCopiesNow() {
  const host = window.pellimoHost;
  if (!host || typeof host.conflictCopies !== 'function' || typeof host.setAside !== 'function')
    return Promise.resolve();
  const dir = host.dirs.documents;
  const setAside = host.setAside;
  return host.conflictCopies(dir).then(async (names) => {
    const counts = { added: 0, updated: 0, conflicts: 0 };
    /** @type {Set<string>} */
    const taken = new Set();
    /** @type {string[]} */
    const merged = [];
    for (const name of names) {
      const text = await host.readTextFile(name, dir).catch(() => null);
      try {
        beforeMerge();
      } catch (_) {
        // The pending edits stay pending.
      }
      if (name.startsWith(EXT_DATA_FILE.replace(/\.json$/, ''))) {
        const copy = examineNotes(text);
        if (copy.state !== 'list' || copy.lossy) continue; // not whole yet: left for later
        // Without a base: a conflict copy is a version the sync client set aside because it
        // could not order it against the file, so neither side may give way to the other.
        const m = mergeNotes(null, files, copy.items, mergeText, conflictCopyId);
        if (m.added + m.conflicts === 0 && !holding.has(name)) {
          // Nothing in it that this computer lacks: most likely this computer's own version,
          // which the sync client is replacing in the file with the other's right now. Kept
          // for one more pass after that change has been merged, when it may be the only
          // place left of this computer's edits.
          holding.add(name);
          continue;
        }
        setFiles(m.files);
        counts.added += m.added;
        counts.updated += m.updated;
        counts.conflicts += m.conflicts;
        for (const id of m.taken) taken.add(id);
      } else {
        const copy = examineCategories(text);
        if (copy.state !== 'list' || copy.lossy) continue;
        setCategories(mergeCategories(null, categories, copy.items).categories);
      }
      holding.delete(name);
      merged.push(name);
    }
    if (holding.size && holdTimer === null) {
      // Without a change of the file meanwhile, the next pass moves them aside.
      holdTimer = setTimeout(() => {
        holdTimer = null;
        mergeConflictCopies();
      }, HOLD_COPY_MS);
    }
    if (merged.length === 0) return;
    // Written before the copies move: the store's requests are carried out in order.
    saveFiles();
    showMerged(taken);
    const moved = await Promise.all(
      merged.map((name) =>
        setAside(name, dir).then(
          (to) => to,
          () => name
        )
      )
    );
    announce({ kind: 'merged', message: msgCopiesMerged(counts, moved), ms: MERGED_MS });
  });
}

function mergeDocumentsNow() {
  const answerRefusal = refusalOwed;
  refusalOwed = false;
  holdDocumentWrites(true);
  return Promise.all([hostStorage.reread(EXT_DATA_FILE), hostStorage.reread(EXT_CAT_FILE)]).then(
    ([notesText, namesText]) => {
      // The open note's pending edits are in `files` before they are merged.
      try {
        beforeMerge();
      } catch (_) {
        // They stay pending; the merge goes on.
      }
      const outside = examineNotes(notesText);
      const names = examineCategories(namesText);
      let write = false;
      /** @type {ReadonlySet<string>} */
      let taken = new Set();
      let message = '';
      if (outside.state === 'list' && !outside.lossy) {
        const merged = mergeNotes(baseNotes, files, outside.items, mergeText, conflictCopyId, {
          seenOutside: lastRead,
        });
        setFiles(merged.files);
        baseNotes = TextHashes.ofHashes(outside.items.map(mergeHash));
        baseFollowsPieces = false;
        lastRead = baseNotes;
        keepBase(baseNotes, null);
        write = write || !merged.sameAsOutside;
        taken = merged.taken;
        message = msgMerged(merged);
      } else if (outside.state === 'empty') {
        // Gone: what this computer holds is written again (a store in use is never left out
        // of the folder).
        write = true;
      }
      // Cut short (still downloading) or not a list: nothing to merge and nothing written now;
      // the complete file brings another report, and only the user's next change writes.
      if (names.state === 'list' && !names.lossy) {
        const merged = mergeCategories(baseCategories, categories, names.items);
        setCategories(merged.categories);
        baseCategories = names.items.slice();
        keepBase(null, baseCategories);
        write = write || !merged.sameAsOutside;
      } else if (names.state === 'empty') {
        write = true;
      }
      // A refused write is answered once both files were read whole: what it would have written
      // is merged in, and the write lands over the version just read.
      const whole = [outside, names].every(
        (read) => read.state === 'empty' || (read.state === 'list' && !read.lossy)
      );
      if (answerRefusal && !whole) refusalOwed = true;
      holdDocumentWrites(false);
      if (write || (answerRefusal && whole)) saveFiles();
      else storeLocally();
      showMerged(taken);
      if (message) announce({ kind: 'merged', message, ms: MERGED_MS });
    }
  );
}

/**
 * Listens to the host's reports of outside changes and to writes it refused for one, and keeps
 * the base. `before` stores the open note's pending edits before a merge reads `files`; `after`
 * shows the merged notes (the open note again, when its outside version was taken).
 * @param {{before?: () => void, after?: (taken: ReadonlySet<string>) => void}} [hooks]
 */
export function initSync(hooks = {}) {
  if (hooks.before) beforeMerge = hooks.before;
  if (hooks.after) afterMerge = hooks.after;
  // The base of the next start is stored before the page goes.
  window.addEventListener('pagehide', flushBase);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushBase();
  });
  window.addEventListener('hoststoragewrite', (event) => {
    const detail = /** @type {CustomEvent<HostStorageWrite>} */ (event).detail;
    if (!detail) return;
    if (detail.ok && detail.written !== undefined) {
      if (detail.name === EXT_DATA_FILE) notesLanded(detail.written);
      else if (detail.name === EXT_CAT_FILE && typeof detail.written === 'string')
        categoriesLanded(detail.written);
    } else if (detail.changed) {
      refusalOwed = true;
      mergeFromDocuments();
    }
  });
  try {
    const host = window.pellimoHost;
    if (host && typeof host.addEventListener === 'function') {
      host.addEventListener('outsidechange', () => mergeFromDocuments());
      host.addEventListener('conflictcopy', () => mergeConflictCopies());
    }
  } catch (_) {
    // No host: nothing else writes the files.
  }
}
