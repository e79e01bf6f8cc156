// Operations on single notes: create, delete for good, update, and the open note's record.
import { files, setFiles, saveFiles, storesReady } from './persistence.js';
import { genId } from './formats.js';
import {
  currentFileId,
  setCurrentFileId,
  saveCurrentIfEditing,
  loadFile,
  updateEmptyState,
} from '../editor/editing.js';
import { renderFileList } from '../sidebar/list.js';
import { exitSelectionMode } from '../sidebar/selection.js';
import { inTrashView } from '../sidebar/trash.js';
import { currentCategoryFilter } from '../sidebar/categories.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * The open note's record, or undefined when no note is open or its id matches no note.
 * @returns {NoteRecord | undefined}
 */
export function getCurrentFile() {
  if (currentFileId === null) return undefined;
  return files.find((f) => f.id === currentFileId);
}

/**
 * Creates a note at the front of the list and opens it. Does nothing in the trash view or
 * before the stores are loaded.
 * @param {string} [name]
 * @returns {string | undefined} the new note's id
 */
export function createFile(name) {
  if (!storesReady() || inTrashView()) return undefined;
  // Store the open note's body while currentFileId still names it.
  saveCurrentIfEditing();
  exitSelectionMode();
  const view = currentCategoryFilter;
  /** @type {NoteRecord} */
  const file = {
    id: genId(),
    name: name || '新记事',
    title: '',
    content: '',
    updated: Date.now(),
    category: view !== '__all__' && view !== '__trash__' ? view : '',
    trashed: false,
  };
  files.unshift(file);
  setCurrentFileId(file.id);
  saveFiles();
  renderFileList();
  loadFile(file.id);
  return file.id;
}

/**
 * Deletes the notes with the given ids for good (trashed or not). The caller asks first.
 * @param {Iterable<string>} ids
 */
export function doDelete(ids) {
  if (!storesReady()) return;
  saveCurrentIfEditing();
  const gone = new Set(ids);
  const kept = files.filter((f) => !gone.has(f.id));
  setFiles(kept);
  if (currentFileId === null || gone.has(currentFileId) || kept.length === 0) {
    setCurrentFileId(null);
  }
  saveFiles();
  renderFileList();
  updateEmptyState();
}

/**
 * Copies `updates` onto the first note with that id, stamps `updated` and saves. Does nothing
 * for an unknown id.
 * @param {string} id
 * @param {Partial<NoteRecord>} updates
 */
export function updateFile(id, updates) {
  if (!storesReady()) return;
  const file = files.find((f) => f.id === id);
  if (!file) return;
  Object.assign(file, updates);
  file.updated = Date.now();
  saveFiles();
}
