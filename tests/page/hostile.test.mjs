// Hostile note markup through every path that brings it into the app: the Documents store at
// start-up, import of an HTML document and of a JSON backup, and paste. Nothing may run, load,
// navigate or reload, and nothing of the interface may change; each note's single-note export,
// opened in a browser on its own, stays as harmless.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openApp, ORIGIN, PAGE_HTML, DATA_FILE } from './helpers/app.mjs';
import { paste } from './helpers/editor.mjs';
import { note, storedWhen } from './helpers/fixtures.mjs';
import { buildHtmlDoc } from '../../app/exchange/backup.js';
import { HOSTILE, idClaims, findOffences } from './fixtures/hostile.mjs';

/** The ids of the interface's own elements, read from the built page. */
const INTERFACE_IDS = Array.from(
  readFileSync(PAGE_HTML, 'utf8').matchAll(/\sid="([^"]+)"/g),
  (m) => m[1]
);
const CORPUS = [...HOSTILE, ...idClaims(INTERFACE_IDS)];
/** Controls whose place and visibility are compared against a harmless note. */
const WATCHED = [
  'sidebar',
  'searchInput',
  'fileList',
  'importBtn',
  'titleInput',
  'fontToolBtn',
  'searchToolBtn',
  'wordCount',
];

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/**
 * Opens the app and watches it: every request that is not the page itself, every navigation of
 * the main frame after start-up.
 * @param {object} opts  options of openApp
 */
async function openWatched(opts) {
  const app = await openApp(browser, {
    ...opts,
    // Would count anything of a note that ran in spite of the page's policy.
    beforeStart: (context) =>
      context.addInitScript(() => {
        window.__hits = 0;
        window.__hit = () => window.__hits++;
      }),
  });
  const watch = { requests: [], navigations: 0 };
  app.context.on('request', (r) => {
    if (r.url() !== `${ORIGIN}/index.html`) watch.requests.push(r.url());
  });
  app.page.on('framenavigated', (f) => {
    if (f === app.page.mainFrame()) watch.navigations++;
  });
  return { app, watch };
}

/** Runs in the page: where the watched controls are, whether they show, and who owns each id. */
function interfaceState(watched) {
  const body = document.getElementById('contentEditor');
  const state = {};
  for (const id of watched) {
    const el = document.getElementById(id);
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    state[id] = {
      shown: style.display !== 'none' && style.visibility === 'visible' && style.opacity !== '0',
      // The bottom bar's right group moves with the width of the word count.
      rect: ['searchToolBtn', 'wordCount'].includes(id)
        ? 'moves'
        : [r.x, r.y, r.width, r.height].map(Math.round).join(','),
      onTop: !!hit && (hit === el || el.contains(hit)),
    };
  }
  const counted = (body.innerText || '').replace(/[\s\u200B]/g, '').length;
  return {
    controls: state,
    wordCount: document.getElementById('wordCount').textContent === `共 ${counted} 字`,
    idsInBody: Array.from(
      body.querySelectorAll('[id], [name]'),
      (e) => e.id || e.getAttribute('name')
    ),
    foreignIdOwners: Array.from(document.querySelectorAll('[id]'))
      .filter((e) => body.contains(e))
      .map((e) => e.id),
  };
}

/**
 * Checks the app after a hostile note was shown: the note holds nothing hostile, the interface
 * looks and answers as with a harmless note, nothing ran, loaded or navigated.
 */
