// The store's announcements. Every change to the notes or the categories is announced here after
// it has been saved; views subscribe and redraw themselves. The store imports no view.

/**
 * What changed. `notes` carries the fields an update touched when it was an update of existing
 * notes (absent: notes were added, removed, reordered or replaced), and `ids` the notes it
 * updated. `problem` carries a message for the user: a save that failed, or a stored file that
 * had to be kept aside; `ms` is how long it stays when it needs longer than usual to read.
 * @typedef {{kind: 'notes', fields?: readonly string[], ids?: readonly string[]} | {kind: 'categories'} |
 *           {kind: 'problem', message: string, ms?: number}} StoreChange
 */

/** @type {Set<(change: StoreChange) => void>} */
const listeners = new Set();

/**
 * Calls `listener` after every change of the store, in subscription order.
 * @param {(change: StoreChange) => void} listener
 * @returns {() => void} ends the subscription
 */
export function subscribe(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Tells every subscriber about a change. A subscriber that throws does not keep the others from
 * hearing of it; its error is raised again afterwards, outside the store's call.
 * @param {StoreChange} change
 */
export function announce(change) {
  for (const listener of Array.from(listeners)) {
    try {
      listener(change);
    } catch (err) {
      queueMicrotask(() => {
        throw err;
      });
    }
  }
}
