// The notes file written as pieces: each save hands the host only what changed, the file the
// host makes stays byte for byte the list's JSON text, a host that lost step is caught up, a host
// without pieces gets whole texts, and the host's own messages reach the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';
import { openNote } from './helpers/editor.mjs';
import { OUT_OF_STEP } from './helpers/pieces.mjs';
import { LOCAL_MOST_CHARS } from '../../app/store/persistence.js';

const LOCAL_NOTES = 'pellimo_files_v4';
const PICTURE = 'data:image/png;base64,' + 'A'.repeat(40000);

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Opens the app over three stored notes, one of them large. @param {object} [opts] */
function openThree(opts = {}) {
  const notes = [
    note('a', { title: '甲', content: `<p><img src="${PICTURE}"></p>` }),
    note('b', { title: '乙', content: '<p>二</p>' }),
    note('c', { title: '丙' }),
  ];
  return openApp(browser, { docs: docsOf(notes, []), html: hooksHtml(), ...opts });
}

/** Waits until the Documents file is the page's list text (the local copy holds that text). */
async function fileIsTheList(app) {
  await app.page.waitForFunction(() => window.__pellimoHostPending === 0);
  const local = (await app.local())[LOCAL_NOTES];
  assert.equal(app.host.files.get(DATA_FILE), local);
  return JSON.parse(local);
}

/** The steps of a session; after each, the file must be the list. */
const STEPS = [
  {
    what: 'a title key',
    run: async (app) => {
      await openNote(app, 'b');
      await app.page.click('#titleInput');
      await app.page.keyboard.type('X');
    },
    check: (list) => assert.equal(list[1].title, '乙X'),
  },
  {
    what: 'body typing',
    run: async (app) => {
      await app.page.click('#contentEditor');
      await app.page.keyboard.type('文字');
      await app.page.evaluate(() => window.__pellimo.editing.saveCurrentIfEditing());
    },
    check: (list) => assert.match(list[1].content, /文字/),
  },
  {
    what: 'a new note at the front',
    run: (app) => app.page.evaluate(() => window.__pellimo.operations.createFile('新')),
    check: (list) =>
      assert.deepEqual(
        list.slice(1).map((n) => n.id),
        ['a', 'b', 'c']
      ),
  },
  {
    what: 'a note deleted for good',
    run: (app) => app.page.evaluate(() => window.__pellimo.operations.doDelete(['c'])),
    check: (list) =>
      assert.deepEqual(
        list.slice(1).map((n) => n.id),
        ['a', 'b']
      ),
  },
];

