// The user's paths through the page in headless Chromium, on generated stores (bench/stores.mjs),
// each printed next to an anchor measured in the same run, so that the machine's speed cancels
// out. Time is the page's main-thread task time as Chromium counts it (the DevTools protocol's
// TaskDuration), which holds script, style, layout and paint, summed over the action and
// everything it sets off until the page is quiet again.
//
// The host stand-in lives in the page: the Documents files are handed to the page with its first
// script, writes only keep the text. The cost of carrying a message to the native host is measured by window_bench in the
// real window, not here.
//
// Usage: node bench/page.bench.mjs [stores dir]   (after the page is built; `make bench`)
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { launchBrowser, PAGE_HTML, ORIGIN, DATA_FILE } from '../tests/page/helpers/app.mjs';
import { writeStores } from './stores.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const STORES_DIR = process.argv[2] || 'build/bench/stores';
writeStores(STORES_DIR);
const storeText = (name) => readFileSync(join(STORES_DIR, name), 'utf8');
const DOCS = 'documents';

// Runs in the page before its scripts: the frozen host object, reads answered by this process,
// writes kept in the page with their count and size.
const HOST_SCRIPT = (dir) => {
  const docs = window.__benchDocs;
  const read = (name, d) => Promise.resolve(d === dir && name in docs ? docs[name] : null);
  window.__benchWrites = { count: 0, notes: 0, bytes: 0, last: new Map(), at: [] };
  Object.defineProperty(window, 'pellimoHost', {
    value: Object.freeze({
      readTextFile: (name, d) =>
        read(name, d).then((t) => (t === null ? Promise.reject(new Error('missing')) : t)),
      writeTextFile: (name, text, d) => {
        if (typeof text !== 'string' || d !== dir) return Promise.reject(new Error('refused'));
        const w = window.__benchWrites;
        w.count++;
        if (name === 'pellimo_data.json') w.notes++;
        w.bytes += text.length;
        w.last.set(name, text);
        w.at.push(performance.now());
        return Promise.resolve();
      },
      dirs: Object.freeze({ documents: dir }),
    }),
    enumerable: true,
  });
};

const PAGE = readFileSync(PAGE_HTML, 'utf8');
/** The in-page opening of a note's row, shared with the window benchmark. */
const OPEN_ROW = readFileSync(new URL('./open-row.js', import.meta.url), 'utf8')
  .replace(/^\/\/.*\n/gm, '')
  .trim()
  .replace(/;$/, '');

/**
 * A fresh context with the page (or `html`) at the test origin and the given Documents files.
 * @param {import('playwright-core').Browser} browser
 * @param {{docs?: Record<string,string>, html?: string, viewport?: {width:number,height:number}}} opts
 */
async function open(browser, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport ?? { width: 1100, height: 740 },
    locale: 'zh-CN',
  });
  const docs = opts.docs ?? {};
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: opts.html ?? PAGE })
  );
  await context.addInitScript({ content: `window.__benchDocs = ${JSON.stringify(docs)};` });
  await context.addInitScript(HOST_SCRIPT, DOCS);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return { context, page, cdp };
}

async function taskMs(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

/** Waits until a frame has been produced and the tasks after it have run. */
function settled(page, extraMs = 0) {
  return page.evaluate(
    (ms) =>
      new Promise((r) =>
        requestAnimationFrame(() =>
          setTimeout(() => requestAnimationFrame(() => setTimeout(r, ms)), 0)
        )
      ),
    extraMs
  );
}

/** Main-thread ms of `action` and of what it sets off, until quiet (`extraMs` more). */
async function measure(app, action, extraMs = 0) {
  await settled(app.page);
  const t0 = await taskMs(app.cdp);
  await action();
  await settled(app.page, extraMs);
  return (await taskMs(app.cdp)) - t0;
}

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const p95 = (a) =>
  [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * 0.95))];
const fmt = (x) => x.toFixed(1);
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');

