// Start-up with store files that cannot be used as they are: whatever was there is kept aside
// under a new name before anything is written, the user is told once, and the app stays usable.
// Also: a host that cannot keep a file aside never has it overwritten, and the page tells the
// host when the save it makes on being hidden has been sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { shownToastText } from './helpers/editor.mjs';
import { titled } from './helpers/fixtures.mjs';

const V4 = 'pellimo_files_v4';
const CATS = 'pellimo_categories_v1';
const DOCS_FAILED = '保存到文档文件夹失败，请检查磁盘空间和权限';
const KEPT_DATA = 'pellimo_data.unreadable-20260115-120000.json';
const KEPT_CATS = 'pellimo_categories.unreadable-20260115-120000.json';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const json = (v) => JSON.stringify(v);
const ids = (list) => list.map((f) => f.id);
const LOCAL = { [V4]: json([titled('l1', 'Local1')]), [CATS]: json(['local']) };

/** Creates a note with the new-note button and waits until its writes have reached the host. */
async function createNote(app) {
  const before = (await app.listNames()).length;
  await app.page.click('#newFileBtn');
  await app.page.waitForFunction(
    (n) => document.querySelectorAll('#fileList .file-item').length > n,
    before
  );
  await app.settle();
}

// What the Documents notes file holds at start-up, and what the run must make of it. Unless said
// otherwise the file is unusable: it is kept aside whole, the local copy stays in force and is
// written out, and the user is told the kept name.
const big = Array.from({ length: 40 }, (_, i) =>
  titled(`b${i}`, `Big${i}`, { content: `<p>${'字'.repeat(200000)}</p>` })
);
const corpus = [
  { what: 'truncated', text: json([titled('d', 'Doc')]).slice(0, -7) },
  { what: 'an object instead of a list', text: json(titled('d', 'Doc')) },
  { what: 'a number', text: '42' },
  { what: 'null', text: 'null' },
  { what: 'a string', text: '"[]"' },
  // FF FE and UTF-16 code units, as the host decodes the bytes: U+FFFD for each bad byte.
  {
    what: 'UTF-16 text',
    text: '\uFFFD\uFFFD' + '[{"id":"d"}]'.split('').join('\u0000') + '\u0000',
    lossy: true,
  },
  { what: 'garbage bytes', text: 'PK\u0003\u0004\u0014\u0000\uFFFD\uFFFD', lossy: true },
  {
    what: 'a list whose elements all lack an id',
    text: json([{ name: 'x', title: 'x' }, 5, null, { id: '' }]),
  },
  {
    what: 'a list with a few unusable elements',
    text: json([titled('d', 'Doc'), 'str', { name: 'no id' }]),
    list: ['Doc'],
    written: ['d'],
  },
  { what: 'very deep nesting', text: '['.repeat(100000) + ']'.repeat(100000) },
  {
    what: 'a note holding a value too deep to be written back',
    text:
      json([titled('d', 'Doc'), titled('e', 'Deep')]).slice(0, -2) +
      ',"deep":' +
      '['.repeat(100000) +
      ']'.repeat(100000) +
      '}]',
    list: ['Doc', 'Deep'],
    written: ['d', 'e'],
  },
  { what: 'a very large truncated store', text: json(big).slice(0, -1) },
  // Usable files: nothing is kept aside.
  {
    what: 'a byte-order mark before the list',
    text: '\uFEFF' + json([titled('d', 'Doc')]),
    kept: false,
    list: ['Doc'],
    written: ['d'],
  },
  // Bytes that are not UTF-8 are lost from the text read (the host says so), however well it
  // loads: kept aside, and loaded as read.
  {
    what: 'invalid UTF-8 inside a title',
    text: json([titled('d', 'Do\uFFFDc')]),
    lossy: true,
    list: ['Do\uFFFDc'],
    written: ['d'],
  },
  // A replacement character that is in the file (written for a lone surrogate) is text.
  {
    what: 'a replacement character in a title',
    text: json([titled('d', 'Do\uFFFDc')]),
    kept: false,
    list: ['Do\uFFFDc'],
    written: ['d'],
  },
  { what: 'empty', text: '', kept: false },
  { what: 'white space only', text: ' \n\t', kept: false },
  { what: 'an empty list', text: '[]', kept: false },
  {
    what: 'a very large store',
    text: json(big),
    kept: false,
    list: big.map((f) => f.title),
    written: ids(big),
    beyondLocalQuota: true,
  },
];

