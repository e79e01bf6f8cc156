// Document storage bridge. A classic script, the first of the page: it gives the store a
// synchronous read/write interface over the two Documents files, although the host's file
// operations are asynchronous. Both files are read once into `storageCache`; reads are answered
// from the cache and every write updates the cache at once and is written through in the
// background.
//
// Besides the three globals, every settled write is announced as a `hoststoragewrite` event on
// `window` (detail: { name, ok }), so that the page can tell the user when the authoritative
// Documents copy stops being written. The bridge itself never reacts to the outcome.
//
// Two further services pass through to the host: keeping an unusable store file aside before it
// is first replaced (a file that could not be kept aside is never written by this run), and the
// notices around the save the page makes when it is hidden, which tell a closing host that the
// page is still working and when everything it had to write has been sent.
'use strict';

/** @type {Record<string, string | null>} */
var storageCache = Object.create(null);
/** @type {Promise<void>} */
var storageReady = Promise.resolve();

var hostStorage = (function () {
  var DATA_FILE = 'pellimo_data.json';
  var CAT_FILE = 'pellimo_categories.json';

  /** Store files that could not be kept aside; the bridge writes them no more. */
  /** @type {Record<string, true>} */
  var held = Object.create(null);

  /** @param {string} name */
  function isStoreFile(name) {
    return name === DATA_FILE || name === CAT_FILE;
  }

  /** Throws when no host is present; callers treat that as a failed call. @returns {string} */
  function documentsDir() {
    return window.pellimoHost.dirs.documents;
  }

  /** @param {string} name @param {boolean} ok */
  function announce(name, ok) {
    try {
      window.dispatchEvent(new CustomEvent('hoststoragewrite', { detail: { name: name, ok: ok } }));
    } catch (_) {
      // A listener's failure must not turn into a failed write.
    }
  }

  /**
   * Reads one file through the host. Any failure, including a missing host, yields null.
   * @param {string} name
   * @returns {Promise<string | null>}
   */
  function readFromHost(name) {
    try {
      return Promise.resolve(window.pellimoHost.readTextFile(name, documentsDir())).then(
        function (text) {
          return typeof text === 'string' ? text : null;
        },
        function () {
          return null;
        }
      );
    } catch (_) {
      return Promise.resolve(null);
    }
  }

  var api = Object.freeze({
    /**
     * The cached text of a store file; null when it was missing, unreadable, not yet read, or
     * is not one of the two store files.
     * @param {string} name
     * @returns {string | null}
     */
    readJSON: function (name) {
      if (!isStoreFile(name)) return null;
      var text = storageCache[name];
      return typeof text === 'string' ? text : null;
    },

    /**
     * Sets the cache entry and starts the write through the host. The outcome is not awaited;
     * the cache keeps the new text either way, and the next write repairs a failed one.
     * @param {string} name
     * @param {string} content
     */
    writeJSON: function (name, content) {
      if (isStoreFile(name)) storageCache[name] = content;
      if (held[name]) return;
      var pending;
      try {
        pending = Promise.resolve(window.pellimoHost.writeTextFile(name, content, documentsDir()));
      } catch (_) {
        pending = Promise.reject(new Error('write could not be started'));
      }
      pending.then(
        function () {
          announce(name, true);
        },
        function () {
          announce(name, false);
        }
      );
    },

    /**
     * Asks the host to copy a store file, as it is on disk, to a new name beside it that nothing
     * overwrites, before anything replaces it. Resolves with that name ('' when there was no
     * file). When it fails, or the host cannot do it, the file is held: this run writes it no
     * more (the host refuses such writes too), so the unusable file is never lost.
     * @param {string} name
     * @returns {Promise<string>}
     */
    keepAside: function (name) {
      var request;
      try {
        if (!isStoreFile(name)) throw new Error('not a store file: ' + name);
        if (typeof window.pellimoHost.keepAside !== 'function') {
          throw new Error('the host cannot keep files aside');
        }
        request = Promise.resolve(window.pellimoHost.keepAside(name, documentsDir()));
      } catch (err) {
        held[name] = true;
        return Promise.reject(err);
      }
      return request.then(
        function (kept) {
          return typeof kept === 'string' ? kept : '';
        },
        function (err) {
          held[name] = true;
          throw err;
        }
      );
    },

    /**
     * True when this run no longer writes the file (see keepAside).
     * @param {string} name
     */
    isHeld: function (name) {
      return !!held[name];
    },

    /**
     * Tells the host that the page is saving because it was hidden (`busy` true) and when every
     * write of that save has been started (`busy` false). A host without the notices ignores them.
     * @param {boolean} busy
     */
    notifySaving: function (busy) {
      try {
        var host = window.pellimoHost;
        var notice = busy ? host.notifySaving : host.notifySaved;
        if (typeof notice === 'function') {
          Promise.resolve(notice.call(host)).catch(function () {});
        }
      } catch (_) {
        // No host, no notice.
      }
    },
  });

  var reads = [readFromHost(DATA_FILE), readFromHost(CAT_FILE)];
  storageReady = Promise.all(reads).then(function (results) {
    storageCache[DATA_FILE] = results[0];
    storageCache[CAT_FILE] = results[1];
  });
  return api;
})();