async function openStore(browser, storeName, extra = {}) {
  const app = await open(browser, { docs: { [DATA_FILE]: storeText(storeName) }, ...extra });
  await app.page.goto(`${ORIGIN}/index.html`);
  await app.page.waitForFunction(
    () => document.getElementById('app')?.dataset.ready === 'true',
    null,
    {
      timeout: 120000,
    }
  );
  // A plain input and a plain editable element with no listeners, for the anchor keystrokes.
  await app.page.evaluate(() => {
    const plain = document.createElement('input');
    plain.id = 'benchPlain';
    plain.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:99999';
    document.body.append(plain);
    const box = document.createElement('div');
    box.id = 'benchPlainBody';
    box.contentEditable = 'true';
    box.textContent = 'plain';
    box.style.cssText =
      'position:fixed;left:220px;bottom:0;width:200px;height:40px;overflow:auto;z-index:99999;background:#fff';
    document.body.append(box);
  });
  await settled(app.page, 300);
  return app;
}

/** Per-key main-thread ms of typing `keys` into `selector`, one key every `gapMs`. */
async function typeKeys(app, selector, keys, gapMs = 60) {
  await app.page.focus(selector);
  const per = [];
  for (const key of keys) {
    const t0 = await taskMs(app.cdp);
    await app.page.keyboard.press(key);
    await settled(app.page, gapMs);
    per.push((await taskMs(app.cdp)) - t0);
  }
  return per;
}

/** One JSON.stringify of the store, in the page, ms (median of 3). */
function stringifyMs(page) {
  return page.evaluate(() => {
    const store = JSON.parse(
      window.__benchWrites.last.get('pellimo_data.json') ?? window.__benchDocs['pellimo_data.json']
    );
    const t = [];
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      JSON.stringify(store);
      t.push(performance.now() - t0);
    }
    return t.sort((a, b) => a - b)[1];
  });
}

const KEYS = 'abcdefghijkl'.split('');
const results = [];
function report(what, value, anchorName, anchor, note = '') {
  const line = `${what}: ${fmt(value)} ms | ${anchorName}: ${fmt(anchor)} ms | ratio ${ratio(value, anchor)}${note ? ' | ' + note : ''}`;
  results.push(line);
  console.log(line);
}

async function titleAndBody(browser, storeName) {
  const app = await openStore(browser, storeName);
  try {
    await app.page.click('#fileList .file-item:nth-child(3)');
    await settled(app.page, 600);
    const plain = await typeKeys(app, '#benchPlain', KEYS);
    const writes0 = await app.page.evaluate(() => window.__benchWrites.count);
    const title = await typeKeys(app, '#titleInput', KEYS);
    // Whatever the keys left pending (a coalesced write) belongs to them.
    const tail = await measure(app, async () => {}, 800);
    const writes = (await app.page.evaluate(() => window.__benchWrites.count)) - writes0;
    const json = await stringifyMs(app.page);
    const perKey = (title.reduce((a, b) => a + b, 0) + tail) / title.length;
    report(
      `[${storeName}] title keystroke (mean incl. its saves)`,
      perKey,
      'plain input key',
      median(plain),
      `p95 ${fmt(p95(title))} ms, ${writes} host writes for ${KEYS.length} keys`
    );
    report(
      `[${storeName}] title keystroke vs one JSON.stringify`,
      perKey,
      'JSON.stringify(store)',
      json
    );

    // Body: a burst of keys, then the save 400 ms after the last one.
    await app.page.click('#contentEditor');
    await app.page.keyboard.press('End');
    const body = await typeKeys(app, '#contentEditor', KEYS, 40);
    const save = await measure(app, async () => {}, 900);
    report(
      `[${storeName}] body keystroke (median)`,
      median(body),
      'plain input key',
      median(plain)
    );
    report(`[${storeName}] body save after the last key`, save, 'JSON.stringify(store)', json);
  } finally {
    await app.context.close();
  }
}

const sleepUntil = (t) => new Promise((r) => setTimeout(r, Math.max(0, t - Date.now())));