test('malformed Documents notes file at start-up: kept aside, user told, nothing lost', async (t) => {
  for (const c of corpus) {
    await t.test(c.what, async () => {
      const kept = c.kept ?? true;
      const app = await openApp(browser, {
        docs: { [DATA_FILE]: c.text, [CAT_FILE]: json(['docs']) },
        local: LOCAL,
        lossy: c.lossy ? [DATA_FILE] : [],
      });
      try {
        await app.settle();
        assert.deepEqual(app.errors, []);
        assert.deepEqual(await app.listNames(), c.list ?? ['Local1']);
        if (kept) {
          assert.equal(app.host.files.get(KEPT_DATA), c.text, 'the file as it was is kept aside');
          const events = app.host.events.filter((e) => e.endsWith(DATA_FILE));
          assert.equal(events[0], `keepAside ${DATA_FILE}`, 'kept aside before anything writes');
          assert.match(await shownToastText(app), new RegExp(KEPT_DATA.replace(/\./g, '\\.')));
        } else {
          assert.equal(app.host.keptAside.size, 0);
          assert.ok(!app.host.events.some((e) => e.startsWith('keepAside')));
        }
        // The notes in force are on disk and in local storage; the run goes on saving.
        await createNote(app);
        const written = ids(app.host.json(DATA_FILE));
        assert.deepEqual(written.slice(1), c.written ?? ['l1']);
        // A store beyond the local quota stays only in the Documents folder.
        if (!c.beyondLocalQuota)
          assert.deepEqual(ids(JSON.parse((await app.local())[V4])), written);
        if (kept)
          assert.equal(app.host.files.get(KEPT_DATA), c.text, 'the kept copy is never overwritten');

        // The next run finds usable files and keeps nothing more aside.
        const events = app.host.events.length;
        await app.restart();
        await app.settle();
        assert.ok(!app.host.events.slice(events).some((e) => e.startsWith('keepAside')));
        assert.deepEqual(ids(app.host.json(DATA_FILE)), written);
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    });
  }
});

test('a note with fields of the wrong types loads and can be opened', async () => {
  const odd = {
    id: 'd',
    name: ['x'],
    title: 5,
    content: { p: 1 },
    updated: 'yesterday',
    category: 7,
    trashed: null,
  };
  const app = await openApp(browser, { docs: { [DATA_FILE]: json([odd, titled('e', 'E')]) } });
  try {
    await app.settle();
    assert.deepEqual(app.errors, []);
    assert.equal((await app.listNames()).length, 2);
    await app.page.click('#fileList .file-item');
    await createNote(app);
    assert.deepEqual(app.errors, []);
    assert.deepEqual(ids(app.host.json(DATA_FILE)).slice(1), ['d', 'e']);
  } finally {
    await app.close();
  }
});

test('unusable category file: kept aside, the local list stays; both files named in one message', async (t) => {
  const cases = [
    {
      what: 'category file alone',
      docs: { [DATA_FILE]: json([titled('d', 'Doc')]), [CAT_FILE]: '["a", "b"' },
      kept: [KEPT_CATS],
      cats: ['local'],
    },
    {
      what: 'category list with something that is not a name',
      docs: { [DATA_FILE]: json([titled('d', 'Doc')]), [CAT_FILE]: json(['a', { name: 'b' }]) },
      kept: [KEPT_CATS],
      cats: ['a'],
    },
    {
      what: 'both files',
      docs: { [DATA_FILE]: '{', [CAT_FILE]: '{' },
      kept: [KEPT_DATA, KEPT_CATS],
      cats: ['local'],
    },
    {
      what: 'a category name with bytes that are not UTF-8',
      docs: { [DATA_FILE]: json([titled('d', 'Doc')]), [CAT_FILE]: json(['a', 'b\uFFFD']) },
      lossy: [CAT_FILE],
      kept: [KEPT_CATS],
      cats: ['a', 'b\uFFFD'],
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const app = await openApp(browser, { docs: c.docs, local: LOCAL, lossy: c.lossy });
      try {
        await app.settle();
        assert.deepEqual(app.errors, []);
        const message = await shownToastText(app);
        for (const name of c.kept) {
          const original = name === KEPT_DATA ? c.docs[DATA_FILE] : c.docs[CAT_FILE];
          assert.equal(app.host.files.get(name), original);
          assert.ok(message.includes(name), `${message} names ${name}`);
        }
        await createNote(app);
        assert.deepEqual(app.host.json(CAT_FILE), c.cats);
        for (const name of c.kept) {
          const original = name === KEPT_DATA ? c.docs[DATA_FILE] : c.docs[CAT_FILE];
          assert.equal(app.host.files.get(name), original);
        }
      } finally {
        await app.close();
      }
    });
  }
});

