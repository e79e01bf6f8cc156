// The note store's JSON text, piece by piece. Each note record keeps what it was when it was last
// serialised (its field names and values), the length of its JSON text, a version number that
// changes whenever that text does, and a key that stays with the record from save to save. A save
// then finds the notes that changed without reading their long texts, and only those are
// serialised again. Comparing two references to the same long string is not free in every
// engine (WebKit's compares the characters: 5 us for a 50 KB body), so a long string counts as
// unchanged while its length is: a change in place that keeps a long field's length must be
// announced with noteChanged (the store's update does). The text itself is kept only when asked for (while a whole store text is
// still needed on every save): a large store's texts would double what the page holds.
// Joined, the pieces are exactly the text JSON.stringify gives for the whole list.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * What a record was when it was last serialised. `names` and `values` are the own enumerable
 * fields in order; values are compared by identity, so an unchanged string costs nothing per
 * character. `pass` marks the last pass that met the record, so that a record standing twice in
 * one list is told apart without a set.
 * `stale`: changed in place (noteChanged) since.
 * @typedef {{key: string, names: string[], values: unknown[], version: number, length: number,
 *            text: string | undefined, pass: number, stale: boolean}} Entry
 */

/** @type {WeakMap<object, Entry>} */
const entries = new WeakMap();
let lastKey = 0;
let lastVersion = 0;
let lastPass = 0;

/**
 * True for a value whose JSON text is fixed by the value itself (so an identical value gives the
 * identical text): strings, numbers, booleans, null and undefined. Objects can change inside
 * without the note noticing, so notes holding one are serialised every time.
 * @param {unknown} v
 */
function isPlainValue(v) {
  const t = typeof v;
  return v === null || t === 'string' || t === 'number' || t === 'boolean' || t === 'undefined';
}

/** Strings longer than this are compared by length alone (see above). */
const LONG_STRING = 64;

/**
 * True when the record's fields are still the names and values the entry holds: the same names
 * in the same order, the same short values, long strings of the same length. A for-in loop walks
 * the own enumerable fields in the order Object.keys gives (the prototype of a plain record has
 * none), without building the list of names.
 * @param {Record<string, unknown>} record @param {Entry} entry
 */
function unchanged(record, entry) {
  if (entry.stale) return false;
  const { names, values } = entry;
  let i = 0;
  for (const name in record) {
    if (i >= names.length || name !== names[i]) return false;
    const now = record[name];
    const then = values[i];
    if (typeof now === 'string' && now.length > LONG_STRING) {
      if (typeof then !== 'string' || then.length !== now.length) return false;
    } else if (now !== then) {
      return false;
    }
    i++;
  }
  return i === names.length;
}

/**
 * Marks a record as changed in place: the next save serialises it again, whatever its fields
 * look like. Its key stays.
 * @param {object} record
 */
export function noteChanged(record) {
  const entry = entries.get(record);
  if (entry) entry.stale = true;
}

/** @param {unknown} note @returns {note is Record<string, unknown>} */
function isPlainRecord(note) {
  return (
    note !== null && typeof note === 'object' && Object.getPrototypeOf(note) === Object.prototype
  );
}

/**
 * The JSON text of one element of the list, as JSON.stringify writes it inside an array.
 * @param {unknown} note
 */
function elementText(note) {
  const text = JSON.stringify(note);
  // What has no JSON form is null in an array.
  return text === undefined ? 'null' : text;
}

/**
 * The entry of a plain record brought up to date: serialised again when a field changed (the
 * text is handed back then), left as it is otherwise. Null for an element that cannot be
 * followed this way (not a plain record, or holding an object), which is serialised every time.
 * @param {unknown} note
 * @param {boolean | undefined} keepText  keep the text in the entry; false: drop it; undefined:
 *   keep a text only where one was kept
 * @returns {{entry: Entry | null, text: string | undefined}}
 */
function refresh(note, keepText) {
  if (!isPlainRecord(note)) return { entry: null, text: undefined };
  let entry = entries.get(note);
  if (entry && unchanged(note, entry)) {
    if (keepText === false) entry.text = undefined;
    return { entry, text: undefined };
  }
  const text = elementText(note);
  const names = Object.keys(note);
  const values = names.map((k) => note[k]);
  if (!values.every(isPlainValue)) {
    if (entry) entries.delete(note);
    return { entry: null, text };
  }
  lastVersion += 1;
  if (!entry) {
    lastKey += 1;
    entry = {
      key: lastKey.toString(36),
      names,
      values,
      version: lastVersion,
      length: 0,
      text: undefined,
      pass: 0,
      stale: false,
    };
    entries.set(note, entry);
  }
  const keep = keepText ?? entry.text !== undefined;
  entry.names = names;
  entry.values = values;
  entry.stale = false;
  entry.version = lastVersion;
  entry.length = text.length;
  entry.text = keep ? text : undefined;
  return { entry, text };
}

