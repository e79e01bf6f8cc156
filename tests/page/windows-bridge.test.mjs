// The Windows host's window.pellimoHost: the script it injects, run in Chromium against a
// stand-in for WebView2's message channel (window.chrome.webview). The test plays the host: it
// receives each posted call as the JSON the engine would hand over, and answers when and how each
// case needs, in the answer format the host sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { launchBrowser, PAGE_HTML, ORIGIN, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';
import { NotePieces } from './helpers/pieces.mjs';

// Built next to the page (CMake target win_bridge_for_tests).
const BRIDGE = readFileSync(
  process.env.PELLIMO_WIN_BRIDGE || resolve(dirname(PAGE_HTML), 'win-bridge.js'),
  'utf8'
);
const DOCUMENTS = 'documents';

// The engine's side of the channel, in the page: postMessage hands a JSON copy to the test,
// and answers come back as 'message' events whose data is the parsed answer.
const CHANNEL = () => {
  const listeners = [];
  const webview = {
    postMessage: (message) => window.__engineReceive(JSON.stringify(message)),
    addEventListener: (type, listener) => {
      if (type === 'message') listeners.push(listener);
    },
  };
  window.__engineDeliver = (json) => {
    for (const listener of listeners) listener({ data: JSON.parse(json) });
  };
  // Chromium has a window.chrome of its own: non-configurable in some versions, but writable.
  const w = /** @type {any} */ (window);
  if (w.chrome) w.chrome.webview = webview;
  else Object.defineProperty(window, 'chrome', { value: { webview }, configurable: true });
};

/** The host as the test plays it: every call it received, and a way to answer each. */
class Channel {
  constructor() {
    /** @type {{id: string, op: string, name: string, dir: string, text?: string}[]} */
    this.calls = [];
    this.waiters = [];
    /** Answers every call at once from `files` while set. */
    this.files = null;
    /** What the host keeps of the files written as pieces. @type {Map<string, NotePieces>} */
    this.pieces = new Map();
  }
  receive(page, json) {
    const call = JSON.parse(json);
    this.calls.push(call);
    for (const w of this.waiters.splice(0)) w();
    // An answer for a page that has closed meanwhile is dropped, as the engine drops it.
    if (this.files) this.answer(page, call.id, this.serve(call)).catch(() => {});
  }
  serve(call) {
    const allowed = call.dir === DOCUMENTS && (call.name === DATA_FILE || call.name === CAT_FILE);
    if (call.op === 'read') {
      return allowed && this.files.has(call.name)
        ? { ok: true, text: this.files.get(call.name) }
        : { ok: false, error: `cannot read ${call.name}` };
    }
    if (!allowed) return { ok: false, error: `cannot write ${call.name}` };
    if (call.op === 'writeNotes') {
      if (!this.pieces.has(call.name)) this.pieces.set(call.name, new NotePieces());
      try {
        this.files.set(call.name, this.pieces.get(call.name).apply(call));
      } catch (e) {
        return { ok: false, error: e.message };
      }
      return { ok: true };
    }
    this.pieces.delete(call.name);
    this.files.set(call.name, call.text);
    return { ok: true };
  }
  answer(page, id, answer) {
    return page.evaluate((json) => window.__engineDeliver(json), JSON.stringify({ id, ...answer }));
  }
  /** Resolves once `n` calls have arrived. */
  async until(n) {
    while (this.calls.length < n) await new Promise((r) => this.waiters.push(r));
  }
}

