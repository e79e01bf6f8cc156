// Import of picked files as new notes: backups and other JSON lists of notes, HTML documents and
// plain text. Every note made goes to the front of the store; nothing existing is changed.
import { files, saveFiles } from '../store/persistence.js';
import { genId } from '../store/formats.js';
import { flushSaveContent, loadFile } from '../editor/editing.js';
import { renderFileList } from '../sidebar/list.js';
import { toast } from '../editor/toast.js';
import { draftsFromContent, DEFAULT_IMPORT_NAME } from './convert.js';
import { cleanDocumentBody, cleanFragment } from './clean.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * The cleaned markup of an HTML document's body.
 * @param {string} html the document's text
 */
export function parseHtmlToBody(html) {
  return cleanDocumentBody(html);
}

const cleaners = { fragment: cleanFragment, documentBody: parseHtmlToBody };

/**
 * Puts one new note at the front of the store. Saves nothing.
 * @param {string} name
 * @param {string} title
 * @param {string} contentHtml
 */
export function pushImported(name, title, contentHtml) {
  /** @type {NoteRecord} */
  const note = {
    id: genId(),
    name: name || DEFAULT_IMPORT_NAME,
    title: title || name || DEFAULT_IMPORT_NAME,
    content: contentHtml || '',
    updated: Date.now(),
  };
  files.unshift(note);
}

/**
 * Adds the notes of one file's text; returns how many were made.
 * @param {string} filename
 * @param {string} raw
 */
export function handleImportContent(filename, raw) {
  const drafts = draftsFromContent(filename, raw, cleaners);
  for (const d of drafts) pushImported(d.name, d.title, d.content);
  return drafts.length;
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
 * Imports the picked files one after another, then saves, opens the last note imported and
 * redraws the list once. A file that cannot be read is skipped; one that fails to import is
 * reported on the console only.
 * @param {File[]} picked
 */
export async function importFiles(picked) {
  if (picked.length === 0) return;
  let total = 0;
  for (const file of picked) {
    /** @type {string} */
    let raw;
    try {
      raw = await readText(file);
    } catch (_) {
      continue;
    }
    try {
      total += handleImportContent(file.name, raw);
    } catch (err) {
      console.warn('导入失败', file.name, err);
    }
  }
  if (total > 0) {
    flushSaveContent();
    saveFiles();
    loadFile(files[0].id);
    renderFileList();
    toast('成功导入 ' + total + ' 条记事');
  } else {
    toast('未导入任何记事');
  }
}

/** Sets up the import button and its file chooser. */
export function initImport() {
  const btn = /** @type {HTMLButtonElement} */ (document.getElementById('importBtn'));
  const picker = /** @type {HTMLInputElement} */ (document.getElementById('filePicker'));
  btn.addEventListener('click', () => {
    // Cleared first, so that picking the same file again still fires `change`.
    picker.value = '';
    picker.click();
  });
  picker.addEventListener('change', () => {
    void importFiles(Array.from(picker.files ?? []));
  });
}
