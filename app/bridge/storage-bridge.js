// Document storage bridge. A classic script, the first of the page: it gives the store a
// synchronous read/write interface over the two Documents files, although the host's file
// operations are asynchronous. Both files are read once into `storageCache`; reads are answered
// from the cache and every write updates the cache at once and is written through in the
// background.
//
// Besides the three globals, every settled write is announced as a `hoststoragewrite` event on
// `window` (detail: { name, ok, changed, written }), so that the page can tell the user when the
// authoritative Documents copy stops being written. `changed` marks a write the host refused
// because another program changed the file since this run read it (the page reads it again and
// merges); `written` is what a write that landed put there: the text, or for a file written as
// pieces the pieces' texts in order. The bridge itself never reacts to the outcome.
//
// The notes file is written as pieces, one JSON text per note: the bridge hands the host only
// the pieces a save changed (see writeNotes), and the host joins the file from what it keeps. A
// host without that call gets the whole text.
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

  /**
   * Store files whose bytes were not well-formed UTF-8 when read: the text read has U+FFFD in
   * place of what was not, so it is not the file as it is on disk. The host says so before the
   * read resolves; a host that does not has nothing to say.
   * @type {Record<string, true>}
   */
  var lossy = Object.create(null);
  try {
    if (typeof window.pellimoHost.addEventListener === 'function') {
      window.pellimoHost.addEventListener('lossyread', function (event) {
        var name = event && event.detail && event.detail.name;
        if (typeof name === 'string' && isStoreFile(name)) lossy[name] = true;
      });
    }
  } catch (_) {
    // No host: every read fails anyway.
  }

  /** @param {string} name */
  function isStoreFile(name) {
    return name === DATA_FILE || name === CAT_FILE;
  }

  /**
   * What the host keeps of a file written as pieces, as this page last left it: the keys in list
   * order and each one's version (aligned with the keys), and the generation the host has once
   * the last patch sent is applied ('' when the next patch must start over). `source` gives the
   * pieces as the page has them now (kept for a fresh start after a refusal). `epoch` counts the
   * fresh starts; `whole` is set once a fresh start was refused too, and the file is then written
   * whole for the rest of the run. `unlanded` holds what the patches sent since the last one that
   * reached the disk changed, in the order sent: a patch whose write failed stays applied on the
   * host, so the next write that lands carries it too.
   * @typedef {{order: readonly string[], versions: readonly number[], generation: string,
   *            epoch: number, whole: boolean, source: (() => NotePiecesNow) | null,
   *            unlanded: {seq: number, landed: NotesLanded}[]}} Pieces
   */
  /** @type {Record<string, Pieces>} */
  var pieces = Object.create(null);
  var lastGeneration = 0;
  var lastSeq = 0;

  /** The host's own copies read at start-up (see storageReady). @type {Record<string, string | null>} */
  var ownCopies = Object.create(null);

  /** @param {string} name @returns {Pieces} */
  function piecesOf(name) {
    if (!pieces[name]) {
      pieces[name] = {
        order: [],
        versions: [],
        generation: '',
        epoch: 0,
        whole: false,
        source: null,
        unlanded: [],
      };
    }
    return pieces[name];
  }

  /** Throws when no host is present; callers treat that as a failed call. @returns {string} */
  function documentsDir() {
    return window.pellimoHost.dirs.documents;
  }

  /**
   * @param {string} name @param {boolean} ok
   * @param {{changed?: boolean, written?: string | NotesLanded}} [more]
   */
  function announce(name, ok, more) {
    /** @type {HostStorageWrite} */
    var detail = { name: name, ok: ok };
    if (more && more.changed) detail.changed = true;
    if (more && more.written !== undefined) detail.written = more.written;
    try {
      window.dispatchEvent(new CustomEvent('hoststoragewrite', { detail: detail }));
    } catch (_) {
      // A listener's failure must not turn into a failed write.
    }
  }

  /**
   * Reads one file through the host. Any failure, including a missing host, yields null.
   * @param {string} name
   * @param {string} [dir]  the Documents folder unless given
   * @returns {Promise<string | null>}
   */
  function readFromHost(name, dir) {
    try {
      return Promise.resolve(window.pellimoHost.readTextFile(name, dir || documentsDir())).then(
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

  /**
   * Starts one write through the host and announces its outcome. A patch refused as out of step
   * is not announced: the file is sent again from the start instead (`onOutOfStep`).
   * @param {string} name
   * @param {() => Promise<void>} start
   * @param {(() => void) | null} [onOutOfStep]
   * @param {string | NotesLanded | (() => NotesLanded)} [written]  what the write puts there
   */
  function startWrite(name, start, onOutOfStep, written) {
    var pending;
    try {
      pending = Promise.resolve(start());
    } catch (_) {
      pending = Promise.reject(new Error('write could not be started'));
    }
    pending.then(
      function () {
        announce(name, true, { written: typeof written === 'function' ? written() : written });
      },
      function (err) {
        if (onOutOfStep && err && err.outOfStep) onOutOfStep();
        else announce(name, false, { changed: !!(err && err.changedOutside) });
      }
    );
  }

  /**
   * @param {string} name @param {string} content
   * @param {NotesLanded} [landed]  the elements' texts, for a file written as pieces
   */
  function writeWhole(name, content, landed) {
    startWrite(
      name,
      function () {
        return window.pellimoHost.writeTextFile(name, content, documentsDir());
      },
      null,
      landed || content
    );
  }

  /**
   * Every piece of `now` as set by a fresh start: its texts in a map by key.
   * @param {NotePiecesNow} now @returns {NotesLanded}
   */
  function allPieces(now) {
    /** @type {Map<string, string>} */
    var set = new Map();
    for (var i = 0; i < now.keys.length; i++) set.set(now.keys[i], now.textAt(i));
    return { order: now.keys, set: set, removed: [], fresh: true };
  }

  /** The whole text of a file from its pieces. @param {NotesLanded} all */
  function wholeText(all) {
    return (
      '[' +
      all.order
        .map(function (key) {
          return all.set.get(key);
        })
        .join(',') +
      ']'
    );
  }

  /**
   * The patch that brings the host's pieces from what `kept` says to `now`, and `kept` brought
   * up to date with it. While the order stays, pieces are compared place by place by version,
   * so a save costs one pass of comparisons and the texts of the notes that changed.
   * @param {Pieces} kept @param {NotePiecesNow} now
   * @returns {{patch: NotesPatch, landed: NotesLanded}}
   */
  function makePatch(kept, now) {
    var keys = now.keys;
    var versions = now.versions;
    var fresh = kept.generation === '';
    var sameOrder = !fresh && keys.length === kept.order.length;
    for (var j = 0; sameOrder && j < keys.length; j++) sameOrder = keys[j] === kept.order[j];
    /** @type {Map<string, string>} */
    var set = new Map();
    /** @type {string[]} */
    var removed = [];
    var i;
    if (fresh) {
      for (i = 0; i < keys.length; i++) set.set(keys[i], now.textAt(i));
    } else if (sameOrder) {
      for (i = 0; i < keys.length; i++) {
        if (versions[i] !== kept.versions[i]) set.set(keys[i], now.textAt(i));
      }
    } else {
      /** @type {Map<string, number>} */
      var before = new Map();
      for (i = 0; i < kept.order.length; i++) before.set(kept.order[i], kept.versions[i]);
      for (i = 0; i < keys.length; i++) {
        if (before.get(keys[i]) !== versions[i]) set.set(keys[i], now.textAt(i));
        before.delete(keys[i]);
      }
      before.forEach(function (_, key) {
        removed.push(key);
      });
    }
    lastGeneration += 1;
    /** @type {string[]} */
    var setKeys = [];
    /** @type {string[]} */
    var setTexts = [];
    set.forEach(function (text, key) {
      setKeys.push(key);
      setTexts.push(text);
    });
    /** @type {NotesPatch} */
    var patch = {
      base: kept.generation,
      generation: String(lastGeneration),
      keys: setKeys.join(','),
      text: setTexts.join('\n'),
    };
    if (!sameOrder) patch.order = keys.join(',');
    if (removed.length) patch.removed = removed.join(',');
    kept.order = keys;
    kept.versions = versions;
    kept.generation = patch.generation;
    return { patch: patch, landed: { order: keys, set: set, removed: removed, fresh: fresh } };
  }

  /**
   * What the patches sent up to `seq` changed, folded into one, and dropped from `kept`.
   * @param {Pieces} kept @param {number} seq @returns {NotesLanded}
   */
  function takeLanded(kept, seq) {
    var upTo = 0;
    while (upTo < kept.unlanded.length && kept.unlanded[upTo].seq <= seq) upTo++;
    var taken = kept.unlanded.splice(0, upTo);
    if (taken.length === 1) return taken[0].landed;
    /** @type {Map<string, string>} */
    var set = new Map();
    /** @type {Set<string>} */
    var removed = new Set();
    var fresh = false;
    /** @type {readonly string[]} */
    var order = [];
    taken.forEach(function (entry) {
      var landed = entry.landed;
      if (landed.fresh) {
        set = new Map(landed.set);
        fresh = true;
        removed.clear();
      } else {
        landed.removed.forEach(function (key) {
          set.delete(key);
          removed.add(key);
        });
        landed.set.forEach(function (text, key) {
          set.set(key, text);
          removed.delete(key);
        });
      }
      order = landed.order;
    });
    return { order: order, set: set, removed: Array.from(removed), fresh: fresh };
  }

  /**
   * Sends one patch of a file's pieces. When the host finds it out of step (it keeps another
   * generation: a page run before this one, a refused patch), the pieces are sent again from
   * the start, as the page has them then, once per such refusal; the refusals of the patches
   * that were already on their way after it are passed over. When even a fresh start is
   * refused, the file is written whole.
   * @param {string} name @param {Pieces} kept @param {{patch: NotesPatch, landed: NotesLanded}} made
   */
  function sendPatch(name, kept, made) {
    var epoch = kept.epoch;
    var patch = made.patch;
    lastSeq += 1;
    var seq = lastSeq;
    kept.unlanded.push({ seq: seq, landed: made.landed });
    startWrite(
      name,
      function () {
        return /** @type {NonNullable<PellimoHost['writeNotes']>} */ (
          window.pellimoHost.writeNotes
        )(name, patch, documentsDir());
      },
      function () {
        if (epoch !== kept.epoch || held[name] || !kept.source) return;
        kept.epoch += 1;
        // Nothing of the refused patch, nor of those after it, is on the host.
        kept.unlanded = [];
        var now = kept.source();
        if (patch.base === '') {
          kept.whole = true;
          var all = allPieces(now);
          writeWhole(name, wholeText(all), all);
          return;
        }
        kept.generation = '';
        sendPatch(name, kept, makePatch(kept, now));
      },
      function () {
        return takeLanded(kept, seq);
      }
    );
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
      // The host drops what it kept of the file as pieces: the next pieces start over.
      if (pieces[name]) pieces[name].generation = '';
      writeWhole(name, content);
    },

    /**
     * Writes a file that is a JSON list from its elements' JSON texts. `source` gives the
     * elements as the page has them when it is called: each one's key, which stays with its
     * element from save to save, its version, which changes whenever its text does, and its
     * text on request. The host is handed only the texts of what changed since the last such
     * write; a host that cannot take pieces gets the whole text. The file's text is not kept:
     * readJSON answers null for it afterwards.
     * @param {string} name
     * @param {() => NotePiecesNow} source
     */
    writeNotes: function (name, source) {
      if (isStoreFile(name)) storageCache[name] = null;
      if (held[name]) return;
      var kept = piecesOf(name);
      kept.source = source;
      var host = window.pellimoHost;
      if (kept.whole || !host || typeof host.writeNotes !== 'function') {
        var all = allPieces(source());
        writeWhole(name, wholeText(all), all);
        return;
      }
      sendPatch(name, kept, makePatch(kept, source()));
    },

    /**
     * True when the host takes the file as pieces: a save then needs no whole text of it.
     * @param {string} name
     */
    takesPieces: function (name) {
      if (pieces[name] && pieces[name].whole) return false;
      try {
        return typeof window.pellimoHost.writeNotes === 'function';
      } catch (_) {
        return false;
      }
    },

    /**
     * Reads a store file from the Documents folder again, as it is now (another program changed
     * it). The cache is not touched. Null when it is missing or unreadable.
     * @param {string} name
     * @returns {Promise<string | null>}
     */
    reread: function (name) {
      return isStoreFile(name) ? readFromHost(name) : Promise.resolve(null);
    },

    /**
     * The host's own copy of a store file as it last wrote it, read at start-up only when the
     * Documents notes file was not there; null otherwise. Dropped once taken.
     * @param {string} name
     * @returns {string | null}
     */
    ownCopy: function (name) {
      var text = ownCopies[name];
      ownCopies[name] = null;
      return typeof text === 'string' ? text : null;
    },

    /**
     * Drops the text of a file read at start-up once it has been taken: readJSON answers null
     * for it afterwards, and the page no longer holds a copy of the whole file.
     * @param {string} name
     */
    forget: function (name) {
      if (isStoreFile(name)) storageCache[name] = null;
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
     * True when the file's bytes were not all well-formed UTF-8 when it was read: its text lost
     * them, so it cannot be used as it is.
     * @param {string} name
     */
    readWasLossy: function (name) {
      return !!lossy[name];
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
    // A notes file that is not there (an unmounted sync folder, a removed file): the host's own
    // copy of what it last wrote is read too, so that the store is never started over.
    var own;
    try {
      own = window.pellimoHost.dirs.own;
    } catch (_) {
      own = undefined;
    }
    if (results[0] !== null || typeof own !== 'string') return undefined;
    return Promise.all([readFromHost(DATA_FILE, own), readFromHost(CAT_FILE, own)]).then(
      function (copies) {
        ownCopies[DATA_FILE] = copies[0];
        ownCopies[CAT_FILE] = copies[1];
      }
    );
  });
  return api;
})();
