// The merge base kept across runs: what this computer last read from or wrote to the Documents
// files, as a hash of each note's JSON text and the category list, in local storage. At start-up
// it tells the edits this computer made that never reached the Documents file (a write refused
// or failed, the app ended before it) from the changes another computer made there.
import { normalizeRecords, LOCAL_STALE_KEY } from './formats.js';
import { noteText } from './serial.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * A note's text as the merge compares it: the text of the note as a load makes it, so that a
 * record written without the fields a load adds (the first-run note has no `category` and no
 * `trashed`) is the same note when it comes back.
 * @param {NoteRecord} note
 */
export function mergeText(note) {
  if (typeof note.category === 'string' && typeof note.trashed === 'boolean') return noteText(note);
  const [loaded] = normalizeRecords([{ ...note }]);
  return loaded ? JSON.stringify(loaded) : noteText(note);
}

/**
 * textHash(mergeText(note)), without making the text where the note is a plain record of plain
 * values: its JSON text is walked twice, for its length and for its hash, character by character
 * as JSON.stringify writes them. Making the texts of a whole store at once leaves the engine's
 * allocator holding about 2.5 times their size (262 MB for a 50 MB store).
 * @param {NoteRecord} note
 */
export function mergeHash(note) {
  /** @type {Record<string, unknown>} */
  let record = note;
  if (typeof note.category !== 'string' || typeof note.trashed !== 'boolean') {
    const [loaded] = normalizeRecords([{ ...note }]);
    if (!loaded) return textHash(noteText(note));
    record = loaded;
  }
  if (!walkable(record)) return textHash(mergeText(note));
  const length = walkRecord(record, null);
  const hash = new Hasher(length);
  walkRecord(record, hash);
  return hash.finish();
}

/**
 * True for a record whose JSON text walkRecord makes: a plain object whose values are strings,
 * finite or not numbers, booleans, null or undefined.
 * @param {Record<string, unknown>} record
 */
function walkable(record) {
  if (Object.getPrototypeOf(record) !== Object.prototype) return false;
  for (const key in record) {
    const v = record[key];
    const t = typeof v;
    if (!(v === null || t === 'string' || t === 'number' || t === 'boolean' || t === 'undefined'))
      return false;
  }
  return true;
}

/** The hash of textHash, fed one character at a time. */
class Hasher {
  /** @param {number} length  the length of the whole text */
  constructor(length) {
    this.h1 = 0xdeadbeef ^ length;
    this.h2 = 0x41c6ce57 ^ length;
  }

  /** @param {number} c */
  code(c) {
    this.h1 = Math.imul(this.h1 ^ c, 2654435761);
    this.h2 = Math.imul(this.h2 ^ c, 1597334677);
  }

  /** @param {string} s  characters fed as they are */
  plain(s) {
    for (let i = 0; i < s.length; i++) this.code(s.charCodeAt(i));
  }

  finish() {
    let { h1, h2 } = this;
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
  }
}

/** JSON.stringify's two-character escapes, by character code. @type {Record<number, number>} */
const SHORT_ESCAPES = { 8: 98, 9: 116, 10: 110, 12: 102, 13: 114, 34: 34, 92: 92 };
const HEX = '0123456789abcdef';

/**
 * A string as JSON.stringify writes it, quotes included: fed to `hash`, or only measured (null).
 * Returns its length.
 * @param {string} s @param {Hasher | null} hash
 */
function walkString(s, hash) {
  let length = 2;
  if (hash) hash.code(34);
  const n = s.length;
  for (let i = 0; i < n; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x20 && c !== 34 && c !== 92 && (c < 0xd800 || c > 0xdfff)) {
      length += 1;
      if (hash) hash.code(c);
      continue;
    }
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < n) {
      const d = s.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        // A surrogate pair is written as it is.
        length += 2;
        if (hash) {
          hash.code(c);
          hash.code(d);
        }
        i++;
        continue;
      }
    }
    const short = SHORT_ESCAPES[c];
    if (short !== undefined) {
      length += 2;
      if (hash) {
        hash.code(92);
        hash.code(short);
      }
      continue;
    }
    // Another control character or a lone surrogate: \u and four lowercase hex digits.
    length += 6;
    if (hash) {
      hash.code(92);
      hash.code(117);
      for (let shift = 12; shift >= 0; shift -= 4) hash.code(HEX.charCodeAt((c >> shift) & 15));
    }
  }
  if (hash) hash.code(34);
  return length;
}

/**
 * A walkable record's JSON text as JSON.stringify writes it: fed to `hash`, or only measured
 * (null). Returns its length.
 * @param {Record<string, unknown>} record @param {Hasher | null} hash
 */
function walkRecord(record, hash) {
  let length = 2;
  let first = true;
  if (hash) hash.code(123);
  for (const key in record) {
    const v = record[key];
    if (v === undefined) continue;
    if (!first) {
      length += 1;
      if (hash) hash.code(44);
    }
    first = false;
    length += walkString(key, hash) + 1;
    if (hash) hash.code(58);
    if (typeof v === 'string') {
      length += walkString(v, hash);
    } else {
      // Numbers (NaN and the infinities are null, -0 is 0), booleans and null: short texts.
      const text = JSON.stringify(v);
      length += text.length;
      if (hash) hash.plain(text);
    }
  }
  if (hash) hash.code(125);
  return length;
}

/**
 * The same for a note's JSON text as it was written. A text that has both fields in the loaded
 * form is that form already (inside a string value a quote is escaped, so these keys cannot
 * appear there).
 * @param {string} text
 */
