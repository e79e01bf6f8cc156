// Opens the built page in headless Chromium at a fixed origin with an in-memory stand-in for the
// native host's `window.pellimoHost`. The stand-in's files live in this Node process, so they
// survive a restart of the page, and tests can read back every write in the order it arrived.
import { readFileSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { NotePieces, OUT_OF_STEP } from './pieces.mjs';

/** The message of a write the host refuses because the file changed outside. */
export const CHANGED_OUTSIDE = 'pellimoHost: changed outside';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const PAGE_HTML = process.env.PELLIMO_PAGE_HTML || resolve(root, 'build/page/index.html');
export const ORIGIN = 'http://pellimo.test';
export const DATA_FILE = 'pellimo_data.json';
export const CAT_FILE = 'pellimo_categories.json';
/**
 * The hosts' own contract script around a test transport, as the build writes it next to the
 * page: `plain`, `downloads` (with watchDownload) and `printing` (with print), and the Documents
 * selector they name.
 * @type {{documents: string, plain: string, downloads: string, printing: string}}
 */
export const HOST_CONTRACT = JSON.parse(
  readFileSync(
    process.env.PELLIMO_HOST_CONTRACT || resolve(dirname(PAGE_HTML), 'host-contract.json'),
    'utf8'
  )
);
/** Deliberately odd, so that a page hard-coding the selector fails. */
export const DOCUMENTS_DIR = HOST_CONTRACT.documents;

/**
 * A page holding only the storage bridge, for tests of the bridge alone: the real page's
 * start-up writes the stores. Open it with `{ html: bridgeOnlyHtml(), wait: false }`.
 */
export function bridgeOnlyHtml() {
  const bridge = readFileSync(resolve(root, 'app/bridge/storage-bridge.js'), 'utf8');
  return `<!doctype html><html><head><meta charset="utf-8"><script>${bridge}</script></head><body></body></html>`;
}

/** Starts one headless Chromium; a test file shares it across its tests. */
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * The host stand-in. `files` maps a store file name to its text; `writes` logs every write in
 * arrival order. Set `failWrites` (true, or a predicate on the name) to make writes reject, and
 * `writeDelayMs` to hold each write back before it lands.
 *
 * Like the native host, `keepAside` copies a store file to a new name that nothing overwrites and
 * answers that name ('' when there was no file); when it fails (`failKeepAside`), every later
 * write of that file is refused for the rest of the run. `unreadable` names store files that
 * exist but cannot be read or replaced (a folder or a FIFO of that name). `events` logs every
 * write, keep-aside and saving notice of the page in arrival order.
 */
export class FakeHost {
  /** @param {Record<string, string>} [docs] */
  constructor(docs = {}) {
    /** @type {Map<string, string>} */
    this.files = new Map(Object.entries(docs));
    /** @type {{name: string, text: string, ok: boolean}[]} */
    this.writes = [];
    /** @type {{name: string, ok: boolean}[]} */
    this.reads = [];
    /** @type {boolean | ((name: string) => boolean)} */
    this.failWrites = false;
    this.writeDelayMs = 0;
    this.readDelayMs = 0;
    /** While set, reads wait for it; `releaseReads()` lets them through. @type {Promise<void> | null} */
    this.readGate = null;
    this._openGate = () => {};
    /** Store files that exist but are not regular files. @type {Set<string>} */
    this.unreadable = new Set();
    /**
     * Store files whose bytes are not well-formed UTF-8: their text here stands for what the
     * native host decodes, and reads answer it as lossy, as the native host does.
     * @type {Set<string>}
     */
    this.lossy = new Set();
    this.failKeepAside = false;
    /** File name -> name it was kept aside under in this run. @type {Map<string, string>} */
    this.keptAside = new Map();
    /** Files whose keeping aside failed; their writes are refused. @type {Set<string>} */
    this.held = new Set();
    /** Every write, keep-aside and saving notice, in arrival order. @type {string[]} */
    this.events = [];
    /** Clock of the kept names, fixed so that tests can predict them. */
    this.stamp = '20260115-120000';
    /**
     * How the next downloads end, in order, for a host that reports them (`reportsDownloads`):
     * `{name, folder}` for a saved file, `{error}` for a failure. @type {object[]}
     */
    this.downloadEnds = [];
    /** The addresses the page asked about. @type {string[]} */
    this.downloadsAsked = [];
    /** What is kept of each file written as pieces. @type {Map<string, NotePieces>} */
    this.pieces = new Map();
    /** Every writeNotes message, in arrival order. @type {Record<string, string>[]} */
    this.patches = [];
    /** Set to refuse every writeNotes message as out of step. */
    this.refusePieces = false;
    /** How many writeNotes messages were refused as out of step. */
    this.refusedPatches = 0;
    /**
     * Each store file as this run last read or wrote it (null: there was none), as the host
     * keeps it: a write over another version is refused as changed outside.
     * @type {Map<string, string | null>}
     */
    this.seen = new Map();
    /** How many writes were refused as changed outside. */
    this.refusedChanged = 0;
    /**
     * The host's own copy of each store file as it last wrote it (dir `own`), kept across runs.
     * @type {Map<string, string>}
     */
    this.own = new Map();
  }

  /** Another program replaces (or, with null, removes) a store file. */
  writeOutside(name, text) {
    if (text === null) this.files.delete(name);
    else this.files.set(name, text);
  }

  /** A new page run against the same files: what a run remembers starts over. */
  newRun() {
    this.seen.clear();
    this.keptAside.clear();
    this.held.clear();
    this.pieces.clear();
  }

  /**
   * Serves one message that the contract script posted: resolves with the answer's value, or
   * rejects. A writeNotes patch is applied to the file's pieces and then written like a whole
   * text, so `writes` logs the whole file either way.
   * @param {Record<string, string>} message
   */
  async request(message) {
    const { op, name, dir } = message;
    if (op === 'download') {
      const end = /** @type {{name: string, folder: string}} */ (
        await this.call(op, message.url, null, dir)
      );
      return `${end.name}\n${end.folder}`;
    }
    if (op === 'writeNotes') {
      if (!FakeHost.allowed(name, dir)) throw new Error(`not allowed: ${name}`);
      this.patches.push(message);
      if (!this.pieces.has(name)) this.pieces.set(name, new NotePieces());
      let text;
      try {
        if (this.refusePieces) throw new Error(OUT_OF_STEP);
        text = /** @type {NotePieces} */ (this.pieces.get(name)).apply(message);
      } catch (e) {
        this.refusedPatches++;
        throw e;
      }
      return this.call('write', name, text, dir);
    }
    if (op === 'write' && name === DATA_FILE) this.pieces.delete(name);
    return this.call(op, name, message.text ?? null, dir);
  }

  /**
   * request() as an answer object, which crosses from Node into the page intact.
   * @param {Record<string, string>} message
   */
  async answer(message) {
    try {
      return { ok: true, value: await this.request(message) };
    } catch (e) {
      return { ok: false, error: String((e && e.message) || e) };
    }
  }

  /** Holds every read back until `releaseReads()`. */
  holdReads() {
    this.readGate = new Promise((r) => (this._openGate = r));
  }

  releaseReads() {
    this._openGate();
    this.readGate = null;
  }

  static allowed(name, dir) {
    return dir === DOCUMENTS_DIR && (name === DATA_FILE || name === CAT_FILE);
  }

  /** A sync client's conflict copy of a store file, by the host's patterns. */
  static conflictCopy(name, dir) {
    if (dir !== DOCUMENTS_DIR || name.includes('..') || name.length > 255) return false;
    const stem = '(pellimo_data|pellimo_categories)';
    return [
      new RegExp(`^${stem}\\.sync-conflict-\\d{8}-\\d{6}-[A-Za-z0-9]{1,64}\\.json$`),
      new RegExp(`^${stem} \\([^()/\\\\\\u0000-\\u001f]{0,200}\\)\\.json$`),
      new RegExp(`^${stem}-[A-Za-z0-9][A-Za-z0-9_-]{0,62}\\.json$`),
    ].some((re, i) => re.test(name) && (i !== 1 || name.includes('conflicted copy')));
  }

  async call(op, name, text, dir) {
    if (op === 'download') {
      this.downloadsAsked.push(name);
      const end = this.downloadEnds.shift();
      if (!end || end.error) throw new Error(end ? end.error : 'no download');
      return { name: end.name, folder: end.folder };
    }
    if (op === 'saving' || op === 'saved' || op === 'print') {
      this.events.push(op);
      return undefined;
    }
    if (op === 'conflictCopies') {
      return [...this.files.keys()].filter((n) => FakeHost.conflictCopy(n, dir)).join('\n');
    }
    if (op === 'setAside') {
      this.events.push(`setAside ${name}`);
      if (!FakeHost.conflictCopy(name, dir) || !this.files.has(name))
        throw new Error(`cannot set ${name} aside`);
      let to = `${name}.merged`;
      for (let n = 2; this.files.has(to); n++) to = `${name}.merged-${n}`;
      this.files.set(to, /** @type {string} */ (this.files.get(name)));
      this.files.delete(name);
      return to;
    }
    if (op === 'keepAside') {
      this.events.push(`keepAside ${name}`);
      if (!FakeHost.allowed(name, dir)) throw new Error(`not allowed: ${name}`);
      if (this.keptAside.has(name)) return this.keptAside.get(name);
      if (this.failKeepAside || this.unreadable.has(name)) {
        this.held.add(name);
        throw new Error(`cannot keep ${name} aside`);
      }
      if (!this.files.has(name)) return '';
      const base = name.replace(/\.json$/, '') + '.unreadable-' + this.stamp;
      let kept = base + '.json';
      for (let n = 2; this.files.has(kept); n++) kept = `${base}-${n}.json`;
      this.files.set(kept, this.files.get(name));
      this.keptAside.set(name, kept);
      return kept;
    }
    if (op === 'read' && dir === 'own') {
      if (!this.own.has(name)) throw new Error(`no copy of ${name}`);
      return this.own.get(name);
    }
    if (op === 'read') {
      if (this.readDelayMs) await new Promise((r) => setTimeout(r, this.readDelayMs));
      if (this.readGate) await this.readGate;
      const ok =
        (FakeHost.allowed(name, dir) || FakeHost.conflictCopy(name, dir)) &&
        this.files.has(name) &&
        !this.unreadable.has(name);
      this.reads.push({ name, ok });
      if (FakeHost.allowed(name, dir) && !this.unreadable.has(name))
        this.seen.set(name, this.files.get(name) ?? null);
      if (!ok) throw new Error(`cannot read ${name}`);
      // The host keeps what it read as its own copy when it looks whole.
      const read = /** @type {string} */ (this.files.get(name));
      if (FakeHost.allowed(name, dir) && /^\s*\[[\s\S]*\]\s*$/.test(read)) this.own.set(name, read);
      // The native host's answer: the text, or U+0001, 'L' (lossy) or '-', and the text.
      const text = /** @type {string} */ (this.files.get(name));
      const lossy = this.lossy.has(name);
      return lossy || text.startsWith('\u0001') ? `\u0001${lossy ? 'L' : '-'}${text}` : text;
    }
    if (this.writeDelayMs) await new Promise((r) => setTimeout(r, this.writeDelayMs));
    const fail = typeof this.failWrites === 'function' ? this.failWrites(name) : this.failWrites;
    const ok =
      FakeHost.allowed(name, dir) && !fail && !this.unreadable.has(name) && !this.held.has(name);
    if (ok && this.seen.has(name) && this.files.has(name)) {
      const last = this.seen.get(name);
      if (last !== this.files.get(name)) {
        this.refusedChanged++;
        this.events.push(`refused ${name}`);
        throw new Error(CHANGED_OUTSIDE);
      }
    }
    this.writes.push({ name, text, ok });
    this.events.push(`write ${name}`);
    if (!ok) throw new Error(`cannot write ${name}`);
    this.files.set(name, text);
    this.lossy.delete(name);
    this.seen.set(name, text);
    this.own.set(name, text);
    return undefined;
  }

  /** The parsed content of a store file, or undefined when it does not exist. */
  json(name) {
    return this.files.has(name) ? JSON.parse(this.files.get(name)) : undefined;
  }
}

/**
 * Installs `pellimoHost` on `target` by running the hosts' own contract script (HOST_CONTRACT)
 * over a test transport: each message the script posts goes to `answer`, which resolves with
 * `{ok: true, value}` or `{ok: false, error}`. The host's own messages for the page are handed
 * in through `target.__pellimoHostDeliver(message)`. `target.__pellimoHostPending` counts the
 * calls not yet settled.
 * Self-contained: the page runs its source as an init script before any of its own scripts.
 * @param {any} target  the page's `window`, or a stand-in object in Node
 * @param {(message: Record<string, string>) => Promise<{ok: boolean, value?: any, error?: string}>} answer
 * @param {string} script  the contract script (HOST_CONTRACT.plain or .downloads)
 * @param {boolean} [bare]  leaves out every member a host of the first contract did not have:
 *   only readTextFile, writeTextFile and dirs remain
 */
export function installHost(target, answer, script, bare = false) {
  target.__pellimoHostPending = 0;
  const post = (/** @type {Record<string, string>} */ message) => {
    target.__pellimoHostPending++;
    const done = () => target.__pellimoHostPending--;
    return Promise.resolve()
      .then(() => answer(message))
      .then(
        (a) => {
          done();
          if (a && a.ok) return a.value;
          throw new Error(a && a.error ? a.error : 'pellimoHost: failed');
        },
        (e) => {
          done();
          throw e;
        }
      );
  };
  const listen = (/** @type {(message: unknown) => void} */ deliver) =>
    Object.defineProperty(target, '__pellimoHostDeliver', { value: deliver });
  // The script defines pellimoHost on the object it is given as `window`.
  const scope = bare ? {} : target;
  scope.__pellimoTestTransport = { post, listen };
  new Function('window', script)(scope);
  delete scope.__pellimoTestTransport;
  if (bare) {
    const full = scope.pellimoHost;
    const host = {
      readTextFile: full.readTextFile,
      writeTextFile: full.writeTextFile,
      dirs: full.dirs,
    };
    Object.defineProperty(target, 'pellimoHost', { value: Object.freeze(host), enumerable: true });
  }
}

/**
 * Opens the app in a fresh browser context.
 * @param {import('playwright-core').Browser} browser
 * @param {{docs?: Record<string,string>, local?: Record<string,string>,
 *          viewport?: {width:number,height:number}, html?: string, wait?: boolean,
 *          readDelayMs?: number, now?: number, holdReads?: boolean, timezoneId?: string,
 *          unreadable?: string[], lossy?: string[], bareHost?: boolean,
 *          reportsDownloads?: boolean, prints?: boolean,
 *          beforeStart?: (context: import('playwright-core').BrowserContext) => Promise<unknown>}} [opts]
 * `holdReads` keeps the start-up reads pending until `app.host.releaseReads()`.
 * `unreadable` lists store files that exist but cannot be read or written, `lossy` those whose
 * bytes are not well-formed UTF-8 (see FakeHost);
 * `bareHost` installs a host without `keepAside` and the saving notices; `reportsDownloads` one
 * with `watchDownload` (answered from `host.downloadEnds`); `prints` one with `print` (each call
 * logged in `host.events` as 'print').
 * `now` fixes the page's clock (Date.now) at that time from the start, for cases that depend on it.
 * `timezoneId` sets the page's time zone; `beforeStart` runs on the new context before the
 * page opens (e.g. to install `context.clock`).
 */
export async function openApp(browser, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport ?? { width: 1100, height: 740 },
    locale: 'zh-CN',
    ...(opts.timezoneId ? { timezoneId: opts.timezoneId } : {}),
  });
  const html = opts.html ?? readFileSync(PAGE_HTML, 'utf8');
  await context.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === '/index.html')
      return route.fulfill({ contentType: 'text/html; charset=utf-8', body: html });
    if (path === '/seed.html')
      return route.fulfill({ contentType: 'text/html', body: '<!doctype html>' });
    return route.fulfill({ status: 404, body: '' });
  });
  const host = new FakeHost(opts.docs);
  host.readDelayMs = opts.readDelayMs ?? 0;
  if (opts.holdReads) host.holdReads();
  await context.exposeBinding('__pellimoHostCall', (_src, message) => host.answer(message));
  if (opts.unreadable) for (const name of opts.unreadable) host.unreadable.add(name);
  if (opts.lossy) for (const name of opts.lossy) host.lossy.add(name);
  const script = opts.reportsDownloads
    ? HOST_CONTRACT.downloads
    : opts.prints
      ? HOST_CONTRACT.printing
      : HOST_CONTRACT.plain;
  await context.addInitScript(
    `(${installHost})(window, window.__pellimoHostCall, ${JSON.stringify(script)}, ${!!opts.bareHost});`
  );
  if (opts.now !== undefined) await context.clock.setFixedTime(opts.now);
  const app = new App(context, host);
  if (opts.local && Object.keys(opts.local).length) await app.seedLocal(opts.local);
  if (opts.beforeStart) await opts.beforeStart(context);
  await app.start(opts.wait ?? true);
  return app;
}