async function assertHarmless(app, watch, baseline, where) {
  // Nothing may happen: the note is given a moment in which anything it got past the policy
  // would run, load or navigate.
  await app.page.waitForTimeout(50);
  assert.deepEqual(await app.page.evaluate(findOffences, null), [], `${where}: body`);
  const state = await app.page.evaluate(interfaceState, WATCHED);
  assert.deepEqual(state.controls, baseline.controls, `${where}: interface`);
  assert.equal(state.wordCount, true, `${where}: word count`);
  assert.deepEqual(state.idsInBody, [], `${where}: ids in the body`);
  assert.deepEqual(watch.requests, [], `${where}: requests`);
  assert.equal(watch.navigations, 0, `${where}: navigations`);
  assert.equal(app.page.url(), `${ORIGIN}/index.html`, `${where}: address`);
  assert.deepEqual(app.errors, [], `${where}: page errors`);
  assert.equal(await app.page.evaluate(() => window.__hits ?? 0), 0, `${where}: script ran`);
}

/** The harmless note the interface is compared against. */
const PLAIN = note('plain', { content: '<p>平常的记事</p>' });

/** Opens a note by its row (the note is shown within the click). */
async function open(app, id) {
  await app.page.click(`#fileList .file-item[data-id="${id}"]`);
}

async function baselineOf(app) {
  await open(app, PLAIN.id);
  return app.page.evaluate(interfaceState, WATCHED);
}

test('the Documents store at start-up: every hostile note opens harmless and exports harmless', async () => {
  const notes = [
    PLAIN,
    ...CORPUS.map((e, i) => note(`h${i}`, { content: e.html, title: e.name, name: e.name })),
  ];
  const { app, watch } = await openWatched({ docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    const baseline = await baselineOf(app);
    for (let i = 0; i < CORPUS.length; i++) {
      await open(app, `h${i}`);
      await assertHarmless(app, watch, baseline, `open ${CORPUS[i].name}`);
    }
    // Opening stores nothing; an edit stores the body as it was shown: cleaned.
    const last = `h${CORPUS.length - 1}`;
    await app.page.focus('#contentEditor');
    await app.page.keyboard.press('End');
    await app.page.keyboard.type('z');
    const shown = notes.find((f) => f.id === last)?.content;
    const stored = await storedWhen(
      app,
      (all) => all.find((f) => f.id === last)?.content !== shown
    );
    const edited = stored.find((f) => f.id === last);
    assert.match(edited.content, /z/);
    assert.deepEqual(await app.page.evaluate(findOffences, edited.content), []);
  } finally {
    await app.close();
  }
});

test('the single-note export of each hostile note is harmless in a browser of its own', async () => {
  const notes = CORPUS.map((e, i) =>
    note(`h${i}`, { content: e.html, title: e.name, name: e.name })
  );
  // The export's Blob is read where the page hands it to the download (the engine refuses a run
  // of dozens of downloads from one page).
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: JSON.stringify(notes) },
    beforeStart: (context) =>
      context.addInitScript(() => {
        const create = URL.createObjectURL;
        window.__exported = [];
        URL.createObjectURL = (blob) => (window.__exported.push(blob), create(blob));
      }),
  });
  /** @type {any} */
  const docs = [];
  try {
    for (let i = 0; i < CORPUS.length; i++) {
      docs.push(
        await app.page.evaluate((id) => {
          window.pellimoExport.exportFiles([id]);
          return window.__exported.at(-1).text();
        }, `h${i}`)
      );
    }
  } finally {
    await app.close();
  }
  // A plain browser context: no app, no policy but the document's own.
  const context = await browser.newContext();
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === 'http://export.test/doc.html')
      return route.fulfill({ contentType: 'text/html', body: docs.current });
    requests.push(url);
    return route.abort();
  });
  await context.addInitScript(() => {
    window.__hits = 0;
    window.__hit = () => window.__hits++;
  });
  try {
    const page = await context.newPage();
    for (let i = 0; i < docs.length; i++) {
      docs.current = docs[i];
      let navigations = 0;
      const onNav = (f) => f === page.mainFrame() && navigations++;
      await page.goto('http://export.test/doc.html');
      page.on('framenavigated', onNav);
      await page.evaluate(() => {
        for (const a of document.querySelectorAll('a[href]')) {
          a.addEventListener(
            'click',
            (e) => /^(https?|mailto|tel):/i.test(a.getAttribute('href')) && e.preventDefault()
          );
          a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        }
      });
      // Nothing may happen: the document is given a moment in which anything left in it would
      // run, load or navigate.
      await page.waitForTimeout(50);
      page.off('framenavigated', onNav);
      const where = `${CORPUS[i].name}: ${docs[i]}`;
      assert.equal(navigations, 0, where);
      assert.equal(await page.evaluate(() => window.__hits), 0, where);
      assert.deepEqual(requests, [], where);
      const body = await page.evaluate(() => document.body.innerHTML);
      assert.deepEqual(await page.evaluate(findOffences, body), [], where);
    }
    // The document's policy on its own, with a body that was never cleaned: no script runs and
    // nothing loads while it is shown. (A refresh and the links are the cleaner's to remove.)
    for (const e of HOSTILE.filter((e) => !/http-equiv/.test(e.html))) {
      docs.current = buildHtmlDoc(e.name, e.html);
      await page.goto('http://export.test/doc.html');
      // Nothing may happen within a moment of showing it, as above.
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => window.__hits), 0, `policy alone: ${e.name}`);
      assert.deepEqual(requests, [], `policy alone: ${e.name}`);
    }
  } finally {
    await context.close();
  }
});

