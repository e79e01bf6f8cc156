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

/** How many unreadable files the closing message names before it only counts the rest. */
const NAMED_FAILURES = 3;

/** Lets the page draw and answer input before the next file is handled. */
function nextTurn() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * The closing message's line that names the files that could not be read.
 * @param {string[]} names
 */
export function unreadableLine(names) {
  const shown = names.slice(0, NAMED_FAILURES).join('、');
  const rest = names.length - NAMED_FAILURES;
  return '无法读取：' + shown + (rest > 0 ? ' 等 ' + names.length + ' 个文件' : '');
}

/**
 * Imports the picked files: reads and converts them one after another, then hands all their
 * notes to the store at once (each goes to the front, so the last one imported ends up first)
 * and opens that last one. Several files show their progress ("正在导入 n/N"), and the page gets
 * its turn between files, so it stays responsive through a long run. A file that cannot be read
 * is skipped and named in the closing message; one that fails to convert is reported on the
 * console only. Before the stores are loaded nothing is added.
 * @param {File[]} picked
 */
export async function importFiles(picked) {
  if (picked.length === 0) return;
  /** @type {Omit<NoteRecord, 'id'>[]} */
  const records = [];
  /** @type {string[]} */
  const unreadable = [];
  const total = picked.length;
  for (let i = 0; i < total; i++) {
    const file = picked[i];
    if (total > 1) toast('正在导入 ' + (i + 1) + '/' + total, 60000);
    if (i > 0) await nextTurn();
    /** @type {string} */
    let raw;
    try {
      raw = await readText(file);
    } catch (_) {
      unreadable.push(file.name);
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
  const outcome = ids.length > 0 ? '成功导入 ' + ids.length + ' 条记事' : '未导入任何记事';
  if (ids.length > 0) loadFile(ids[ids.length - 1]);
  if (unreadable.length > 0) toast(outcome + '\n' + unreadableLine(unreadable), 6000);
  else toast(outcome);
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
