// Announce-and-subscribe, shared by the store and the view state: a change is told to every
// subscriber in subscription order, and views redraw themselves from it.

/**
 * @template T
 * @typedef {{
 *   subscribe: (listener: (change: T) => void) => () => void,
 *   announce: (change: T) => void,
 * }} Announcer
 */

/**
 * A new list of subscribers. `subscribe` returns the function that ends the subscription. A
 * subscriber that throws does not keep the others from hearing of the change; its error is raised
 * again afterwards, outside the announcing call.
 * @template T
 * @returns {Announcer<T>}
 */
export function createAnnouncer() {
  /** @type {Set<(change: T) => void>} */
  const listeners = new Set();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    announce(change) {
      for (const listener of Array.from(listeners)) {
        try {
          listener(change);
        } catch (err) {
          queueMicrotask(() => {
            throw err;
          });
        }
      }
    },
  };
}