/**
 * Keys on a fixed clock into `selector` (focused, the caret at its end): key i is pressed
 * `i * gapMs` after the first, whatever the page was doing, as a user types on. Main-thread ms of
 * the keys' slots and of the `tailMs` after the last one, how late the latest key was pressed,
 * and the host writes of the notes file over the window.
 */
async function pacedKeys(app, selector, n, gapMs, tailMs) {
  await app.page.click(selector);
  await app.page.keyboard.press('End');
  await settled(app.page, 300);
  const writes0 = await app.page.evaluate(() => window.__benchWrites.notes);
  const c0 = await taskMs(app.cdp);
  const start = Date.now();
  let late = 0;
  for (let i = 0; i < n; i++) {
    const slot = start + i * gapMs;
    await sleepUntil(slot);
    late = Math.max(late, Date.now() - slot);
    await app.page.keyboard.press(KEYS[i % KEYS.length]);
  }
  await sleepUntil(start + n * gapMs);
  const c1 = await taskMs(app.cdp);
  await sleepUntil(start + n * gapMs + tailMs);
  const c2 = await taskMs(app.cdp);
  const writes = (await app.page.evaluate(() => window.__benchWrites.notes)) - writes0;
  return { keys: c1 - c0, tail: c2 - c1, late, writes };
}

const PACE_KEYS = 12;
const PACE_GAP_MS = 250;
const PACE_ROUNDS = 3;
const SMALL_STORE = 'notes2.json';

/**
 * Opens the first note of the store that holds no picture, so that the note edited has the same
 * shape whatever the store around it: the list is scrolled to its row (a long list draws only the
 * rows around the view) and the row clicked.
 */
async function openPlainNote(app, storeName) {
  const notes = JSON.parse(storeText(storeName));
  const index = notes.findIndex((n) => !n.trashed && !String(n.content).includes('data:image'));
  const opened = await app.page.evaluate(
    `(${OPEN_ROW})(${JSON.stringify({ id: notes[index].id, index })})`
  );
  if (!opened) console.log(`[${storeName}] note ${index} could not be opened`);
}

/** Title and body keys 250 ms apart, each with its save, medians over the rounds. */
async function paceFigures(browser, storeName) {
  const app = await openStore(browser, storeName);
  try {
    await openPlainNote(app, storeName);
    await settled(app.page, 600);
    const f = {
      title: [],
      titlePlain: [],
      body: [],
      bodyPlain: [],
      save: [],
      plainTail: [],
      writes: 0,
      bodyWrites: 0,
      keys: 0,
      late: 0,
    };
    for (let r = 0; r < PACE_ROUNDS; r++) {
      const p = await pacedKeys(app, '#benchPlain', PACE_KEYS, PACE_GAP_MS, 1000);
      f.titlePlain.push((p.keys + p.tail) / PACE_KEYS);
      const t = await pacedKeys(app, '#titleInput', PACE_KEYS, PACE_GAP_MS, 1000);
      f.title.push((t.keys + t.tail) / PACE_KEYS);
      f.writes += t.writes;
      f.keys += PACE_KEYS;
      f.late = Math.max(f.late, t.late);
    }
    for (let r = 0; r < PACE_ROUNDS; r++) {
      const p = await pacedKeys(app, '#benchPlainBody', PACE_KEYS, PACE_GAP_MS, 1500);
      f.bodyPlain.push((p.keys + p.tail) / PACE_KEYS);
      f.plainTail.push(p.tail);
      const b = await pacedKeys(app, '#contentEditor', PACE_KEYS, PACE_GAP_MS, 1500);
      f.body.push((b.keys + b.tail) / PACE_KEYS);
      f.save.push(b.tail);
      f.bodyWrites += b.writes;
    }
    for (const k of ['title', 'titlePlain', 'body', 'bodyPlain', 'save', 'plainTail'])
      f[k] = median(f[k]);
    return f;
  } finally {
    await app.context.close();
  }
}

/** The 2-note figures, measured once per run and shared by every store set against them. */
let smallPace = null;

