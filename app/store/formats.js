// The persistent forms of the note store and the category list: their keys and file names,
// note identifiers, and the filtering and normalisation every loaded copy goes through.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/** Local-storage key of the note store. */
export const STORAGE_KEY = 'pellimo_files_v4';
/**
 * Set in local storage while the local notes entry is older than the last save (local storage
 * refused it): the entry then holds no edits of its own, and start-up does not merge it. Its value
 * is the length of the notes text that was refused.
 */
export const LOCAL_STALE_KEY = 'pellimo_files_stale';
/** Earlier key of the note store; read at start-up only when STORAGE_KEY is absent or empty. */
export const LEGACY_KEY = 'pellimo_files_v3';
/** Local-storage key of the category list. */
export const CAT_KEY = 'pellimo_categories_v1';
/** Documents file holding the note store. */
export const EXT_DATA_FILE = 'pellimo_data.json';
/** Documents file holding the category list. */
export const EXT_CAT_FILE = 'pellimo_categories.json';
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

/** Record fields the page reads as text. */
const TEXT_FIELDS = /** @type {const} */ (['name', 'title', 'content']);
/** Record fields the page reads as times in ms. */
const TIME_FIELDS = /** @type {const} */ (['updated', 'trashedAt']);
/** Every field the page reads. */
const KNOWN_FIELDS = new Set(['id', ...TEXT_FIELDS, 'category', ...TIME_FIELDS, 'trashed']);
/**
 * Deepest nesting a field the page does not know may have. JSON.parse reads any depth, but
 * JSON.stringify recurses, and the engines run out of stack some thousands of levels down:
 * a record beyond that could never be saved again, and with it no other note.
 */
const MAX_UNKNOWN_DEPTH = 500;

/**
 * True when a parsed JSON value nests deeper than `limit` levels.
 * @param {unknown} value
 * @param {number} limit
 */
function nestsDeeperThan(value, limit) {
  /** @type {[unknown, number][]} */
  const stack = [[value, 0]];
  while (stack.length) {
    const [v, depth] = /** @type {[unknown, number]} */ (stack.pop());
    if (!v || typeof v !== 'object') continue;
    if (depth >= limit) return true;
    for (const child of Object.values(v)) {
      if (child && typeof child === 'object') stack.push([child, depth + 1]);
    }
  }
  return false;
}

/**
 * A text field's value as text: other scalars as their text, anything else as ''.
 * @param {unknown} value
 */
function asText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

/**
 * Keeps the elements of a parsed store that are objects with a non-empty id, and gives each
 * the shape the page relies on:
 * - `id` is text (a number becomes its digits; an id of any other kind is replaced by a new one);
 * - `name`, `title`, `content` are text when present (a number or boolean as its text, anything
 *   else as ''); `category` is text, '' when absent or not text;
 * - `trashed` is a strict boolean;
 * - a time (`updated`, `trashedAt`) that is not a finite number counts as missing: `updated` is
 *   removed (an export then stamps the moment of export, as for any note without one); a trashed
 *   note's `trashedAt` becomes `now`, so the note stays its full ten days in the trash from this
 *   start-up on instead of being purged at once or never; a note outside the trash loses it;
 * - a field the page does not know stays untouched, in its order, unless one of them nests too
 *   deep to be written again: then the record keeps only the fields the page knows.
 * Anything but an array gives [].
 * @param {unknown} parsed
 * @param {number} [now] the time of loading, ms since 1970-01-01 UTC
 * @returns {NoteRecord[]}
 */
export function normalizeRecords(parsed, now = Date.now()) {
  if (!Array.isArray(parsed)) return [];
  /** @type {NoteRecord[]} */
  const records = [];
  for (const item of parsed) {
    if (!item || typeof item !== 'object' || Array.isArray(item) || !item.id) continue;
    /** @type {Record<string, unknown>} */
    let record = item;
    if (
      Object.keys(record).some(
        (k) => !KNOWN_FIELDS.has(k) && nestsDeeperThan(record[k], MAX_UNKNOWN_DEPTH)
      )
    ) {
      const known = record;
      record = {};
      for (const k of Object.keys(known)) if (KNOWN_FIELDS.has(k)) record[k] = known[k];
    }
    if (typeof record.id !== 'string')
      record.id = typeof record.id === 'number' ? String(record.id) : genId();
    for (const field of TEXT_FIELDS) {
      if (field in record && typeof record[field] !== 'string')
        record[field] = asText(record[field]);
    }
    if (typeof record.category !== 'string') record.category = '';
    record.trashed = !!record.trashed;
    for (const field of TIME_FIELDS) {
      const value = record[field];
      if (!(field in record) || (typeof value === 'number' && Number.isFinite(value))) continue;
      if (field === 'trashedAt' && record.trashed) record.trashedAt = now;
      else delete record[field];
    }
    records.push(/** @type {NoteRecord} */ (record));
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