test('a store file that cannot be kept aside is never written in that run', async (t) => {
  const cases = [
    { what: 'a host without keepAside', opts: { bareHost: true } },
    { what: 'keeping aside fails', arrange: (app) => (app.host.failKeepAside = true) },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const unusable = json([{ name: 'a note without id' }]);
      const app = await openApp(browser, {
        docs: { [DATA_FILE]: unusable, [CAT_FILE]: '[]' },
        local: LOCAL,
        wait: false,
        holdReads: true,
        ...c.opts,
      });
      try {
        c.arrange?.(app);
        app.host.releaseReads();
        await app.ready();
        await app.settle();
        assert.deepEqual(app.errors, []);
        assert.deepEqual(await app.listNames(), ['Local1']);
        assert.match(await shownToastText(app), new RegExp(DATA_FILE.replace(/\./g, '\\.')));
        await createNote(app);
        assert.equal(app.host.files.get(DATA_FILE), unusable);
        assert.ok(!app.host.writes.some((w) => w.name === DATA_FILE && w.ok));
        // Local storage still takes every change.
        assert.equal(JSON.parse((await app.local())[V4]).length, 2);
      } finally {
        await app.close();
      }
    });
  }
});

test('store files that exist but cannot be read: local copy in force, nothing replaced', async () => {
  const app = await openApp(browser, {
    docs: { [CAT_FILE]: '[]' },
    local: LOCAL,
    unreadable: [DATA_FILE],
  });
  try {
    await app.settle();
    assert.deepEqual(app.errors, []);
    assert.deepEqual(await app.listNames(), ['Local1']);
    await createNote(app);
    assert.equal(app.host.files.has(DATA_FILE), false);
    assert.equal(await shownToastText(app), DOCS_FAILED);
    assert.equal(JSON.parse((await app.local())[V4]).length, 2);
  } finally {
    await app.close();
  }
});

test('problems add up: a failed write right after a file was kept aside leaves the kept name shown', async () => {
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: '[{"id":"d","title":"cut off', [CAT_FILE]: json(['docs']) },
    local: LOCAL,
  });
  try {
    await app.settle();
    // The categories file refuses writes from here on; the next save reports it.
    app.host.failWrites = (name) => name === CAT_FILE;
    await createNote(app);
    const lines = (await shownToastText(app))?.split('\n') ?? [];
    assert.ok(
      lines.some((l) => l.includes(KEPT_DATA)),
      `the kept name is still shown: ${lines}`
    );
    assert.equal(lines.at(-1), DOCS_FAILED);
  } finally {
    await app.close();
  }
});

test('an unreadable local copy is kept under its own key before it is replaced', async () => {
  const app = await openApp(browser, { local: { [V4]: '[{"id":"l1","title":"cut off' } });
  try {
    await app.settle();
    await createNote(app);
    const local = await app.local();
    const keptKeys = Object.keys(local).filter((k) => k.startsWith(`${V4}.unreadable-`));
    assert.equal(keptKeys.length, 1);
    assert.equal(local[keptKeys[0]], '[{"id":"l1","title":"cut off');
    assert.equal(JSON.parse(local[V4]).length, 2);
  } finally {
    await app.close();
  }
});

