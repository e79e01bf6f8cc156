// Each note's body as plain text, for searching inside bodies: the reader's text of the stored
// markup and its folded form, kept per record with the body it was made from, and made again
// only when the body changed. The copies of a loaded store are made in short slices after
// start-up, so that neither the start nor a search keystroke waits for all of them.
import { foldText, readerText } from '../util/reader-text.js';
import { files } from './persistence.js';
import { subscribe } from './events.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

/**
 * A body's plain text and its folded form (the same length, position for position), with the
 * stored body they were made from, kept by identity.
 * @typedef {{content: string, text: string, folded: string}} BodyText
 */

/** @type {WeakMap<object, BodyText>} */
const cache = new WeakMap();

/**
 * The plain text of a note's body, made now if the body changed since it was last made.
 * @param {NoteRecord} note
 * @returns {BodyText}
 */
export function bodyText(note) {
  const content = typeof note.content === 'string' ? note.content : '';
  const kept = cache.get(note);
  // An unchanged body is the same string, so this comparison costs nothing per character.
  if (kept && kept.content === content) return kept;
  const text = readerText(content);
  const folded = foldText(text);
  // Text that folding leaves as it is (most Chinese text) is kept once.
  const made = { content, text, folded: folded === text ? text : folded };
  cache.set(note, made);
  return made;
}

/** Time given to one slice of making copies, in ms; the page stays responsive in between. */
const SLICE_MS = 8;
/**
 * The first slice waits this long after it was asked for, so that the first drawing of the page
 * (and what start-up sets off) comes first; a search before then makes the copies it needs.
 */
const FIRST_SLICE_DELAY_MS = 250;

/** The pending slice, and where in the notes the making has got to. */
/** @type {ReturnType<typeof setTimeout> | null} */
let sliceTimer = null;
let nextIndex = 0;

function makeSlice() {
  sliceTimer = null;
  const list = files;
  const stop = performance.now() + SLICE_MS;
  while (nextIndex < list.length) {
    bodyText(list[nextIndex++]);
    // The clock is read every few notes: reading it costs more than a small note.
    if ((nextIndex & 15) === 0 && performance.now() >= stop) break;
  }
  if (nextIndex < list.length) sliceTimer = setTimeout(makeSlice, 0);
}

/**
 * Makes the copies of every note that has none or an outdated one, in slices, the first after a
 * short delay; a note searched before its slice came has its copy made then.
 */
export function makeBodyTexts() {
  nextIndex = 0;
  if (sliceTimer === null) sliceTimer = setTimeout(makeSlice, FIRST_SLICE_DELAY_MS);
}

/** Keeps the copies up to date as notes are added and bodies change. */
export function initBodyTexts() {
  subscribe((change) => {
    if (change.kind !== 'notes') return;
    if (!change.fields) {
      // Notes added (an import, a restore of a store): their copies are made in slices.
      makeBodyTexts();
      return;
    }
    if (!change.fields.includes('content') || !change.ids) return;
    for (const id of change.ids) {
      const note = files.find((f) => f.id === id);
      if (note) bodyText(note);
    }
  });
}
