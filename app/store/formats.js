// The persistent forms of the note store and the category list: their keys and file names,
// note identifiers, and the filtering and normalisation every loaded copy goes through.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/** Local-storage key of the note store. */
export const STORAGE_KEY = 'pellimo_files_v4';
/** Earlier key of the note store; read at start-up only when STORAGE_KEY is absent or empty. */
export const LEGACY_KEY = 'pellimo_files_v3';
/** Local-storage key of the category list. */
export const CAT_KEY = 'pellimo_categories_v1';
/** Documents file holding the note store. */
export const EXT_DATA_FILE = 'pellimo_data.json';
/** Documents file holding the category list. */
export const EXT_CAT_FILE = 'pellimo_categories.json';
/** Written into backups only; the stores carry no version. */
export const APP_VERSION = '2.0';
/** How long a note stays in the trash: 10 days. */
export const TRASH_EXPIRE_MS = 10 * 24 * 60 * 60 * 1000;

/**
 * A new note identifier: "f_", the time in ms, "_", up to five base-36 characters of a random
 * fraction (fewer when the fraction has fewer digits).
 * @returns {string}
 */
export function genId() {
  return 'f_' + Date.now() + '_' + Math.random().toString(36).slice(2, 7);
}

/**
 * Parses JSON text; null when the text is not valid JSON.
 * @param {string | null | undefined} text
 * @returns {unknown}
 */
export function safeParse(text) {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text);
  } catch (_) {
    return null;
  }
}

/**
 * Keeps the elements of a parsed store that are objects with a non-empty id, and gives each
 * a string `category` and a strict boolean `trashed`. Anything but an array gives [].
 * Other fields are kept untouched, in their order.
 * @param {unknown} parsed
 * @returns {NoteRecord[]}
 */
export function normalizeRecords(parsed) {
  if (!Array.isArray(parsed)) return [];
  /** @type {NoteRecord[]} */
  const records = [];
  for (const item of parsed) {
    if (!item || typeof item !== 'object' || Array.isArray(item) || !item.id) continue;
    const record = /** @type {NoteRecord} */ (item);
    if (typeof record.category !== 'string') record.category = '';
    record.trashed = !!record.trashed;
    records.push(record);
  }
  return records;
}

/**
 * The non-empty strings of a parsed category list, in order, duplicates and untrimmed names
 * kept. Anything but an array gives [].
 * @param {unknown} parsed
 * @returns {string[]}
 */
export function normalizeCategories(parsed) {
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((name) => typeof name === 'string' && name !== '');
}

/**
 * The name a note is shown under: its title, else its name, else "未命名".
 * @param {Pick<NoteRecord, 'title' | 'name'>} file
 * @returns {string}
 */
export function displayName(file) {
  return file.title || file.name || '未命名';
}