export function mergeTextOf(text) {
  if (text.includes('"category":"') && /"trashed":(true|false)/.test(text)) return text;
  try {
    const [loaded] = normalizeRecords([JSON.parse(text)]);
    return loaded ? JSON.stringify(loaded) : text;
  } catch (_) {
    return text;
  }
}

/**
 * The id of the conflict copy made of a note's version: shaped like genId's ("f_", a time, "_",
 * five base-36 characters), from the version's time and a hash of its id and text, so that every
 * computer that makes the copy of that version makes the same note.
 * @param {NoteRecord} note
 * @param {string} text
 */
export function conflictCopyId(note, text) {
  const time = typeof note.updated === 'number' && Number.isFinite(note.updated) ? note.updated : 0;
  return `f_${Math.trunc(time)}_${textHash(`${note.id}\n${text}`).slice(-5)}`;
}

/** The local-storage key of the kept base. */
export const BASE_KEY = 'pellimo_sync_base_v1';

/**
 * A 53-bit hash of a text, in base 36 (not cryptographic: it tells versions of one note apart).
 * @param {string} text
 */
export function textHash(text) {
  let h1 = 0xdeadbeef ^ text.length;
  let h2 = 0x41c6ce57 ^ text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/**
 * A set of note texts, kept as their hashes, each as often as it stands (two notes may have the
 * same text): what a merge needs of a base is whether a text is in it.
 */
export class TextHashes {
  constructor() {
    /** @type {Map<string, number>} */
    this.map = new Map();
    /** The hashes still to be made, on first use. @type {(() => Iterable<string>) | null} */
    this.pending = null;
  }

  /** @returns {Map<string, number>} */
  get counts() {
    const pending = this.pending;
    if (pending) {
      this.pending = null;
      for (const hash of pending()) this.addHash(hash);
    }
    return this.map;
  }

  /**
   * The set of these hashes, made when it is first used (`hashes` is called then): a set made
   * at start-up costs nothing until a merge or the stored base needs it.
   * @param {() => Iterable<string>} hashes
   */
  static later(hashes) {
    const set = new TextHashes();
    set.pending = hashes;
    return set;
  }

  /** @param {Iterable<string>} hashes */
  static ofHashes(hashes) {
    const set = new TextHashes();
    for (const hash of hashes) set.addHash(hash);
    return set;
  }

  /** @param {string} hash */
  addHash(hash) {
    this.counts.set(hash, (this.counts.get(hash) ?? 0) + 1);
  }

  /** @param {string} hash */
  dropHash(hash) {
    const count = this.counts.get(hash);
    if (count === undefined) return;
    if (count > 1) this.counts.set(hash, count - 1);
    else this.counts.delete(hash);
  }

  /** @param {string} text */
  has(text) {
    return this.counts.has(textHash(text));
  }

  /** Every hash, as often as it stands. */
  list() {
    /** @type {string[]} */
    const out = [];
    this.counts.forEach((count, hash) => {
      for (let i = 0; i < count; i++) out.push(hash);
    });
    return out;
  }
}

/** @type {ReturnType<typeof setTimeout> | null} */
let pending = null;
/** The base's notes as they are to be stored; null: as stored. @type {TextHashes | null} */
let keptNotes = null;
/** The base's categories as they are to be stored; null: as stored. @type {string[] | null} */
let keptCategories = null;
let changed = false;

/** How long a change of the base waits before it is stored, ms (saves come in bursts). */
const STORE_DELAY_MS = 1000;

/**
 * Stores the base (soon: a burst of saves stores it once; at once when the page is hidden).
 * Null leaves that part as it was stored. The notes' set is read when it is stored, so a set
 * that changes in place is stored as it is by then.
 * @param {TextHashes | null} notes
 * @param {readonly string[] | null} categories
 */
export function keepBase(notes, categories) {
  if (notes) keptNotes = notes;
  if (categories) keptCategories = categories.slice();
  changed = true;
  if (pending === null) pending = setTimeout(flushBase, STORE_DELAY_MS);
}

/**
 * Stores a base change that is still waiting. Not while the local notes entry is stale: start-up
 * merges no local entry then, so the base would not be read, and storing it costs a pass over
 * every note's hash each second of typing.
 */
export function flushBase() {
  if (pending !== null) clearTimeout(pending);
  pending = null;
  if (!changed) return;
  try {
    if (localStorage.getItem(LOCAL_STALE_KEY) !== null) return;
  } catch (_) {
    return;
  }
  changed = false;
  const stored = keptNotes && keptCategories ? null : readStored();
  const value = {
    notes: keptNotes ? keptNotes.list() : (stored?.notes ?? []),
    categories: keptCategories ?? stored?.categories ?? null,
  };
  try {
    localStorage.setItem(BASE_KEY, JSON.stringify(value));
  } catch (_) {
    // A full local store keeps the older base; start-up then trusts the Documents copy.
  }
}

/** @returns {{notes: string[], categories: string[] | null} | null} */
function readStored() {
  try {
    const value = JSON.parse(localStorage.getItem(BASE_KEY) ?? 'null');
    if (!value || !Array.isArray(value.notes)) return null;
    return {
      notes: value.notes.filter((/** @type {unknown} */ h) => typeof h === 'string'),
      categories: Array.isArray(value.categories)
        ? value.categories.filter((/** @type {unknown} */ n) => typeof n === 'string')
        : null,
    };
  } catch (_) {
    return null;
  }
}

/**
 * The base the previous run left: a set-like test of note texts and the category list; null
 * when none was kept.
 * @returns {{notes: {has: (text: string) => boolean}, categories: string[] | null} | null}
 */
export function storedBase() {
  const stored = readStored();
  if (!stored) return null;
  return { notes: TextHashes.ofHashes(stored.notes), categories: stored.categories };
}