test('every save keeps the file the list text, whichever way the host takes it', async (t) => {
  const hosts = [
    { what: 'a host that keeps pieces', opts: {}, pieces: true },
    { what: 'a host of the first contract (whole texts)', opts: { bareHost: true }, pieces: false },
  ];
  for (const h of hosts) {
    await t.test(h.what, async () => {
      const app = await openThree(h.opts);
      try {
        for (const step of STEPS) {
          const before = app.host.patches.length;
          await step.run(app);
          // A title key's save is held for a moment: the file catches up with it.
          await eventuallyTheList(app, step.check);
          const sent = app.host.patches.slice(before);
          if (!h.pieces) {
            assert.equal(sent.length, 0, step.what);
            continue;
          }
          assert.ok(sent.length > 0, `${step.what}: handed over as pieces`);
          // The first save of the run starts the pieces (it carries every note); after it, the
          // large note never travels again.
          for (const p of sent.filter((p) => p !== app.host.patches[0])) {
            assert.notEqual(p.base, '', `${step.what}: a fresh start`);
            assert.ok(p.text.length < 20000, `${step.what}: ${p.text.length} characters sent`);
          }
        }
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    });
  }
});

/**
 * The file as the list once every write has landed and `check` holds of it; a held title save
 * lands a moment after the key.
 * @param {any} app @param {(list: any[]) => void} [check]
 */
async function eventuallyTheList(app, check = () => {}) {
  const deadline = Date.now() + 5000;
  for (;;) {
    try {
      const list = await fileIsTheList(app);
      check(list);
      return list;
    } catch (e) {
      if (Date.now() > deadline) throw e;
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

test('a patch the host cannot place starts the pieces over, without a word to the user', async (t) => {
  const cases = [
    {
      what: 'the host lost its pieces (a new host process)',
      spoil: (host) => host.pieces.clear(),
      whole: false,
    },
    {
      what: 'the host refuses even a fresh start: whole texts from then on',
      spoil: (host) => (host.refusePieces = true),
      whole: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const app = await openThree();
      try {
        await app.page.evaluate(() => window.__pellimo.operations.createFile('一'));
        await eventuallyTheList(app);
        c.spoil(app.host);
        const writes = app.host.writes.length;
        await app.page.evaluate(() => window.__pellimo.operations.createFile('二'));
        const list = await eventuallyTheList(app);
        assert.deepEqual(
          list.map((n) => n.title || n.name),
          ['二', '一', '甲', '乙', '丙']
        );
        assert.ok(app.host.writes.slice(writes).every((w) => w.ok));
        const refused = app.host.refusedPatches;
        assert.ok(refused >= 1, 'the spoiled patch was refused');
        // The next save goes the way the host now takes.
        const patches = app.host.patches.length;
        await app.page.evaluate(() =>
          window.__pellimo.operations.doDelete([window.__pellimo.editing.currentFileId])
        );
        await eventuallyTheList(app);
        assert.equal(app.host.patches.length > patches, !c.whole);
        assert.equal(await app.page.$eval('#toast', (el) => el.textContent), '');
      } finally {
        await app.close();
      }
    });
  }
});

test('the merge base follows every save of pieces: a note saved here and changed outside is taken', async (t) => {
  // With a base that missed a save, the note would count as changed on both sides, and the
  // other computer's version would come in as a conflict copy beside this one.
  /** @param {any} app @param {string} id @param {string} title */
  const rename = (app, id, title) =>
    app.page.evaluate(
      ([i, t]) => window.__pellimo.operations.updateFile(i, { title: t, name: t }),
      [id, title]
    );
  const cases = [
    {
      what: 'an edit saved in place, after the save that started the pieces',
      run: async (app) => {
        await rename(app, 'c', '丙二');
        await eventuallyTheList(app);
        await rename(app, 'b', '乙二');
      },
    },
    {
      what: 'an edit saved after a note was added and another removed',
      run: async (app) => {
        const id = await app.page.evaluate(() => window.__pellimo.operations.createFile('新'));
        await eventuallyTheList(app);
        await app.page.evaluate((i) => window.__pellimo.operations.doDelete([i]), id);
        await eventuallyTheList(app);
        await rename(app, 'b', '乙二');
      },
    },
    {
      what: 'an edit whose write failed, carried to the disk by the next save',
      run: async (app) => {
        app.host.failWrites = (name) => name === DATA_FILE;
        const failed = app.host.writes.length;
        await rename(app, 'b', '乙二');
        await app.page.waitForFunction(() => window.__pellimoHostPending === 0);
        assert.ok(
          app.host.writes.slice(failed).some((w) => !w.ok),
          'the write failed'
        );
        app.host.failWrites = false;
        await rename(app, 'c', '丙二');
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const app = await openThree();
      try {
        await c.run(app);
        const saved = await eventuallyTheList(app, (list) =>
          assert.ok(list.some((n) => n.title === '乙二'))
        );
        const outside = saved.map((n) =>
          n.id === 'b' ? { ...n, title: '乙外', name: '乙外' } : n
        );
        app.host.writeOutside(DATA_FILE, JSON.stringify(outside));
        await app.page.evaluate(() =>
          /** @type {any} */ (window).__pellimoHostDeliver({
            type: 'outsidechange',
            name: 'pellimo_data.json',
          })
        );
        await app.page.waitForFunction(() =>
          [...document.querySelectorAll('#fileList .file-name')].some(
            (e) => e.textContent === '乙外'
          )
        );
        await app.page.waitForFunction(() => window.__pellimoHostPending === 0);
        assert.deepEqual(
          await app.listNames(),
          outside.map((n) => n.name)
        );
        assert.equal(app.host.files.get(DATA_FILE), JSON.stringify(outside), 'nothing to write');
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    });
  }
});

test('the page keeps no whole copy of the notes file it read', async () => {
  const app = await openThree();
  try {
    const kept = () =>
      app.page.evaluate((name) => [hostStorage.readJSON(name), storageCache[name]], DATA_FILE);
    assert.deepEqual(await kept(), [null, null]);
    await app.page.evaluate(() => window.__pellimo.operations.createFile('新'));
    await eventuallyTheList(app);
    assert.deepEqual(await kept(), [null, null]);
  } finally {
    await app.close();
  }
});

test("the host's own messages reach the page's listeners, field by field", async () => {
  const app = await openApp(browser);
  try {
    const heard = await app.page.evaluate(() => {
      /** @type {unknown[]} */
      const got = [];
      const host = /** @type {any} */ (window.pellimoHost);
      const listener = (/** @type {CustomEvent} */ e) => got.push([e.type, { ...e.detail }]);
      host.addEventListener('storechanged', () => {
        throw new Error('a failing listener');
      });
      host.addEventListener('storechanged', listener);
      host.addEventListener('other', listener);
      const deliver = /** @type {any} */ (window).__pellimoHostDeliver;
      deliver({ type: 'storechanged', name: 'pellimo_data.json', count: 3 });
      deliver({ type: 'other' });
      // Not messages: ignored.
      deliver(null);
      deliver('storechanged');
      deliver({ name: 'x' });
      host.removeEventListener('other', listener);
      deliver({ type: 'other' });
      return got;
    });
    assert.deepEqual(heard, [
      ['storechanged', { type: 'storechanged', name: 'pellimo_data.json' }],
      ['other', { type: 'other' }],
    ]);
    // The contract script is the hosts' own: its out-of-step message is the stand-in's.
    assert.equal(OUT_OF_STEP, 'pellimoHost: notes out of step');
  } finally {
    await app.close();
  }
});

/**
 * A local storage that counts the tries to store the notes (`window.__tries`) and refuses notes
 * texts longer than `limit` characters.
 * @param {number} limit
 */
const countingLocal =
  (limit) => (/** @type {import('playwright-core').BrowserContext} */ context) =>
    context.addInitScript((limit) => {
      const w = /** @type {any} */ (window);
      w.__tries = 0;
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (k === 'pellimo_files_v4') {
          w.__tries++;
          if (String(v).length > limit) throw new DOMException('full', 'QuotaExceededError');
        }
        return setItem.call(this, k, v);
      };
    }, limit);

test('a notes text local storage cannot take is not built again at the next start, until the store shrinks', async (t) => {
  const cases = [
    // The first start tries once, is refused, and remembers the length it was refused at.
    { what: 'refused by local storage', limit: 30000, picture: PICTURE, firstTries: 1 },
    // Longer than any engine's local storage takes: the first start does not even try.
    {
      what: 'longer than any local storage takes',
      limit: Number.MAX_SAFE_INTEGER,
      picture: 'data:image/png;base64,' + 'A'.repeat(LOCAL_MOST_CHARS),
      firstTries: 0,
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const notes = [
        note('a', { title: '甲', content: `<p><img src="${c.picture}"></p>` }),
        note('b', { title: '乙', content: '<p>二</p>' }),
        note('c', { title: '丙' }),
      ];
      const app = await openApp(browser, {
        docs: docsOf(notes, []),
        html: hooksHtml(),
        beforeStart: countingLocal(c.limit),
      });
      try {
        const stale = () => app.page.evaluate(() => localStorage.getItem('pellimo_files_stale'));
        const tries = () => app.page.evaluate(() => /** @type {any} */ (window).__tries);
        assert.equal(await tries(), c.firstTries);
        const refusedAt = Number(await stale());
        assert.ok(
          refusedAt > Math.min(c.limit, LOCAL_MOST_CHARS),
          `the marker holds the refused length: ${refusedAt}`
        );
        // Nothing is said at start-up: the Documents copy holds the notes.
        assert.equal(await app.page.locator('#toast.show').count(), 0);
        await app.restart();
        assert.equal(await tries(), 0, 'the next start builds no text it knows will not fit');
        // Deleting the large note makes the text short enough: it is stored, and the marker goes.
        await app.page.evaluate(() => window.__pellimo.operations.doDelete(['a']));
        await app.page.waitForFunction(() => localStorage.getItem('pellimo_files_stale') === null);
        assert.equal(await tries(), 1);
        const local = JSON.parse(/** @type {string} */ ((await app.local()).pellimo_files_v4));
        assert.deepEqual(
          local.map((n) => n.id),
          ['b', 'c']
        );
      } finally {
        await app.close();
      }
    });
  }
});

test('a save does not build a notes text that grew longer than any local storage takes', async () => {
  const app = await openThree({ beforeStart: countingLocal(Number.MAX_SAFE_INTEGER) });
  try {
    const tries = () => app.page.evaluate(() => /** @type {any} */ (window).__tries);
    const before = await tries();
    const picture = 'data:image/png;base64,' + 'A'.repeat(LOCAL_MOST_CHARS);
    await app.page.evaluate(
      (content) => window.__pellimo.operations.updateFile('b', { content }),
      `<p><img src="${picture}"></p>`
    );
    await app.page.waitForFunction(() => window.__pellimoHostPending === 0);
    assert.equal(await tries(), before, 'local storage is not tried');
    // The local entry is behind from now on, and the user is told that it is.
    const refusedAt = Number(
      await app.page.evaluate(() => localStorage.getItem('pellimo_files_stale'))
    );
    assert.ok(refusedAt > LOCAL_MOST_CHARS, `the marker holds the length: ${refusedAt}`);
    assert.equal(await app.page.locator('#toast').textContent(), '存储空间不足，保存失败');
    // The Documents file has the note as it is now.
    const list = JSON.parse(/** @type {string} */ (app.host.files.get(DATA_FILE)));
    assert.ok(list[1].content.includes(picture));
  } finally {
    await app.close();
  }
});
