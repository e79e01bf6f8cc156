// Editing: write-through of title and body, the 400 ms body save and its flushes, the IME,
// note creation and deletion, the word count and the failure messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';

const V4 = 'pellimo_files_v4';
const json = (v) => JSON.stringify(v);
const note = (id, title, content = '', extra = {}) => ({ id, name: title, title, content, updated: 1, category: '', trashed: false, ...extra });

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Opens the app with the given notes stored in Documents. */
const withNotes = (notes, extra = {}) => openApp(browser, { docs: { [DATA_FILE]: json(notes), [CAT_FILE]: '[]' }, ...extra });
const stored = async (app) => {
  await app.settle();
  const local = JSON.parse((await app.local())[V4]);
  const docs = app.host.json(DATA_FILE);
  assert.deepEqual(docs, local, 'local storage and the Documents file hold the same notes');
  return Object.fromEntries(docs.map((f) => [f.id, f]));
};
/** Fake timers that move only when the test moves them. */
const freezeClock = async (page) => {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
};
const openRow = (app, name) => app.page.locator('#fileList .file-item', { hasText: name }).click();

test('title and body are written through to local storage and both Documents files', async () => {
  const app = await withNotes([note('a', 'A'), note('b', 'B')]);
  try {
    const { page } = app;
    await openRow(app, 'A');
    await page.locator('#titleInput').fill('');
    await page.locator('#titleInput').pressSequentially('Hi');
    let s = await stored(app);
    assert.equal(s.a.title, 'Hi');
    assert.equal(s.a.name, 'Hi');
    assert.deepEqual(await app.listNames(), ['Hi', 'B']);
    // Emptying the title keeps the last non-empty name, which the list shows.
    await page.locator('#titleInput').fill('');
    s = await stored(app);
    assert.deepEqual([s.a.title, s.a.name], ['', 'Hi']);
    assert.deepEqual(await app.listNames(), ['Hi', 'B']);

    await page.locator('#contentEditor').click();
    await page.keyboard.type('body text');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].content.includes('body text'));
    s = await stored(app);
    assert.equal(s.a.content, 'body text');
    assert.equal(s.b.content, '');
    assert.equal(app.host.json(CAT_FILE).length, 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('body save waits 400 ms after the last input', async () => {
  const app = await withNotes([note('a', 'A')]);
  try {
    const { page } = app;
    await freezeClock(page);
    await openRow(app, 'A');
    await page.locator('#contentEditor').click();
    const content = () => page.evaluate(() => JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].content);
    await page.keyboard.type('x');
    await page.clock.runFor(300);
    await page.keyboard.type('y');
    await page.clock.runFor(300);
    assert.equal(await content(), '', 'no save while typing continues');
    await page.clock.runFor(99);
    assert.equal(await content(), '');
    await page.clock.runFor(2);
    assert.equal(await content(), 'xy');
  } finally {
    await app.close();
  }
});

test('a pending body save lands in its own note when another is opened, created or deleted', async (t) => {
  const flushers = {
    'open another note': async (app) => openRow(app, 'B'),
    'create a note': async (app) => app.page.click('#newFileBtn'),
    'page hidden': async (app) =>
      app.page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }),
  };
  for (const [name, flush] of Object.entries(flushers)) {
    await t.test(name, async () => {
      const app = await withNotes([note('a', 'A', 'old'), note('b', 'B', 'keep')]);
      try {
        const { page } = app;
        await freezeClock(page);
        await openRow(app, 'A');
        await page.locator('#contentEditor').click();
        await page.keyboard.press('End');
        await page.keyboard.type('+new');
        await flush(app);
        const s = await stored(app);
        assert.equal(s.a.content, 'old+new');
        assert.equal(s.b.content, 'keep');
        const fresh = Object.values(s).filter((f) => f.id !== 'a' && f.id !== 'b');
        for (const f of fresh) assert.equal(f.content, '');
        // Nothing is left to fire later into another note.
        await page.clock.runFor(1000);
        const later = await stored(app);
        assert.equal(later.b.content, 'keep');
      } finally {
        await app.close();
      }
    });
  }
});

test('an edit made just before the window closes survives the restart', async () => {
  const app = await withNotes([note('a', 'A')]);
  try {
    await openRow(app, 'A');
    await app.page.locator('#contentEditor').click();
    await app.page.keyboard.type('last words');
    await app.restart();
    await app.settle();
    const s = Object.fromEntries(app.host.json(DATA_FILE).map((f) => [f.id, f]));
    assert.equal(s.a.content, 'last words');
  } finally {
    await app.close();
  }
});

test('create and delete keep the open note consistent', async () => {
  const app = await withNotes([note('a', 'A'), note('b', 'B'), note('c', 'C')], { html: hooksHtml() });
  try {
    const { page } = app;
    await page.click('#newFileBtn');
    await page.waitForFunction(() => document.activeElement?.id === 'contentEditor');
    let s = await stored(app);
    const ids = app.host.json(DATA_FILE).map((f) => f.id);
    assert.equal(ids.length, 4);
    const created = s[ids[0]];
    assert.deepEqual(
      { name: created.name, title: created.title, content: created.content, category: created.category, trashed: created.trashed },
      { name: '新记事', title: '', content: '', category: '', trashed: false }
    );
    assert.deepEqual(await app.listNames(), ['新记事', 'A', 'B', 'C']);
    assert.equal(await page.locator('#fileList .file-item.active').count(), 1);
    assert.equal(await page.locator('#fileList .file-item').first().getAttribute('class'), 'file-item active');

    // Deleting others leaves the open note open; deleting it closes the editor.
    await page.evaluate(() => window.__pellimo.operations.doDelete(['a', 'b']));
    assert.equal(await page.evaluate(() => window.__pellimo.editing.currentFileId), ids[0]);
    assert.deepEqual(await app.listNames(), ['新记事', 'C']);
    await page.evaluate((id) => window.__pellimo.operations.doDelete([id, 'nope']), ids[0]);
    assert.equal(await page.evaluate(() => window.__pellimo.editing.currentFileId), null);
    assert.equal(await page.isVisible('#emptyState'), true);
    assert.equal(await page.locator('#wordCount').textContent(), '共 0 字');
    s = await stored(app);
    assert.deepEqual(Object.keys(s), ['c']);
  } finally {
    await app.close();
  }
});