/** A page at the fixed origin with the channel and the bridge installed before its scripts. */
async function open(browser, html, files = null) {
  const context = await browser.newContext();
  const channel = new Channel();
  channel.files = files;
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: html })
  );
  await context.exposeBinding('__engineReceive', ({ page }, json) => channel.receive(page, json));
  await context.addInitScript(CHANNEL);
  await context.addInitScript(BRIDGE);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${ORIGIN}/index.html`);
  return { context, page, channel, errors };
}

/** Resolves once `condition()` holds; fails after five seconds. */
async function eventually(condition) {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 20));
  }
}

const BLANK = '<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

test('the page starts, shows the stored notes and writes through the channel', async () => {
  const files = new Map(Object.entries(docsOf([note('f_1_a', { title: '来自文档的笔记' })], [])));
  const app = await open(browser, readFileSync(PAGE_HTML, 'utf8'), files);
  try {
    await app.page.waitForFunction(() => document.getElementById('app')?.dataset.ready === 'true');
    const names = await app.page.$$eval('#fileList .file-item .file-name', (els) =>
      els.map((e) => e.textContent)
    );
    assert.deepEqual(names, ['来自文档的笔记']);
    // The two start-up reads, as the host receives them: strings only, each with its own id.
    const reads = app.channel.calls.filter((c) => c.op === 'read');
    assert.deepEqual(
      reads.map((c) => [c.name, c.dir]),
      [
        [DATA_FILE, DOCUMENTS],
        [CAT_FILE, DOCUMENTS],
      ]
    );
    assert.equal(new Set(app.channel.calls.map((c) => c.id)).size, app.channel.calls.length);
    for (const call of app.channel.calls) {
      for (const value of Object.values(call)) assert.equal(typeof value, 'string');
    }
    // A new note reaches the host's file.
    await app.page.click('#newFileBtn');
    await app.page.waitForFunction(
      () => document.querySelectorAll('#fileList .file-item').length === 2
    );
    await eventually(() => JSON.parse(files.get(DATA_FILE)).length === 2);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.context.close();
  }
});

test('answers find their calls by id, in whatever order they come', async () => {
  const app = await open(browser, BLANK);
  try {
    const results = app.page.evaluate(
      async ([d, c, dir]) => {
        const first = window.pellimoHost.readTextFile(d, dir);
        const second = window.pellimoHost.readTextFile(c, dir);
        const third = window.pellimoHost.writeTextFile(d, 'new text', dir);
        return Promise.allSettled([first, second, third]).then((all) =>
          all.map((r) =>
            r.status === 'fulfilled'
              ? ['ok', r.value]
              : ['error', r.reason instanceof Error, r.reason.message]
          )
        );
      },
      [DATA_FILE, CAT_FILE, DOCUMENTS]
    );
    await app.channel.until(3);
    const [first, second, third] = app.channel.calls;
    assert.deepEqual(
      app.channel.calls.map((c) => [c.op, c.name, c.dir, c.text]),
      [
        ['read', DATA_FILE, DOCUMENTS, undefined],
        ['read', CAT_FILE, DOCUMENTS, undefined],
        ['write', DATA_FILE, DOCUMENTS, 'new text'],
      ]
    );
    // Noise first: an unknown id, a malformed answer, another listener's message.
    await app.channel.answer(app.page, 'nobody', { ok: true, text: 'stray' });
    await app.page.evaluate(() => window.__engineDeliver('"just a string"'));
    await app.page.evaluate(() => window.__engineDeliver('null'));
    // Then the real answers, last call first.
    await app.channel.answer(app.page, third.id, { ok: true });
    await app.channel.answer(app.page, second.id, {
      ok: false,
      error: 'cannot read pellimo_categories.json: gone',
    });
    await app.channel.answer(app.page, first.id, { ok: true, text: '[{"id":"a"}]' });
    // A second answer to a settled call changes nothing.
    await app.channel.answer(app.page, first.id, { ok: true, text: 'late' });
    assert.deepEqual(await results, [
      ['ok', '[{"id":"a"}]'],
      ['error', true, 'cannot read pellimo_categories.json: gone'],
      ['ok', undefined],
    ]);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.context.close();
  }
});

test("the host's own messages come as events beside the answers", async () => {
  const app = await open(browser, BLANK);
  try {
    await app.page.evaluate(() => {
      const w = /** @type {any} */ (window);
      w.__heard = [];
      w.pellimoHost.addEventListener('storechanged', (/** @type {CustomEvent} */ e) =>
        w.__heard.push({ ...e.detail })
      );
    });
    const pending = app.page.evaluate(
      ([d, dir]) => window.pellimoHost.readTextFile(d, dir),
      [DATA_FILE, DOCUMENTS]
    );
    await app.channel.until(1);
    // As the host posts them: {"event": {...}}, between the answers.
    const deliver = (message) =>
      app.page.evaluate((json) => window.__engineDeliver(json), JSON.stringify(message));
    await deliver({ event: { type: 'storechanged', name: DATA_FILE } });
    await deliver({ event: 'not a message' });
    // An answer that also carries an event is an answer.
    await app.channel.answer(app.page, app.channel.calls[0].id, {
      ok: true,
      text: '[]',
      event: { type: 'storechanged', name: 'no' },
    });
    assert.equal(await pending, '[]');
    assert.deepEqual(await app.page.evaluate(() => /** @type {any} */ (window).__heard), [
      { type: 'storechanged', name: DATA_FILE },
    ]);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.context.close();
  }
});

test('arguments that are not strings are refused before anything is posted', async () => {
  const app = await open(browser, BLANK);
  try {
    const outcomes = await app.page.evaluate(
      async ([d, dir]) => {
        // Called the way a faulty caller would, past the declared types.
        const host = /** @type {any} */ (window.pellimoHost);
        const attempts = [
          () => host.readTextFile(42, dir),
          () => host.readTextFile(d, undefined),
          () => host.writeTextFile(d, { text: 'x' }, dir),
          () => host.writeTextFile(d, null, dir),
        ];
        const out = [];
        for (const attempt of attempts) {
          try {
            await attempt();
            out.push('resolved');
          } catch (e) {
            out.push(e instanceof TypeError ? 'TypeError' : String(e));
          }
        }
        return out;
      },
      [DATA_FILE, DOCUMENTS]
    );
    assert.deepEqual(outcomes, ['TypeError', 'TypeError', 'TypeError', 'TypeError']);
    assert.equal(app.channel.calls.length, 0);
  } finally {
    await app.context.close();
  }
});

test('pellimoHost is frozen, in the top document only', async () => {
  const html = `<!doctype html><html><body><iframe srcdoc="<p>frame</p>"></iframe></body></html>`;
  const app = await open(browser, html);
  try {
    await app.page.waitForFunction(
      () => document.querySelector('iframe')?.contentDocument?.readyState === 'complete'
    );
    const shape = await app.page.evaluate(() => {
      const before = window.pellimoHost.readTextFile;
      try {
        window.pellimoHost.readTextFile = () => Promise.resolve('hijacked');
      } catch {
        // Strict code throws on a frozen object; either way nothing may change.
      }
      return {
        frozen: Object.isFrozen(window.pellimoHost) && Object.isFrozen(window.pellimoHost.dirs),
        unchanged: window.pellimoHost.readTextFile === before,
        documents: window.pellimoHost.dirs.documents,
        inFrame: 'pellimoHost' in document.querySelector('iframe').contentWindow,
      };
    });
    assert.deepEqual(shape, {
      frozen: true,
      unchanged: true,
      documents: DOCUMENTS,
      inFrame: false,
    });
  } finally {
    await app.context.close();
  }
});