async function pace(browser, storeName) {
  const small =
    storeName === SMALL_STORE ? null : (smallPace ??= await paceFigures(browser, SMALL_STORE));
  const f =
    storeName === SMALL_STORE
      ? (smallPace ??= await paceFigures(browser, SMALL_STORE))
      : await paceFigures(browser, storeName);
  const tag = `[${storeName}]`;
  const same = `the same on ${SMALL_STORE}`;
  const what = `${tag} title key with its save, keys 250 ms apart, per key`;
  if (small) report(what, f.title, same, small.title);
  report(
    what,
    f.title,
    'plain input key over the same window',
    f.titlePlain,
    `${f.writes} host writes of the notes for ${f.keys} keys, a key at most ${f.late} ms late`
  );
  const body = `${tag} body keys 250 ms apart with the save after the pause, per key`;
  if (small) report(body, f.body, same, small.body);
  report(
    body,
    f.body,
    'plain editable element over the same window',
    f.bodyPlain,
    `${f.bodyWrites} host writes of the notes for ${PACE_ROUNDS} bursts`
  );
  const save = `${tag} body save after the pause (the 1500 ms after the last key's slot)`;
  if (small) report(save, f.save, same, small.save);
  report(save, f.save, "the same window after a plain element's keys", f.plainTail);
}

async function switching(browser, storeName) {
  const app = await openStore(browser, storeName);
  try {
    const rows = ['#fileList .file-item:nth-child(1)', '#fileList .file-item:nth-child(2)'];
    await app.page.click(rows[1]);
    await settled(app.page, 300);
    const times = [];
    for (let i = 0; i < 6; i++) {
      times.push(await measure(app, () => app.page.click(rows[i % 2]), 200));
    }
    // The same markup into a plain element of the same width, replaced the same way.
    const anchor = [];
    await app.page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'benchBox';
      box.style.cssText =
        'position:fixed;left:0;top:0;width:800px;height:600px;overflow:auto;z-index:99998;background:#fff';
      document.body.append(box);
      const store = JSON.parse(window.__benchDocs['pellimo_data.json']);
      window.__benchBodies = [store[0].content, store[1].content];
    });
    for (let i = 0; i < 6; i++) {
      anchor.push(
        await measure(
          app,
          () =>
            app.page.evaluate((k) => {
              document.getElementById('benchBox').innerHTML = window.__benchBodies[k];
            }, i % 2),
          200
        )
      );
    }
    report(
      `[${storeName}] switching between two notes with 10 pictures`,
      median(times),
      'same markup into a plain element',
      median(anchor)
    );
  } finally {
    await app.context.close();
  }
}

async function search(browser, storeName) {
  const app = await openStore(browser, storeName);
  try {
    const plain = await typeKeys(app, '#benchPlain', KEYS);
    // Narrowing step by step ("note 1", "note 12") and back, as a user types and corrects.
    const keys = [
      'n',
      'o',
      't',
      'e',
      'Space',
      '1',
      '2',
      'Backspace',
      'Backspace',
      '3',
      'Backspace',
      'Backspace',
    ];
    const times = await typeKeys(app, '#searchInput', keys, 60);
    const filter = await app.page.evaluate(() => {
      const store = JSON.parse(window.__benchDocs['pellimo_data.json']);
      const t = [];
      for (const kw of ['note', 'note 1', 'note 12']) {
        const t0 = performance.now();
        store.filter((f) => !f.trashed && (f.title || f.name || '').toLowerCase().includes(kw));
        t.push(performance.now() - t0);
      }
      return median(t);
      function median(a) {
        return a.sort((x, y) => x - y)[a.length >> 1];
      }
    });
    report(
      `[${storeName}] search keystroke to the list drawn (median)`,
      median(times),
      'plain input key',
      median(plain),
      `p95 ${fmt(p95(times))} ms; the name filter alone ${fmt(filter)} ms`
    );
  } finally {
    await app.context.close();
  }
}