test('a Documents copy in force: the local copy is kept aside first when it is unusable', async (t) => {
  const docs = json([titled('d', 'Doc')]);
  const lossy = json([titled('d', 'Doc'), { name: 'no id' }]);
  const cases = [
    { what: 'unreadable local copy', docs, local: '[{"id":"l1","title":"cut off', kept: true },
    { what: 'the same lossy text in both', docs: lossy, local: lossy, kept: true },
    { what: 'a usable older local copy', docs, local: json([titled('l1', 'Local1')]), kept: false },
    { what: 'the same usable text in both', docs, local: docs, kept: false },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const app = await openApp(browser, {
        docs: { [DATA_FILE]: c.docs },
        local: { [V4]: c.local },
      });
      try {
        await app.settle();
        assert.deepEqual(await app.listNames(), ['Doc']);
        const local = await app.local();
        const keptKeys = Object.keys(local).filter((k) => k.startsWith(`${V4}.unreadable-`));
        assert.deepEqual(
          keptKeys.map((k) => local[k]),
          c.kept ? [c.local] : []
        );
        assert.deepEqual(
          ids(JSON.parse(local[V4])),
          ['d'],
          'local storage holds the notes in force'
        );
      } finally {
        await app.close();
      }
    });
  }
});

test('hidden page: the host is told when the save it makes is sent', async () => {
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: json([titled('a', 'A')]), [CAT_FILE]: '[]' },
  });
  try {
    await app.page.click('#fileList .file-item');
    await app.page.locator('#contentEditor').evaluate((el) => {
      el.append(' edited');
      el.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    const from = app.host.events.length;
    await app.page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
    });
    await app.settle();
    const events = app.host.events.slice(from);
    assert.equal(events[0], 'saving');
    assert.equal(events.at(-1), 'saved');
    assert.ok(events.includes(`write ${DATA_FILE}`));
    assert.ok(
      events.slice(1, -1).every((e) => e.startsWith('write ')),
      events.join()
    );
    assert.match(app.host.json(DATA_FILE)[0].content, /edited/);
  } finally {
    await app.close();
  }
});

test('a Documents save that failed is shown again when the window comes back', async () => {
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: json([titled('a', 'A')]), [CAT_FILE]: '[]' },
  });
  try {
    const { page } = app;
    app.host.failWrites = true;
    await page.click('#fileList .file-item');
    await page.locator('#titleInput').pressSequentially('x');
    // A title key's Documents write is held back briefly while typing goes on.
    await page.waitForFunction(() => document.getElementById('toast')?.classList.contains('show'));
    await app.settle();
    assert.equal(await shownToastText(app), DOCS_FAILED);
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    const setVisibility = (state) =>
      page.evaluate((state) => {
        Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
        document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
      }, state);
    await setVisibility('hidden');
    await app.settle();
    await setVisibility('visible');
    assert.equal(await shownToastText(app), DOCS_FAILED);

    // Once writes succeed again, coming back says nothing.
    app.host.failWrites = false;
    await page.locator('#titleInput').pressSequentially('y');
    await app.settle();
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    await setVisibility('hidden');
    await app.settle();
    await setVisibility('visible');
    assert.equal(await shownToastText(app), null);
  } finally {
    await app.close();
  }
});

test('a Documents save that failed is made again when the page is next hidden', async () => {
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: json([titled('a', 'A')]), [CAT_FILE]: '[]' },
  });
  try {
    const { page } = app;
    const hide = () =>
      page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
      });
    app.host.failWrites = true;
    await page.click('#fileList .file-item');
    await page.fill('#titleInput', 'B');
    await hide();
    await app.settle();
    assert.equal(app.host.json(DATA_FILE)[0].title, 'A');

    // Room again, and no further edit: hiding the page (as closing does) writes the notes out.
    app.host.failWrites = false;
    await hide();
    await app.settle();
    assert.equal(app.host.json(DATA_FILE)[0].title, 'B');
  } finally {
    await app.close();
  }
});