test('import of an HTML document and of a JSON backup: the notes arrive harmless', async () => {
  const { app, watch } = await openWatched({ docs: { [DATA_FILE]: JSON.stringify([PLAIN]) } });
  try {
    const baseline = await baselineOf(app);
    const all = CORPUS.map((e) => e.html).join('\n');
    const htmlDoc = `<!DOCTYPE html><html><head><title>h</title>${all}</head><body>${all}</body></html>`;
    const backup = JSON.stringify({
      format: 'pellimo-backup',
      files: CORPUS.map((e) => ({ title: e.name, content: e.html })),
    });
    await app.page.setInputFiles('#filePicker', [
      { name: 'h.html', mimeType: 'text/html', buffer: Buffer.from(htmlDoc) },
      { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from(backup) },
    ]);
    await app.page.waitForFunction(() =>
      /成功导入/.test(document.getElementById('toast')?.textContent ?? '')
    );
    await app.settle();
    const imported = app.host.json(DATA_FILE).filter((f) => f.id !== PLAIN.id);
    assert.equal(imported.length, CORPUS.length + 1);
    for (const f of imported) {
      assert.deepEqual(await app.page.evaluate(findOffences, f.content), [], `imported ${f.title}`);
    }
    for (const f of imported) {
      await open(app, f.id);
      await assertHarmless(app, watch, baseline, `imported ${f.title}`);
    }
  } finally {
    await app.close();
  }
});

test('paste of hostile HTML, alone and inside a table: the body stays harmless', async () => {
  const { app, watch } = await openWatched({
    docs: { [DATA_FILE]: JSON.stringify([PLAIN, note('target')]) },
  });
  try {
    const baseline = await baselineOf(app);
    await open(app, 'target');
    for (const e of CORPUS) {
      for (const html of [e.html, `<table><tr><td>${e.html}</td></tr></table>`]) {
        await app.page.evaluate(() => {
          const body = document.getElementById('contentEditor');
          body.focus();
          getSelection().selectAllChildren(body);
          getSelection().collapseToEnd();
        });
        await paste(app, { 'text/html': html, 'text/plain': 'x' });
        await assertHarmless(app, watch, baseline, `paste ${e.name}: ${html}`);
      }
    }
    await app.restart();
    await app.settle();
    const stored = app.host.json(DATA_FILE).find((f) => f.id === 'target').content;
    assert.deepEqual(await app.page.evaluate(findOffences, stored), []);
    assert.ok(stored.includes('i-contentEditor'), 'the text of the pasted markup is kept');
  } finally {
    await app.close();
  }
});