// Searching inside bodies: a keyword that only bodies hold ("重点", in every note's body and no
// name), typed, made to miss ("重点x", every body scanned) and taken back, at 100 notes and at
// 10,000 notes with 50 MB of pictures; and the making of every body's plain text (the page's own
// functions, bundled alone) against the start-up it follows.
async function bodySearch(browser) {
  const steps = [['重'], ['点'], ['x'], 'Backspace', 'Backspace', 'Backspace'];
  const keyMs = {};
  for (const name of ['notes100.json', 'notes10k-50mb.json']) {
    const app = await open(browser, { docs: { [DATA_FILE]: storeText(name) } });
    try {
      await app.page.goto(`${ORIGIN}/index.html`);
      await app.page.waitForFunction(
        () =>
          document.getElementById('app')?.dataset.ready === 'true' &&
          !!document.querySelector('#fileList .file-item'),
        null,
        { timeout: 120000, polling: 10 }
      );
      const start = await taskMs(app.cdp);
      // The plain texts are made in slices once the list is drawn: all of what follows the start
      // until the page is quiet.
      await settled(app.page, 1500);
      const afterStart = (await taskMs(app.cdp)) - start;
      await app.page.evaluate(() => {
        const plain = document.createElement('input');
        plain.id = 'benchPlain';
        plain.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:99999';
        document.body.append(plain);
      });
      const plain = await typeKeys(app, '#benchPlain', KEYS);
      await app.page.focus('#searchInput');
      const times = [];
      for (const step of steps) {
        const t0 = await taskMs(app.cdp);
        if (Array.isArray(step)) await app.page.keyboard.insertText(step[0]);
        else await app.page.keyboard.press(step);
        await settled(app.page, 60);
        times.push((await taskMs(app.cdp)) - t0);
      }
      const listed = await app.page.evaluate(
        () => document.querySelectorAll('#fileList .file-item').length
      );
      keyMs[name] = median(times);
      report(
        `[${name}] body search keystroke to the list drawn (median)`,
        keyMs[name],
        'plain input key',
        median(plain),
        `p95 ${fmt(p95(times))} ms; ${listed} rows in the document at the end`
      );
      if (name !== 'notes10k-50mb.json') continue;
      report(
        `[${name}] body search keystroke vs the same at 100 notes`,
        keyMs[name],
        'notes100.json',
        keyMs['notes100.json']
      );
      const out = esbuild.buildSync({
        stdin: {
          contents: `import { foldText, readerText } from ${JSON.stringify(resolve(root, 'app/util/reader-text.js'))}; window.__benchText = { foldText, readerText };`,
          resolveDir: root,
          loader: 'js',
        },
        bundle: true,
        format: 'iife',
        write: false,
      });
      await app.page.evaluate(out.outputFiles[0].text);
      const copies = await app.page.evaluate(() => {
        const { foldText, readerText } = window.__benchText;
        const store = JSON.parse(window.__benchDocs['pellimo_data.json']);
        const t = [];
        for (let r = 0; r < 3; r++) {
          const t0 = performance.now();
          for (const note of store) foldText(readerText(note.content));
          t.push(performance.now() - t0);
        }
        return { first: t[0], median: t.sort((a, b) => a - b)[1] };
      });
      report(
        `[${name}] making every body's plain text`,
        copies.first,
        'start-up to the list drawn (main thread)',
        start,
        `again ${fmt(copies.median)} ms; after the start until quiet ${fmt(afterStart)} ms`
      );
    } finally {
      await app.context.close();
    }
  }
}

