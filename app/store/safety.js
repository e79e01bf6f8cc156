// Start-up checks of the stored copies. A copy that cannot be used as it is (not JSON, not a
// list, or holding elements that loading would drop) is kept aside whole before anything
// replaces it: a Documents file by the host, under a new name beside it that nothing overwrites;
// the local copy under a key of its own. The user is told once, naming the kept files.
import { normalizeRecords, normalizeCategories } from './formats.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/** How long the message naming kept files stays, in ms: long enough to read a file name. */
export const KEPT_ASIDE_MS = 8000;

/** @param {string[]} names */
export function msgKeptAside(names) {
  return `存储文件无法完整读取，原文件已另存为：\n${names.join('\n')}`;
}

/** @param {string[]} names */
export function msgNotKeptAside(names) {
  return `存储文件无法完整读取，且未能另存，本次不会写入：\n${names.join('\n')}`;
}

/**
 * What a stored text holds.
 * - `empty`: nothing (absent, the empty string or only white space);
 * - `unusable`: not JSON, or not a list;
 * - `list`: `value` is the parsed list, `items` what loading makes of it, and `lossy` tells
 *   whether loading dropped any of it: an element, or a field of one.
 * @template T
 * @typedef {{state: 'empty'} | {state: 'unusable'} |
 *           {state: 'list', value: unknown[], items: T[], lossy: boolean}} Examined
 */

/**
 * Parses a stored text the way the loaders read it. A leading byte-order mark is not part of the
 * JSON text and is skipped.
 * @param {string | null | undefined} text
 * @returns {{state: 'empty'} | {state: 'unusable'} | {state: 'list', value: unknown[]}}
 */
function parseList(text) {
  if (typeof text !== 'string') return { state: 'empty' };
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  if (body.trim() === '') return { state: 'empty' };
  let value;
  try {
    value = JSON.parse(body);
  } catch (_) {
    return { state: 'unusable' };
  }
  if (!Array.isArray(value)) return { state: 'unusable' };
  return { state: 'list', value };
}

/**
 * A stored note list, loaded: elements that are not notes are dropped, and each note gets the
 * shape the page relies on (see normalizeRecords), which can drop a field.
 * @param {string | null | undefined} text
 * @returns {Examined<NoteRecord>}
 */
export function examineNotes(text) {
  const parsed = parseList(text);
  if (parsed.state !== 'list') return parsed;
  const keys = parsed.value.map((item) =>
    item && typeof item === 'object' ? Object.keys(item) : []
  );
  // Loading changes the parsed records in place; `value` keeps the list itself.
  const items = normalizeRecords(parsed.value.slice());
  let lossy = items.length !== parsed.value.length;
  for (let i = 0; !lossy && i < items.length; i++) {
    const record = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (items[i]));
    lossy = keys[i].some((key) => !(key in record));
  }
  return { state: 'list', value: parsed.value, items, lossy };
}

/**
 * A stored category list, loaded: only names are kept. Empty names hold nothing and do not count
 * as dropped.
 * @param {string | null | undefined} text
 * @returns {Examined<string>}
 */
export function examineCategories(text) {
  const parsed = parseList(text);
  if (parsed.state !== 'list') return parsed;
  const items = normalizeCategories(parsed.value);
  const lossy = items.length !== parsed.value.filter((n) => n !== '').length;
  return { state: 'list', value: parsed.value, items, lossy };
}

/**
 * True when a stored copy cannot be used as it is: its text must be kept before it is replaced.
 * @param {Examined<unknown>} examined
 */
export function needsKeeping(examined) {
  return examined.state === 'unusable' || (examined.state === 'list' && examined.lossy);
}

/** The local date and time as YYYYMMDD-HHMMSS, for names of kept copies. */
function stamp() {
  const d = new Date();
  const p = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}`;
}

/**
 * Keeps an unusable local-storage entry under a key of its own, `<key>.unreadable-<date-time>`,
 * before the entry is replaced. Best effort: a full local store keeps nothing.
 * @param {string} key
 * @param {string} text
 */
export function keepLocalAside(key, text) {
  try {
    localStorage.setItem(`${key}.unreadable-${stamp()}`, text);
  } catch (_) {
    // Nothing more can be done here; the Documents copy is written as usual.
  }
}
