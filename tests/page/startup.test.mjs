// Start-up loading: which copy of the stores wins, what is written back, expiry of the trash,
// and that input arriving before the Documents files are read cannot overwrite them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { note } from './helpers/fixtures.mjs';

const V4 = 'pellimo_files_v4';
const V3 = 'pellimo_files_v3';
const CATS = 'pellimo_categories_v1';
const DAY = 24 * 60 * 60 * 1000;
const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Records as older versions wrote them: no category, no trash flag. */
const OLDER = { category: undefined, trashed: undefined };
const json = (v) => JSON.stringify(v);
const ids = (list) => list.map((f) => f.id);

// Each case seeds the two stores and states what the run starts with and what ends up stored.
// `docs`/`local` in `want`: expected parsed content (undefined = not written / absent).
const cases = [
  {
    name: 'nothing stored: one first-run note, both Documents files created, local untouched',
    seed: {},
    want: {
      list: ['新记事'],
      docsIds: 1,
      cats: [],
      localNotes: undefined,
    },
    check: (data) => {
      assert.equal(data.length, 1);
      assert.deepEqual(
        { name: data[0].name, title: data[0].title, content: data[0].content },
        { name: '新记事', title: '', content: '' }
      );
      assert.match(data[0].id, /^f_\d+_[0-9a-z]{1,5}$/);
      assert.equal('category' in data[0], false);
    },
  },
  {
    name: 'local storage cleared: notes and categories come back from Documents and are copied locally',
    seed: {
      docs: {
        [DATA_FILE]: json([
          note('a', { ...OLDER, title: 'A', content: '<p>A</p>' }),
          note('b', { ...OLDER, title: 'B', content: '<p>B</p>' }),
        ]),
        [CAT_FILE]: json(['工作']),
      },
    },
    want: {
      list: ['A', 'B'],
      docsIds: ['a', 'b'],
      cats: ['工作'],
      localNotes: ['a', 'b'],
      localCats: ['工作'],
    },
  },
  {
    name: 'Documents copy wins over a different local copy, whole',
    seed: {
      docs: {
        [DATA_FILE]: json([note('d', { ...OLDER, title: 'Doc', content: '<p>Doc</p>' })]),
        [CAT_FILE]: json(['x']),
      },
      local: {
        [V4]: json([
          note('l1', { ...OLDER, title: 'Local1', content: '<p>Local1</p>' }),
          note('l2', { ...OLDER, title: 'Local2', content: '<p>Local2</p>' }),
        ]),
        [CATS]: json(['y']),
      },
    },
    want: { list: ['Doc'], docsIds: ['d'], cats: ['x'], localNotes: ['d'], localCats: ['x'] },
  },
  {
    name: 'Documents notes taken, category file not an array: the local category list stays',
    seed: {
      docs: {
        [DATA_FILE]: json([note('d', { ...OLDER, title: 'Doc', content: '<p>Doc</p>' })]),
        [CAT_FILE]: '{"a":1}',
      },
      local: { [CATS]: json(['keep']) },
    },
    want: {
      list: ['Doc'],
      docsIds: ['d'],
      cats: '{"a":1}',
      localNotes: ['d'],
      localCats: ['keep'],
    },
  },
  {
    name: 'Documents category array with non-strings: stored locally as given, only names kept in use',
    seed: {
      docs: {
        [DATA_FILE]: json([note('d', { ...OLDER, title: 'Doc', content: '<p>Doc</p>' })]),
        [CAT_FILE]: json(['a', '', 3, 'b']),
      },
    },
    want: {
      list: ['Doc'],
      docsIds: ['d'],
      cats: ['a', '', 3, 'b'],
      localNotes: ['d'],
      localCats: ['a', '', 3, 'b'],
    },
  },
  {
    name: 'Documents notes file holds an empty array: local notes stay and are written out over it',
    seed: {
      docs: { [DATA_FILE]: '[]', [CAT_FILE]: '[]' },
      local: {
        [V4]: json([note('l', { ...OLDER, title: 'Local', content: '<p>Local</p>' })]),
        [CATS]: json(['c']),
      },
    },
    want: { list: ['Local'], docsIds: ['l'], cats: ['c'], localNotes: ['l'] },
  },
  {
    name: 'Documents notes file unparsable: local copy kept and written out',
    seed: {
      docs: { [DATA_FILE]: '[{"id":' },
      local: { [V4]: json([note('l', { ...OLDER, title: 'Local', content: '<p>Local</p>' })]) },
    },
    want: { list: ['Local'], docsIds: ['l'], cats: [], localNotes: ['l'] },
  },
  {
    name: 'only the legacy key: its notes load and go to Documents; the current key waits for a save',
    seed: {
      local: { [V3]: json([note('old', { ...OLDER, title: 'Old', content: '<p>Old</p>' })]) },
    },
    want: { list: ['Old'], docsIds: ['old'], cats: [], localNotes: undefined },
  },
  {
    name: 'current key empty: the legacy key is read',
    seed: {
      local: {
        [V4]: '',
        [V3]: json([note('old', { ...OLDER, title: 'Old', content: '<p>Old</p>' })]),
      },
    },
    want: { list: ['Old'], docsIds: ['old'], cats: [] },
  },
  {
    name: 'current key unparsable: no notes (legacy not tried), first-run note',
    seed: {
      local: {
        [V4]: 'nope',
        [V3]: json([note('old', { ...OLDER, title: 'Old', content: '<p>Old</p>' })]),
      },
    },
    want: { list: ['新记事'], docsIds: 1, cats: [] },
  },
  {
    // The file is kept aside (store-safety.test.mjs) and does not replace the local notes.
    name: 'Documents notes without ids: the local notes stay in force and are written out',
    seed: {
      docs: { [DATA_FILE]: json([{ name: 'x' }, 5, null]) },
      local: { [V4]: json([note('l', { ...OLDER, title: 'Local', content: '<p>Local</p>' })]) },
    },
    want: { list: ['Local'], docsIds: ['l'], localNotes: ['l'] },
  },
  {
    name: 'records are filtered and normalised; unknown fields survive',
    seed: {
      docs: {
        [DATA_FILE]: json([
          { id: 'k', name: 'K', title: '', content: '', updated: 1, trashed: 1, extra: { z: 1 } },
          'str',
          { id: '' },
        ]),
      },
    },
    // trashed notes are not listed in the all-notes view
    want: { list: [], docsIds: undefined, localNotes: ['k'] },
    checkLocal: (local) => {
      assert.deepEqual(JSON.parse(local[V4]), [
        {
          id: 'k',
          name: 'K',
          title: '',
          content: '',
          updated: 1,
          trashed: true,
          extra: { z: 1 },
          category: '',
        },
      ]);
    },
  },
];