/**
 * The notes file as pieces, for one save: each element's key (it stays with the record from
 * save to save; an element that is not a plain record, or a record that stands twice in the list,
 * gets a new one each time), its version (it changes whenever the element's text does), the
 * length of the whole text, and the text of each element on request. Only elements that changed
 * since they were last met are serialised during the pass; `textAt` makes the others' texts when
 * they are not kept. `textAt` describes the list as it was at the pass: ask for texts before the
 * list changes again.
 * @param {readonly unknown[]} list
 * @param {{keepTexts?: boolean}} [how]  true: keep every element's text for the saves to come
 *   (while a whole text is needed on every save); false: drop the kept texts; left out: keep
 *   what is kept
 * @returns {{keys: string[], versions: number[], length: number, textAt: (i: number) => string}}
 */
export function notePieces(list, how = {}) {
  const keepText = how.keepTexts;
  const n = list.length;
  const keys = new Array(n);
  const versions = new Array(n);
  /** Texts made during this pass, by index. @type {Map<number, string>} */
  const made = new Map();
  /** Entries met, by index (for texts asked for later). @type {(Entry | null)[]} */
  const met = new Array(n);
  lastPass += 1;
  let length = 2 + Math.max(0, n - 1);
  for (let i = 0; i < n; i++) {
    const note = list[i];
    // The common case first, without a call that hands back an object per note.
    const record = isPlainRecord(note) ? note : null;
    let entry = record ? entries.get(record) : undefined;
    /** @type {string | undefined} */
    let text;
    if (record && entry !== undefined && unchanged(record, entry)) {
      if (keepText === false) entry.text = undefined;
    } else {
      const fresh = refresh(note, keepText);
      entry = fresh.entry ?? undefined;
      text = fresh.text;
    }
    if (text !== undefined) made.set(i, text);
    if (entry && entry.pass !== lastPass) {
      entry.pass = lastPass;
      keys[i] = entry.key;
      versions[i] = entry.version;
      length += entry.length;
      met[i] = entry;
      continue;
    }
    // Followed by no entry, or the second place of a record: a key and a version of its own.
    lastKey += 1;
    lastVersion += 1;
    keys[i] = lastKey.toString(36);
    versions[i] = lastVersion;
    const own = text ?? entry?.text ?? elementText(list[i]);
    made.set(i, own);
    length += own.length;
    met[i] = null;
  }
  return {
    keys,
    versions,
    length,
    textAt(i) {
      const text = made.get(i) ?? met[i]?.text;
      if (text !== undefined) return text;
      const entry = met[i];
      // Unchanged since its entry was made, by identity of every field: the same text again.
      const again = elementText(list[i]);
      if (entry && keepText === true) entry.text = again;
      return again;
    },
  };
}

/**
 * Drops the texts kept for the elements of the list; elements not met before are left alone
 * (nothing is serialised).
 * @param {readonly unknown[]} list
 */
export function dropKeptTexts(list) {
  for (const note of list) {
    const entry = isPlainRecord(note) ? entries.get(note) : undefined;
    if (entry) entry.text = undefined;
  }
}

/**
 * The JSON text of one element of the list, as JSON.stringify writes it inside an array; the
 * kept text when there is one and the element has not changed.
 * @param {unknown} note
 */
export function noteText(note) {
  if (isPlainRecord(note)) {
    const entry = entries.get(note);
    if (entry && entry.text !== undefined && unchanged(note, entry)) return entry.text;
  }
  return elementText(note);
}

/**
 * The whole JSON text of a list from its pieces: byte for byte what JSON.stringify(list) gives.
 * @param {ReturnType<typeof notePieces>} pieces
 * @returns {string}
 */
export function piecesText(pieces) {
  const n = pieces.keys.length;
  if (n === 0) return '[]';
  const parts = new Array(n);
  for (let i = 0; i < n; i++) parts[i] = pieces.textAt(i);
  // The brackets go onto the first and last parts, so that the join makes the whole text in one
  // piece: brackets added around the joined text made a two-part string that the engine copied
  // whole once more when the text was handed on (10 MB: a 20 MB copy per save).
  parts[0] = '[' + parts[0];
  parts[n - 1] = parts[n - 1] + ']';
  return parts.join(',');
}
