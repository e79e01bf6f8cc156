// The note store's JSON text, built from each note's own serialised form. A note keeps its text
// from the last save and only a note whose fields changed since is serialised again; the rest are
// joined as they are. The result is exactly the text JSON.stringify gives for the whole list.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * A note's text with the field values it was made from. Values are kept by identity: an
 * unchanged string is the same string, so the comparison costs nothing per character.
 * @typedef {{keys: string[], values: unknown[], text: string}} Serialised
 */

/** @type {WeakMap<object, Serialised>} */
const cache = new WeakMap();

/**
 * True for a value whose JSON text is fixed by the value itself (so an identical value gives the
 * identical text): strings, finite or not numbers, booleans, null and undefined. Objects can
 * change inside without the note noticing, so notes holding one are serialised every time.
 * @param {unknown} v
 */
function isPlainValue(v) {
  const t = typeof v;
  return v === null || t === 'string' || t === 'number' || t === 'boolean' || t === 'undefined';
}

/**
 * The JSON text of one element of the list, as JSON.stringify writes it inside an array.
 * @param {unknown} note
 */
export function noteText(note) {
  if (
    note === null ||
    typeof note !== 'object' ||
    Object.getPrototypeOf(note) !== Object.prototype
  ) {
    // Not a plain record: as JSON.stringify does it; what has no JSON form is null in an array.
    const text = JSON.stringify(note);
    return text === undefined ? 'null' : text;
  }
  const record = /** @type {Record<string, unknown>} */ (note);
  const keys = Object.keys(record);
  const kept = cache.get(record);
  if (kept && kept.keys.length === keys.length) {
    let same = true;
    for (let i = 0; i < keys.length; i++) {
      if (keys[i] !== kept.keys[i] || record[keys[i]] !== kept.values[i]) {
        same = false;
        break;
      }
    }
    if (same) return kept.text;
  }
  const text = JSON.stringify(record);
  const values = keys.map((k) => record[k]);
  if (values.every(isPlainValue)) cache.set(record, { keys, values, text });
  else cache.delete(record);
  return text;
}

/**
 * The JSON text of the note store: byte for byte what JSON.stringify(list) gives.
 * @param {readonly unknown[]} list
 * @returns {string}
 */
export function serializeNotes(list) {
  const n = list.length;
  if (n === 0) return '[]';
  const parts = new Array(n);
  for (let i = 0; i < n; i++) parts[i] = noteText(list[i]);
  // The brackets go onto the first and last parts, so that the join makes the whole text in one
  // piece: brackets added around the joined text made a two-part string that the engine copied
  // whole once more when the text was handed on (10 MB: a 20 MB copy per save).
  parts[0] = '[' + parts[0];
  parts[n - 1] = parts[n - 1] + ']';
  return parts.join(',');
}

/** Each record's key among the pieces of the notes file. @type {WeakMap<object, string>} */
const keys = new WeakMap();
let lastKey = 0;

/**
 * The notes file as pieces: each element's JSON text (as serializeNotes joins them) and a key
 * that stays with the record from save to save, so that the host can be handed only the pieces
 * that changed. An element that is not an object, or a record that stands twice in the list, gets
 * a new key each time.
 * @param {readonly unknown[]} list
 * @returns {{keys: string[], texts: string[]}}
 */
export function notesPieces(list) {
  const n = list.length;
  const pieceKeys = new Array(n);
  const texts = new Array(n);
  /** @type {Set<string>} */
  const used = new Set();
  for (let i = 0; i < n; i++) {
    const note = list[i];
    const record = note !== null && typeof note === 'object' ? note : null;
    let key = record ? keys.get(record) : undefined;
    if (key === undefined || used.has(key)) {
      lastKey += 1;
      key = lastKey.toString(36);
      if (record && !keys.has(record)) keys.set(record, key);
    }
    used.add(key);
    pieceKeys[i] = key;
    texts[i] = noteText(note);
  }
  return { keys: pieceKeys, texts };
}

/**
 * The length of serializeNotes(list) without building it: each note's kept text is brought up to
 * date, the texts are not joined.
 * @param {readonly unknown[]} list
 * @returns {number}
 */
export function serializedLength(list) {
  let length = 2 + Math.max(0, list.length - 1);
  for (let i = 0; i < list.length; i++) length += noteText(list[i]).length;
  return length;
}
