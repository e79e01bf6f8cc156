// Every change to the notes and the categories. Each operation does nothing before the stores
// are loaded (see storesReady), then changes the lists, saves them and announces the change.
import {
  files,
  categories,
  setFiles,
  setCategories,
  saveFiles,
  saveCategories,
  storesReady,
  dropExpiredTrash,
} from './persistence.js';
import { genId } from './formats.js';
import { noteChanged } from './serial.js';
import { announce } from './events.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * The note with this id, or undefined.
 * @param {string | null} id
 * @returns {NoteRecord | undefined}
 */
export function noteById(id) {
  if (id === null) return undefined;
  return files.find((f) => f.id === id);
}

/**
 * Creates a note at the front of the list.
 * @param {string} name
 * @param {string} category '' for uncategorised
 * @returns {string | undefined} the new note's id; undefined before the stores are loaded
 */
export function createNote(name, category) {
  if (!storesReady()) return undefined;
  /** @type {NoteRecord} */
  const file = {
    id: genId(),
    name,
    title: '',
    content: '',
    updated: Date.now(),
    category,
    trashed: false,
  };
  files.unshift(file);
  saveFiles();
  announce({ kind: 'notes' });
  return file.id;
}

/**
 * Puts notes made elsewhere (an import) at the front of the store, one after another, so that
 * the last one given ends up first. Each gets a new id; its other fields are kept as given.
 * @param {readonly Omit<NoteRecord, 'id'>[]} drafts
 * @returns {string[]} the new ids in the order given; none before the stores are loaded
 */
export function addNotes(drafts) {
  if (!storesReady() || drafts.length === 0) return [];
  /** @type {string[]} */
  const ids = [];
  for (const draft of drafts) {
    const note = /** @type {NoteRecord} */ ({ id: genId(), ...draft });
    files.unshift(note);
    ids.push(note.id);
  }
  saveFiles();
  announce({ kind: 'notes' });
  return ids;
}

/**
 * Deletes the notes with the given ids for good (trashed or not). The caller asks first.
 * @param {Iterable<string>} ids
 */
export function deleteNotes(ids) {
  if (!storesReady()) return;
  const gone = new Set(ids);
  setFiles(files.filter((f) => !gone.has(f.id)));
  saveFiles();
  announce({ kind: 'notes' });
}

/**
 * Copies `updates` onto the first note with that id, stamps `updated` and saves. Does nothing
 * for an unknown id. With `typing`, the Documents write may be held back briefly (saveFiles).
 * @param {string} id
 * @param {Partial<NoteRecord>} updates
 * @param {{typing?: boolean}} [how]
 */
export function updateNote(id, updates, how = {}) {
  if (!storesReady()) return;
  const file = files.find((f) => f.id === id);
  if (!file) return;
  Object.assign(file, updates);
  file.updated = Date.now();
  noteChanged(file);
  saveFiles(how);
  announce({ kind: 'notes', fields: Object.keys(updates), ids: [id] });
}

/**
 * A move to the trash as it can be taken back: when it was made and, for each note it marked,
 * whether it was in the trash already and the trash time it had (undefined when none).
 * @typedef {{id: string, trashed: boolean, trashedAt: number | undefined}} TrashedBefore
 * @typedef {{at: number, notes: TrashedBefore[]}} TrashMove
 */

/**
 * Marks notes as trashed, stamping one time on all of them; place, category and `updated` stay.
 * @param {readonly string[]} ids
 * @returns {TrashMove | null} what `undoMoveToTrash` needs; null before the stores are loaded
 */
export function moveToTrash(ids) {
  if (!storesReady()) return null;
  const now = Date.now();
  const wanted = new Set(ids);
  /** @type {TrashMove} */
  const move = { at: now, notes: [] };
  for (const file of files) {
    if (!wanted.has(file.id)) continue;
    move.notes.push({ id: file.id, trashed: !!file.trashed, trashedAt: file.trashedAt });
    file.trashed = true;
    file.trashedAt = now;
  }
  saveFiles();
  announce({ kind: 'notes', fields: ['trashed', 'trashedAt'] });
  return move;
}

/**
 * Takes back a move to the trash: each of its notes that is still in the trash from that move
 * gets the trash state it had before (out of the trash, or in it since its earlier time), in its
 * place and category. Saves and announces only when a note changed.
 * @param {TrashMove} move
 * @returns {number} how many notes were taken back
 */
export function undoMoveToTrash(move) {
  if (!storesReady()) return 0;
  const before = new Map(move.notes.map((n) => [n.id, n]));
  let back = 0;
  for (const file of files) {
    const was = before.get(file.id);
    if (!was || !file.trashed || file.trashedAt !== move.at) continue;
    file.trashed = was.trashed;
    if (was.trashedAt === undefined) delete file.trashedAt;
    else file.trashedAt = was.trashedAt;
    back++;
  }
  if (back === 0) return 0;
  saveFiles();
  announce({ kind: 'notes', fields: ['trashed', 'trashedAt'] });
  return back;
}

/**
 * Takes notes out of the trash; they return to their category and their old place.
 * @param {readonly string[]} ids
 */
export function restoreFromTrash(ids) {
  if (!storesReady()) return;
  const wanted = new Set(ids);
  for (const file of files) if (wanted.has(file.id)) file.trashed = false;
  saveFiles();
  announce({ kind: 'notes', fields: ['trashed'] });
}

/**
 * Puts the notes in a new order: those named by `order` first, in that order (unknown and
 * repeated ids are skipped), then every other note in its previous relative order.
 * @param {readonly string[]} order
 */
export function reorderNotes(order) {
  if (!storesReady()) return;
  const byId = new Map(files.map((f) => [f.id, f]));
  const shown = new Set();
  /** @type {NoteRecord[]} */
  const reordered = [];
  for (const id of order) {
    const record = byId.get(id);
    if (record && !shown.has(id)) {
      reordered.push(record);
      shown.add(id);
    }
  }
  for (const record of files) if (!shown.has(record.id)) reordered.push(record);
  setFiles(reordered);
  saveFiles();
  announce({ kind: 'notes' });
}

/**
 * Removes notes that have been in the trash longer than ten days; saves and announces only when
 * any was removed.
 */
export function purgeExpiredTrash() {
  if (!storesReady()) return;
  if (!dropExpiredTrash()) return;
  saveFiles();
  announce({ kind: 'notes' });
}

/**
 * Appends a name to the category list unless it is already there. The name is stored as given:
 * trimming it and refusing a blank or reserved one are the caller's.
 * @param {string} name
 */
export function addCategory(name) {
  if (!storesReady() || categories.includes(name)) return;
  setCategories([...categories, name]);
  saveCategories();
  announce({ kind: 'categories' });
}

/**
 * Removes a category: its notes, trashed ones too, become uncategorised with their modification
 * times kept.
 * @param {string} name
 */
export function removeCategory(name) {
  if (!storesReady() || !categories.includes(name)) return;
  setCategories(categories.filter((c) => c !== name));
  saveCategories();
  for (const note of files) {
    if (note.category === name) note.category = '';
  }
  saveFiles();
  announce({ kind: 'categories' });
  announce({ kind: 'notes', fields: ['category'] });
}