async function importBackup(browser) {
  const app = await openStore(browser, 'notes1k-10mb.json');
  const backup = readFileSync(join(STORES_DIR, 'backup1k.json'));
  try {
    // Anchor: the same file through a plain file input, read as text and parsed once.
    await app.page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'benchFile';
      document.body.append(input);
      input.addEventListener('change', () => {
        const reader = new FileReader();
        reader.onload = () => {
          JSON.parse(String(reader.result));
          window.__benchParsed = true;
        };
        reader.readAsText(/** @type {File} */ (input.files?.[0]), 'utf-8');
      });
    });
    const file = { name: 'backup.json', mimeType: 'application/json', buffer: backup };
    let w0 = Date.now();
    const anchor = await measure(app, async () => {
      await app.page.setInputFiles('#benchFile', file);
      await app.page.waitForFunction(() => window.__benchParsed === true);
    });
    const anchorWall = Date.now() - w0;
    w0 = Date.now();
    const run = await measure(app, async () => {
      await app.page.setInputFiles('#filePicker', file);
      await app.page.waitForFunction(
        () => /成功导入/.test(document.getElementById('toast')?.textContent ?? ''),
        null,
        {
          timeout: 120000,
        }
      );
    });
    const runWall = Date.now() - w0;
    report(
      '[backup1k.json] import of 1,000 notes',
      run,
      'reading and parsing the file',
      anchor,
      `wall ${runWall} ms vs ${anchorWall} ms`
    );
  } finally {
    await app.context.close();
  }
}

async function startup(browser, storeName) {
  const docs = { [DATA_FILE]: storeText(storeName) };
  const bare = `<!doctype html><meta charset="utf-8"><body><script>
    pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents).then((t) => {
      JSON.parse(t);
      requestAnimationFrame(() => { document.body.dataset.ready = 'true'; });
    });
  </script>`;
  const once = async (html, ready) => {
    const app = await open(browser, { docs, html });
    try {
      const w0 = Date.now();
      await app.page.goto(`${ORIGIN}/index.html`);
      await app.page.waitForFunction(ready, null, { timeout: 120000, polling: 10 });
      const wall = Date.now() - w0;
      return { wall, cpu: await taskMs(app.cdp) };
    } finally {
      await app.context.close();
    }
  };
  const appReady = () =>
    document.getElementById('app')?.dataset.ready === 'true' &&
    document.querySelector('#fileList .file-item') !== null;
  const bareReady = () => document.body?.dataset.ready === 'true';
  const runs = { app: [], bare: [] };
  for (let i = 0; i < 3; i++) {
    runs.bare.push(await once(bare, bareReady));
    runs.app.push(await once(undefined, appReady));
  }
  const wall = (k) => median(runs[k].map((r) => r.wall));
  const cpu = (k) => median(runs[k].map((r) => r.cpu));
  report(
    `[${storeName}] start-up to the list drawn (wall)`,
    wall('app'),
    'a bare page reading and parsing the file',
    wall('bare')
  );
  report(
    `[${storeName}] start-up to the list drawn (main thread)`,
    cpu('app'),
    'the bare page',
    cpu('bare')
  );
}

const only = process.env.BENCH_ONLY ? new RegExp(process.env.BENCH_ONLY) : null;
const cases = [
  ['title-body-10mb', (b) => titleAndBody(b, 'notes1k-10mb.json')],
  ['title-body-50mb', (b) => titleAndBody(b, 'notes1k-50mb.json')],
  ['title-body-10k', (b) => titleAndBody(b, 'notes10k-10mb.json')],
  ['pace-2', (b) => pace(b, 'notes2.json')],
  ['pace-10mb', (b) => pace(b, 'notes1k-10mb.json')],
  ['pace-50mb', (b) => pace(b, 'notes1k-50mb.json')],
  ['pace-10k', (b) => pace(b, 'notes10k-10mb.json')],
  ['switch', (b) => switching(b, 'notes1k-10mb.json')],
  ['search-10k', (b) => search(b, 'notes10k-10mb.json')],
  ['body-search', (b) => bodySearch(b)],
  ['import', (b) => importBackup(b)],
  ['startup-1k', (b) => startup(b, 'notes1k-10mb.json')],
  ['startup-10k', (b) => startup(b, 'notes10k-10mb.json')],
];

const browser = await launchBrowser();
try {
  console.log(
    'page benchmarks in Chromium (main-thread ms; ratio = value / anchor of the same run)'
  );
  for (const [name, run] of cases) {
    if (only && !only.test(name)) continue;
    try {
      await run(browser);
    } catch (err) {
      console.log(`${name}: failed: ${err && err.message ? err.message.split('\n')[0] : err}`);
    }
  }
} finally {
  await browser.close();
}
