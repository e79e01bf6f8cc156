// The store's announcements. Every change to the notes or the categories is announced here after
// it has been saved; views subscribe and redraw themselves. The store imports no view.

import { createAnnouncer } from '../util/announcer.js';

/**
 * What changed. `notes` carries the fields an update touched when it was an update of existing
 * notes (absent: notes were added, removed, reordered or replaced), and `ids` the notes it
 * updated. `problem` carries a message for the user: a save that failed, or a stored file that
 * had to be kept aside; `ms` is how long it stays when it needs longer than usual to read. `merged` carries the message that tells what a merge
 * with the Documents files brought in.
 * @typedef {{kind: 'notes', fields?: readonly string[], ids?: readonly string[]} | {kind: 'categories'} |
 *           {kind: 'problem', message: string, ms?: number} |
 *           {kind: 'merged', message: string, ms?: number}} StoreChange
 */

/** @type {import('../util/announcer.js').Announcer<StoreChange>} */
const announcer = createAnnouncer();

/** Calls a listener after every change of the store; returns the function that ends it. */
export const subscribe = announcer.subscribe;

/** Tells every subscriber about a change of the store. */
export const announce = announcer.announce;