test('start-up precedence: seeded stores and what the run starts with', async (t) => {
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, c.seed);
      try {
        await app.settle();
        assert.deepEqual(app.errors, []);
        assert.deepEqual(await app.listNames(), c.want.list);
        // No note is open after start-up.
        assert.equal(
          await app.page.evaluate(() =>
            document.getElementById('app').classList.contains('no-note')
          ),
          true
        );
        assert.equal(await app.page.isVisible('#emptyState'), true);
        const data = app.host.json(DATA_FILE);
        if (typeof c.want.docsIds === 'number') assert.equal(data.length, c.want.docsIds);
        else if (c.want.docsIds) assert.deepEqual(ids(data), c.want.docsIds);
        if (c.check) c.check(data);
        if ('cats' in c.want) {
          if (typeof c.want.cats === 'string')
            assert.equal(app.host.files.get(CAT_FILE), c.want.cats);
          else assert.deepEqual(app.host.json(CAT_FILE), c.want.cats);
        }
        const local = await app.local();
        if ('localNotes' in c.want) {
          if (c.want.localNotes === undefined) assert.equal(local[V4], c.seed.local?.[V4]);
          else assert.deepEqual(ids(JSON.parse(local[V4])), c.want.localNotes);
        }
        if (c.want.localCats) assert.deepEqual(JSON.parse(local[CATS]), c.want.localCats);
        if (c.checkLocal) c.checkLocal(local);
      } finally {
        await app.close();
      }
    });
  }
});

test('first run: local storage receives the first-run note with the next save', async () => {
  const app = await openApp(browser, {
    local: { [V3]: json([note('old', { ...OLDER, title: 'Old', content: '<p>Old</p>' })]) },
  });
  try {
    // Opening a note stores nothing; an edit is the next save.
    await app.page.click('#fileList .file-item');
    await app.page.locator('#titleInput').press('End');
    await app.page.locator('#titleInput').press('x');
    // A title key's save waits for a pause in the typing.
    await app.page.waitForFunction((key) => localStorage.getItem(key) !== null, V4);
    assert.deepEqual(ids(JSON.parse((await app.local())[V4])), ['old']);
    // The legacy key is never deleted.
    assert.ok((await app.local())[V3]);
  } finally {
    await app.close();
  }
});

test('trash expiry at start-up: exactly ten days stays, a millisecond more is purged and saved', async (t) => {
  const notes = [
    note('fresh', { ...OLDER, title: 'Fresh', content: '<p>Fresh</p>' }),
    note('ten', {
      ...OLDER,
      title: 'Ten',
      content: '<p>Ten</p>',
      trashed: true,
      trashedAt: NOW - 10 * DAY,
    }),
    note('over', {
      ...OLDER,
      title: 'Over',
      content: '<p>Over</p>',
      trashed: true,
      trashedAt: NOW - 10 * DAY - 1,
    }),
    note('undated', { ...OLDER, title: 'Undated', content: '<p>Undated</p>', trashed: true }),
  ];
  const kept = ['fresh', 'ten', 'undated'];
  for (const where of ['docs', 'local']) {
    await t.test(`copy taken from ${where}`, async () => {
      const seed =
        where === 'docs'
          ? { docs: { [DATA_FILE]: json(notes), [CAT_FILE]: json(['c1', 'c2']) } }
          : { local: { [V4]: json(notes), [CATS]: json(['c1', 'c2']) } };
      const app = await openApp(browser, { ...seed, now: NOW });
      try {
        await app.settle();
        assert.deepEqual(ids(app.host.json(DATA_FILE)), kept);
        assert.deepEqual(app.host.json(CAT_FILE), ['c1', 'c2']);
        const local = await app.local();
        assert.deepEqual(ids(JSON.parse(local[V4])), kept);
        assert.deepEqual(JSON.parse(local[CATS]), ['c1', 'c2']);
      } finally {
        await app.close();
      }
    });
  }
});