export class App {
  constructor(context, host) {
    this.context = context;
    this.host = host;
    /** @type {import('playwright-core').Page} */
    this.page = null;
    /** Messages the page printed to its console, and uncaught errors. */
    this.console = [];
    this.errors = [];
  }

  async seedLocal(entries) {
    const page = await this.context.newPage();
    await page.goto(`${ORIGIN}/seed.html`);
    await page.evaluate((e) => {
      for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
    }, entries);
    await page.close();
  }

  /** Opens the page; with `wait`, resolves once the start-up sequence has run. */
  async start(wait = true) {
    this.page = await this.context.newPage();
    this.page.on('console', (m) => this.console.push(`${m.type()}: ${m.text()}`));
    this.page.on('pageerror', (e) => this.errors.push(String(e)));
    await this.page.goto(`${ORIGIN}/index.html`);
    if (wait) await this.ready();
  }

  /** Resolves once the bridge has read the files and the page has finished starting. */
  async ready() {
    await this.page.evaluate(() => storageReady);
    await this.page.waitForFunction(() => document.getElementById('app')?.dataset.ready === 'true');
  }

  /** Closes the page the way a window close does (hidden and unload handlers run), reopens it. */
  async restart(wait = true) {
    // With runBeforeUnload, close() returns before the page has gone; wait for it, so that the
    // writes of its hide and unload handlers have reached the host before the next start reads.
    const closed = new Promise((r) => this.page.once('close', r));
    await this.page.close({ runBeforeUnload: true });
    await closed;
    this.host.newRun();
    await this.start(wait);
  }

  /** The local-storage entries of the origin, as an object. */
  local() {
    return this.page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
  }

  /** Resolves once the host has received every write the page has started so far. */
  async settle() {
    await this.page.waitForFunction(() => window.__pellimoHostPending === 0);
  }

  /** The names shown by the note list's rows, top to bottom. */
  listNames() {
    return this.page.$$eval('#fileList .file-item .file-name', (els) =>
      els.map((e) => e.textContent)
    );
  }

  close() {
    return this.context.close();
  }
}
