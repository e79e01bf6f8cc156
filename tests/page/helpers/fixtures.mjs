// Fixtures shared by the page tests: stored notes, the Documents files that hold them, and what
// the stand-in host ends up holding.
import assert from 'node:assert/strict';
import { DATA_FILE, CAT_FILE } from './app.mjs';

/** Local-storage key of the note store. */
const LOCAL_NOTES = 'pellimo_files_v4';

/**
 * One stored note. The title is the id unless given, the name follows the title, and the
 * remaining fields take plain defaults; `fields` overrides any of them (a field set to undefined
 * is left out, for records written by older versions).
 * @param {string} id
 * @param {Record<string, unknown>} [fields]
 */
export function note(id, fields = {}) {
  const title = /** @type {string} */ (fields.title ?? id);
  /** @type {Record<string, unknown>} */
  const record = {
    id,
    name: title,
    title,
    content: '',
    updated: 1,
    category: '',
    trashed: false,
    ...fields,
  };
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

/**
 * One stored note (`note`) titled `title`, whose body is one paragraph of the title.
 * @param {string} id
 * @param {string} title
 * @param {Record<string, unknown>} [fields]
 */
export function titled(id, title, fields = {}) {
  return note(id, { title, content: `<p>${title}</p>`, ...fields });
}

/**
 * The Documents files holding these notes and, when given, these categories.
 * @param {object[]} notes
 * @param {string[]} [categories]
 * @returns {Record<string, string>}
 */
export function docsOf(notes, categories) {
  /** @type {Record<string, string>} */
  const docs = { [DATA_FILE]: JSON.stringify(notes) };
  if (categories) docs[CAT_FILE] = JSON.stringify(categories);
  return docs;
}

/**
 * The stored notes in store order, once every write the page started has arrived; local storage
 * and the Documents file must hold the same.
 * @param {import('./app.mjs').App} app
 * @returns {Promise<any[]>}
 */
export async function storedList(app) {
  // A title key's save is held back until typing pauses: wait for a page timer later than that
  // hold. Under a test's paused clock the timer does not fire; such a test moves the clock itself.
  const later = app.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  later.catch(() => {});
  await Promise.race([later, new Promise((r) => setTimeout(r, 1000))]);
  await app.settle();
  let docs;
  let local;
  for (let tries = 0; tries < 100; tries++) {
    docs = app.host.json(DATA_FILE);
    local = JSON.parse((await app.local())[LOCAL_NOTES]);
    if (JSON.stringify(docs) === JSON.stringify(local)) break;
    await new Promise((r) => setTimeout(r, 20));
    await app.settle();
  }
  assert.deepEqual(docs, local, 'local storage and the Documents file hold the same notes');
  return docs;
}

/**
 * The stored notes by id, as `storedList` reads them.
 * @param {import('./app.mjs').App} app
 * @returns {Promise<Record<string, any>>}
 */
export async function storedNotes(app) {
  return Object.fromEntries((await storedList(app)).map((f) => [f.id, f]));
}

/**
 * The stored body of one note (undefined when there is no such note), once every write the page
 * started has arrived.
 * @param {import('./app.mjs').App} app
 * @param {string} id
 */
export async function storedContent(app, id) {
  await app.settle();
  return (app.host.json(DATA_FILE) ?? []).find((f) => f.id === id)?.content;
}

/**
 * The stored notes once a write of the Documents file that `ok` accepts has arrived (every
 * write the page started then settled), or a failure after `timeout` ms naming what was stored.
 * @param {import('./app.mjs').App} app
 * @param {(notes: any[]) => boolean} ok
 * @param {number} [timeout]
 * @returns {Promise<any[]>}
 */
export async function storedWhen(app, ok, timeout = 5000) {
  const until = Date.now() + timeout;
  for (;;) {
    const notes = app.host.json(DATA_FILE) ?? [];
    if (ok(notes)) {
      await app.settle();
      return app.host.json(DATA_FILE);
    }
    assert.ok(Date.now() < until, `no such write arrived; stored: ${JSON.stringify(notes)}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