test('nothing expired: a local-copy start-up writes only the Documents files', async () => {
  const notes = [
    note('a', { ...OLDER, title: 'A', content: '<p>A</p>' }),
    note('t', { ...OLDER, title: 'T', content: '<p>T</p>', trashed: true, trashedAt: NOW - DAY }),
  ];
  const app = await openApp(browser, { local: { [V4]: json(notes) }, now: NOW });
  try {
    await app.settle();
    // The local entry is exactly what was seeded: no normalising write.
    assert.equal((await app.local())[V4], json(notes));
    assert.deepEqual(
      app.host.writes.map((w) => w.name),
      [DATA_FILE, CAT_FILE]
    );
  } finally {
    await app.close();
  }
});

test('input before the Documents files are read is ignored and writes nothing', async () => {
  const docs = {
    [DATA_FILE]: json([
      note('d1', { ...OLDER, title: 'Stored1', content: '<p>Stored1</p>' }),
      note('d2', { ...OLDER, title: 'Stored2', content: '<p>Stored2</p>' }),
    ]),
    [CAT_FILE]: json(['k']),
  };
  const local = {
    [V4]: json([
      note('d1', { ...OLDER, title: 'Stored1', content: '<p>Stored1</p>' }),
      note('d2', { ...OLDER, title: 'Stored2', content: '<p>Stored2</p>' }),
    ]),
  };
  const app = await openApp(browser, { docs, local, wait: false, holdReads: true });
  try {
    const page = app.page;
    await page.waitForSelector('#newFileBtn');
    // The stores are not loaded yet: the controls are there, but nothing they do may write.
    assert.notEqual(
      await page.evaluate(() => document.getElementById('app').dataset.ready),
      'true'
    );
    await page.click('#newFileBtn');
    await page.click('#newFileBtn');
    await page.locator('#contentEditor').evaluate((el) => {
      el.textContent = 'early';
      el.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await page.locator('#titleInput').evaluate((el) => {
      /** @type {HTMLInputElement} */ (el).value = 'early title';
      el.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.deepEqual(app.host.writes, []);
    assert.equal((await app.local())[V4], local[V4]);
    app.host.releaseReads();
    await app.ready();
    await app.settle();
    assert.deepEqual(await app.listNames(), ['Stored1', 'Stored2']);
    assert.deepEqual(ids(app.host.json(DATA_FILE)), ['d1', 'd2']);
    assert.deepEqual(app.host.json(CAT_FILE), ['k']);
    assert.deepEqual(ids(JSON.parse((await app.local())[V4])), ['d1', 'd2']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a large store: the list says it is loading until the notes are drawn', async () => {
  const many = Array.from({ length: 3000 }, (_, i) =>
    note('n' + i, { title: '记事 ' + i, content: `<p>${'正文'.repeat(40)}</p>` })
  );
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: json(many) },
    wait: false,
    holdReads: true,
  });
  try {
    const page = app.page;
    await page.waitForSelector('#newFileBtn');
    // Typing a search before the notes are there does not empty the list either.
    await page.fill('#searchInput', '记事');
    await page.evaluate(() => {
      const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
      const w = /** @type {any} */ (window);
      new MutationObserver(() => {
        if (w.__rowsWhenLoaded === undefined && !list.querySelector('.file-loading'))
          w.__rowsWhenLoaded = list.querySelectorAll('.file-item').length;
      }).observe(list, { childList: true });
    });
    const shown = () =>
      page.evaluate(() => {
        const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
        return {
          text: list.textContent?.trim(),
          rows: list.querySelectorAll('.file-item').length,
          busy: list.getAttribute('aria-busy'),
          role: list.querySelector('.file-loading')?.getAttribute('role') ?? null,
        };
      });
    assert.deepEqual(await shown(), {
      text: '正在加载记事…',
      rows: 0,
      busy: 'true',
      role: 'status',
    });
    app.host.releaseReads();
    await app.ready();
    const after = await shown();
    assert.equal(after.busy, null);
    assert.equal(after.role, null);
    assert.ok(after.rows > 0);
    assert.ok(
      (await page.evaluate(() => /** @type {any} */ (window).__rowsWhenLoaded)) > 0,
      'the message went with the first rows, never leaving an empty list'
    );
    // Every note is reachable: the end of the list shows the last one.
    await page.$eval('#fileList', (l) => {
      l.scrollTop = l.scrollHeight;
    });
    await page.waitForSelector('#fileList .file-item[data-id="n2999"]');
  } finally {
    await app.close();
  }
});
