// Import of picked files as new notes: backups and other JSON lists of notes, HTML documents and
// plain text. Every note made goes to the front of the store; nothing existing is changed.
import { addNotes } from '../store/operations.js';
import { flushSaveContent, loadFile } from '../editor/editing.js';
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { draftsFromContent, DEFAULT_IMPORT_NAME } from './convert.js';
import { cleanDocumentBody, cleanMarkup, decodeText } from '../util/cleaner.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

const cleaners = { fragment: cleanMarkup, documentBody: cleanDocumentBody, decodeText };

/**
 * The note records (without ids) that one file's text makes.
 * @param {string} filename
 * @param {string} raw
 * @returns {Omit<NoteRecord, 'id'>[]}
 */
export function recordsFromContent(filename, raw) {
  const now = Date.now();
  return draftsFromContent(filename, raw, cleaners).map((d) => ({
    name: d.name || DEFAULT_IMPORT_NAME,
    title: d.title || d.name || DEFAULT_IMPORT_NAME,
    content: d.content || '',
    updated: now,
  }));
}

/**
 * A file's whole text, decoded as UTF-8 (a byte-order mark selects its encoding and is dropped).
 * @param {File} file
 * @returns {Promise<string>}
 */
function readText(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file, 'utf-8');
  });
}

/**
 * Imports the picked files: reads and converts them one after another, then hands all their
 * notes to the store at once (each goes to the front, so the last one imported ends up first)
 * and opens that last one. A file that cannot be read is skipped; one that fails to convert is
 * reported on the console only. Before the stores are loaded nothing is added.
 * @param {File[]} picked
 */
export async function importFiles(picked) {
  if (picked.length === 0) return;
  /** @type {Omit<NoteRecord, 'id'>[]} */
  const records = [];
  for (const file of picked) {
    /** @type {string} */
    let raw;
    try {
      raw = await readText(file);
    } catch (_) {
      continue;
    }
    try {
      records.push(...recordsFromContent(file.name, raw));
    } catch (err) {
      console.warn('导入失败', file.name, err);
    }
  }
  // A pending body save lands in the note that was open while it still is.
  flushSaveContent();
  const ids = addNotes(records);
  if (ids.length > 0) {
    loadFile(ids[ids.length - 1]);
    toast('成功导入 ' + ids.length + ' 条记事');
  } else {
    toast('未导入任何记事');
  }
}

/** Sets up the import button and its file chooser. */
export function initImport() {
  const { importBtn: btn, filePicker: picker } = els;
  btn.addEventListener('click', () => {
    // Cleared first, so that picking the same file again still fires `change`.
    picker.value = '';
    picker.click();
  });
  picker.addEventListener('change', () => {
    void importFiles(Array.from(picker.files ?? []));
  });
}
