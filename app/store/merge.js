// Three-way merge of the note store and the category list, by note id, against the base: the
// version this computer last read from or wrote to the Documents folder. `local` is what this
// computer holds now, `outside` what the Documents file holds now (another program or another
// computer wrote it).
//
// The base is kept as the set of the notes' JSON texts (a text holds the note's id, so a note is
// unchanged on a side exactly when its text there is in the set): nothing else is needed to tell
// which side changed a note, and the texts are the ones the saves make anyway.
//
// Per note:
// - changed only outside: the outside version is taken;
// - changed only here: kept;
// - changed on both sides (differently): this computer's version stays, and the outside version
//   is added right after it as a new note, its title followed by CONFLICT_SUFFIX;
// - deleted on one side and unchanged on the other: deleted (moving to the trash is a change
//   like any other, so it follows the same rules); deleted on one side and changed on the other:
//   kept;
// - new outside: added in its place (after the note it follows outside).
// Categories: a name added on either side is kept; a name removed on one side goes only if the
// other side still has it from the base.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */

export const CONFLICT_SUFFIX = '（冲突副本）';

/**
 * What a merge gave.
 * @typedef {object} MergedNotes
 * @property {NoteRecord[]} files  the merged list
 * @property {number} added       notes that came from outside (new there, or kept there while
 *                                deleted here)
 * @property {number} updated     notes whose outside version was taken
 * @property {number} conflicts   conflict copies added
 * @property {number} removed     notes deleted because the other side deleted them
 * @property {number} kept        notes of this computer's that the outside list did not have
 *                                (new or changed here only; conflicts not counted)
 * @property {boolean} sameAsOutside  true when the merged list is the outside list as it is, so
 *                                the Documents file need not be written
 * @property {Set<string>} taken  ids whose outside version replaced this computer's
 */

/**
 * @param {{has: (text: string) => boolean} | null} base  the base's note texts; null when there is none (then
 *   every note that differs counts as changed on both sides)
 * @param {readonly NoteRecord[]} local
 * @param {readonly NoteRecord[]} outside
 * @param {(note: NoteRecord) => string} textOf  a note's JSON text, as the saves make it
 * @param {(note: NoteRecord, text: string) => string} newId  the id of the conflict copy made
 *   of the outside version `note` (its text `text`); the same for the same version on every
 *   computer, so that two computers that both make the copy make one note
 * @param {{seenOutside?: {has: (text: string) => boolean}}} [how]  `seenOutside`: the note
 *   texts the outside list is known to have held. A note missing outside is taken as deleted
 *   there only when its text here is one of them: a note this computer made or changed since it
 *   last read the list may simply never have reached the writer of the outside list (a sync
 *   client that kept the other computer's version as the file, and this one's as a conflict
 *   copy), so it is kept. Without it, the base counts.
 * @returns {MergedNotes}
 */
export function mergeNotes(base, local, outside, textOf, newId, how = {}) {
  const inBase = (/** @type {string} */ text) => base !== null && base.has(text);
  /** @type {Map<string, {note: NoteRecord, text: string}>} */
  const there = new Map();
  for (const note of outside) {
    if (!there.has(note.id)) there.set(note.id, { note, text: textOf(note) });
  }
  const here = new Set(local.map((n) => n.id));
  /** @type {NoteRecord[]} */
  const files = [];
  /** Where each outside note ended up, for placing new ones after it. @type {Map<string, number>} */
  const placed = new Map();
  let added = 0;
  let updated = 0;
  let conflicts = 0;
  let removed = 0;
  let localOnly = false;
  let kept = 0;
  /** @type {Set<string>} */
  const taken = new Set();

  for (const note of local) {
    const mine = textOf(note);
    const other = there.get(note.id);
    if (!other) {
      if (inBase(mine) && (!how.seenOutside || how.seenOutside.has(mine))) {
        removed++; // deleted outside, unchanged here
        continue;
      }
      files.push(note); // new here, or changed here while deleted outside
      localOnly = true;
      kept++;
      continue;
    }
    if (other.text === mine) {
      files.push(note);
    } else if (inBase(mine)) {
      files.push(other.note);
      taken.add(note.id);
      updated++;
    } else if (inBase(other.text)) {
      files.push(note);
      localOnly = true;
      kept++;
    } else {
      files.push(note);
      const id = newId(other.note, other.text);
      // Made already, here or there (another computer made the same copy): not twice.
      if (!here.has(id) && !there.has(id)) {
        const title = other.note.title || other.note.name || '未命名';
        files.push({
          ...other.note,
          id,
          title: title + CONFLICT_SUFFIX,
          name: title + CONFLICT_SUFFIX,
        });
        conflicts++;
      }
      localOnly = true;
    }
    placed.set(note.id, files.length - 1);
  }

  // Outside notes this computer does not hold: new there, or deleted here. A new one goes
  // after the nearest note before it outside that is in the merged list (at the front when there
  // is none), in the outside order.
  /** @type {Map<string | null, NoteRecord[]>} */
  const arriving = new Map();
  /** @type {string | null} */
  let anchor = null;
  for (const note of outside) {
    const other = /** @type {{note: NoteRecord, text: string}} */ (there.get(note.id));
    if (placed.has(note.id)) {
      anchor = note.id;
    } else if (other.note === note && !here.has(note.id)) {
      if (inBase(other.text)) {
        localOnly = true; // deleted here, unchanged outside: stays deleted
      } else {
        const list = arriving.get(anchor) ?? [];
        list.push(note);
        arriving.set(anchor, list);
        added++;
      }
    }
  }
  /** @type {NoteRecord[]} */
  let result = files;
  if (added) {
    const idAt = new Map([...placed].map(([id, i]) => [i, id]));
    result = [...(arriving.get(null) ?? [])];
    for (let i = 0; i < files.length; i++) {
      result.push(files[i]);
      const id = idAt.get(i);
      if (id !== undefined) result.push(...(arriving.get(id) ?? []));
    }
  }
  const sameAsOutside =
    !localOnly &&
    result.length === outside.length &&
    result.every((note, i) => note.id === outside[i].id && textOf(note) === textOf(outside[i]));
  return { files: result, added, updated, conflicts, removed, kept, sameAsOutside, taken };
}

/**
 * @param {readonly string[] | null} base  the category list as last read or written; null: none
 * @param {readonly string[]} local
 * @param {readonly string[]} outside
 * @returns {{categories: string[], sameAsOutside: boolean}}
 */
export function mergeCategories(base, local, outside) {
  const was = new Set(base ?? []);
  const there = new Set(outside);
  const here = new Set(local);
  /** @type {string[]} */
  const merged = [];
  for (const name of local) {
    // Removed outside, still here as it was: goes.
    if (!there.has(name) && was.has(name)) continue;
    if (!merged.includes(name)) merged.push(name);
  }
  for (const name of outside) {
    // Removed here, still there as it was: stays removed.
    if (!here.has(name) && was.has(name)) continue;
    if (!merged.includes(name)) merged.push(name);
  }
  const sameAsOutside =
    merged.length === outside.length && merged.every((name, i) => name === outside[i]);
  return { categories: merged, sameAsOutside };
}
