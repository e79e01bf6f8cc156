// Editing: write-through of title and body, the 400 ms body save and its flushes, the IME,
// note creation and deletion, the word count and the failure messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import { shownToastText } from './helpers/editor.mjs';
import { note, storedNotes } from './helpers/fixtures.mjs';

const json = (v) => JSON.stringify(v);

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Opens the app with the given notes stored in Documents. */
const withNotes = (notes, extra = {}) =>
  openApp(browser, { docs: { [DATA_FILE]: json(notes), [CAT_FILE]: '[]' }, ...extra });
/** Fake timers that move only when the test moves them. */
const freezeClock = async (page) => {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
};
const openRow = (app, name) => app.page.locator('#fileList .file-item', { hasText: name }).click();

test('title and body are written through to local storage and both Documents files', async () => {
  const app = await withNotes([note('a', { title: 'A' }), note('b', { title: 'B' })]);
  try {
    const { page } = app;
    await openRow(app, 'A');
    await page.locator('#titleInput').fill('');
    await page.locator('#titleInput').pressSequentially('Hi');
    let s = await storedNotes(app);
    assert.equal(s.a.title, 'Hi');
    assert.equal(s.a.name, 'Hi');
    assert.deepEqual(await app.listNames(), ['Hi', 'B']);
    // Emptying the title keeps the last non-empty name, which the list shows.
    await page.locator('#titleInput').fill('');
    s = await storedNotes(app);
    assert.deepEqual([s.a.title, s.a.name], ['', 'Hi']);
    assert.deepEqual(await app.listNames(), ['Hi', 'B']);

    await page.locator('#contentEditor').click();
    await page.keyboard.type('body text');
    await page.waitForFunction(() =>
      JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].content.includes('body text')
    );
    s = await storedNotes(app);
    // Focusing the empty body gave it a zero-width space as the caret's anchor.
    assert.equal(s.a.content.replace(/\u200B/g, ''), 'body text');
    assert.equal(s.b.content, '');
    assert.equal(app.host.json(CAT_FILE).length, 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('body save waits 400 ms after the last input', async () => {
  const app = await withNotes([note('a', { title: 'A' })]);
  try {
    const { page } = app;
    await freezeClock(page);
    await openRow(app, 'A');
    await page.locator('#contentEditor').click();
    // Without the zero-width space that focusing the empty body put there.
    const content = () =>
      page.evaluate(() =>
        JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].content.replace(/\u200B/g, '')
      );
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
      const app = await withNotes([
        note('a', { title: 'A', content: 'old' }),
        note('b', { title: 'B', content: 'keep' }),
      ]);
      try {
        const { page } = app;
        await freezeClock(page);
        await openRow(app, 'A');
        await page.locator('#contentEditor').click();
        await page.keyboard.press('End');
        await page.keyboard.type('+new');
        await flush(app);
        const s = await storedNotes(app);
        assert.equal(s.a.content, 'old+new');
        assert.equal(s.b.content, 'keep');
        const fresh = Object.values(s).filter((f) => f.id !== 'a' && f.id !== 'b');
        for (const f of fresh) assert.equal(f.content, '');
        // Nothing is left to fire later into another note.
        await page.clock.runFor(1000);
        const later = await storedNotes(app);
        assert.equal(later.b.content, 'keep');
      } finally {
        await app.close();
      }
    });
  }
});

test('an edit made just before the window closes survives the restart', async () => {
  const app = await withNotes([note('a', { title: 'A' })]);
  try {
    await openRow(app, 'A');
    await app.page.locator('#contentEditor').click();
    await app.page.keyboard.type('last words');
    await app.restart();
    await app.settle();
    const s = Object.fromEntries(app.host.json(DATA_FILE).map((f) => [f.id, f]));
    assert.equal(s.a.content.replace(/\u200B/g, ''), 'last words');
  } finally {
    await app.close();
  }
});

test('create and delete keep the open note consistent', async () => {
  const app = await withNotes(
    [note('a', { title: 'A' }), note('b', { title: 'B' }), note('c', { title: 'C' })],
    {
      html: hooksHtml(),
    }
  );
  try {
    const { page } = app;
    await page.click('#newFileBtn');
    await page.waitForFunction(() => document.activeElement?.id === 'contentEditor');
    let s = await storedNotes(app);
    const ids = app.host.json(DATA_FILE).map((f) => f.id);
    assert.equal(ids.length, 4);
    const created = s[ids[0]];
    assert.deepEqual(
      {
        name: created.name,
        title: created.title,
        content: created.content,
        category: created.category,
        trashed: created.trashed,
      },
      { name: '新记事', title: '', content: '', category: '', trashed: false }
    );
    assert.deepEqual(await app.listNames(), ['新记事', 'A', 'B', 'C']);
    assert.equal(await page.locator('#fileList .file-item.active').count(), 1);
    assert.equal(
      await page.locator('#fileList .file-item').first().getAttribute('class'),
      'file-item active'
    );

    // Deleting others leaves the open note open; deleting it closes the editor.
    await page.evaluate(() => window.__pellimo.operations.doDelete(['a', 'b']));
    assert.equal(await page.evaluate(() => window.__pellimo.editing.currentFileId), ids[0]);
    assert.deepEqual(await app.listNames(), ['新记事', 'C']);
    await page.evaluate((id) => window.__pellimo.operations.doDelete([id, 'nope']), ids[0]);
    assert.equal(await page.evaluate(() => window.__pellimo.editing.currentFileId), null);
    assert.equal(await page.isVisible('#emptyState'), true);
    assert.equal(await page.locator('#wordCount').textContent(), '共 0 字');
    s = await storedNotes(app);
    assert.deepEqual(Object.keys(s), ['c']);
    // Deleting the last note leaves an empty list; no first-run note appears during the run.
    await page.evaluate(() => window.__pellimo.operations.doDelete(['c']));
    assert.deepEqual(await app.listNames(), []);
    assert.deepEqual(await storedNotes(app), {});
    assert.deepEqual(await page.locator('#fileList').textContent(), '');
  } finally {
    await app.close();
  }
});

test('input method: composed text is stored, unconfirmed text never', async (t) => {
  for (const field of ['body', 'title']) {
    await t.test(field, async () => {
      const app = await withNotes([note('a', { title: 'A', content: 'x' })]);
      try {
        const { page } = app;
        await freezeClock(page);
        await openRow(app, 'A');
        const cdp = await page.context().newCDPSession(page);
        if (field === 'body') {
          await page.locator('#contentEditor').click();
          await page.keyboard.press('End');
        } else {
          await page.locator('#titleInput').click();
          await page.keyboard.press('End');
        }
        for (const text of ['n', 'ni', 'nih', 'niha', 'nihao']) {
          await cdp.send('Input.imeSetComposition', {
            text,
            selectionStart: text.length,
            selectionEnd: text.length,
          });
          await page.clock.runFor(150);
        }
        // Well past the save delay with the composition still open.
        await page.clock.runFor(1000);
        await app.settle();
        await cdp.send('Input.insertText', { text: '你好' });
        await page.clock.runFor(401);
        const s = await storedNotes(app);
        if (field === 'body') {
          assert.equal(s.a.content, 'x你好');
          assert.equal(await page.locator('#wordCount').textContent(), '共 3 字');
        } else {
          assert.deepEqual([s.a.title, s.a.name], ['A你好', 'A你好']);
          assert.deepEqual(await app.listNames(), ['A你好']);
        }
        const leaked = app.host.writes.filter((w) => /ni|nih|nihao/.test(w.text));
        assert.deepEqual(leaked, [], 'no write ever held unconfirmed text');
        assert.ok(!/nih/.test((await app.local()).pellimo_files_v4));
      } finally {
        await app.close();
      }
    });
  }
});

test('word count: what counts and what does not', async (t) => {
  const app = await withNotes([note('a', { title: 'A' })]);
  const cases = [
    { body: 'ab c', want: 3 },
    { body: '你好，世界！', want: 6 },
    { body: '<p>line1</p><p>line2</p>', want: 10 },
    { body: '\u{1F600}a', want: 3, why: 'outside the BMP counts two' },
    { body: 'a\u200Bb\u200B', want: 2, why: 'zero-width spaces count nothing' },
    { body: 'a\u3000b\u00A0c\uFEFFd\u2028e\u202Ff\tg', want: 7 },
    {
      body: '<span class="media-block" contenteditable="false"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></span>\u200B',
      want: 0,
    },
  ];
  try {
    await openRow(app, 'A');
    for (const c of cases) {
      await t.test(c.why ?? JSON.stringify(c.body), async () => {
        await app.page.locator('#contentEditor').evaluate((el, html) => {
          el.innerHTML = html;
          el.dispatchEvent(new InputEvent('input', { bubbles: true }));
        }, c.body);
        assert.equal(await app.page.locator('#wordCount').textContent(), `共 ${c.want} 字`);
      });
    }
  } finally {
    await app.close();
  }
});

test('a saved body is cleaned of search marks; the live body keeps them', async () => {
  const app = await withNotes([note('a', { title: 'A', content: 'start' })], { html: hooksHtml() });
  try {
    const { page } = app;
    await openRow(app, 'A');
    const live = await page.evaluate(() => {
      const body = document.getElementById('contentEditor');
      body.innerHTML =
        '<p>a<mark class="search-hit"><b>b</b>c</mark>d <mark class="search-hit">e</mark></p><mark>own</mark>';
      window.__pellimo.editing.saveCurrentIfEditing();
      return body.querySelectorAll('mark.search-hit').length;
    });
    assert.equal(live, 2);
    const s = await storedNotes(app);
    assert.equal(s.a.content, '<p>a<b>b</b>cd e</p><mark>own</mark>');
    // Text nodes around an unwrapped mark are merged.
    const nodes = await page.evaluate(() => {
      const d = document.createElement('div');
      d.innerHTML = window.__pellimo.editing.cleanContentHTML();
      return d.querySelector('p').childNodes.length;
    });
    assert.equal(nodes, 3);
  } finally {
    await app.close();
  }
});

test('opening and leaving a note without an edit stores nothing', async () => {
  // The engine gives the table back with a tbody: a difference of form, not an edit.
  const table = '<table><tr><td>x</td></tr></table>';
  const app = await withNotes([
    note('a', { title: 'A', content: 'same' }),
    note('b', { title: 'B', content: table }),
  ]);
  try {
    const before = app.host.writes.length;
    await openRow(app, 'A');
    await openRow(app, 'B');
    await openRow(app, 'A');
    await app.restart();
    assert.deepEqual(app.host.writes.slice(before), [], 'no write');
    const s = await storedNotes(app);
    assert.deepEqual([s.a.content, s.a.updated, s.b.content, s.b.updated], ['same', 1, table, 1]);
    // An edit is stored, and stamps the note.
    await openRow(app, 'B');
    await app.page.locator('#contentEditor td').click();
    await app.page.keyboard.type('y');
    await app.page.waitForFunction(() =>
      JSON.parse(localStorage.getItem('pellimo_files_v4'))[1].content.includes('xy')
    );
    const after = await storedNotes(app);
    assert.ok(after.b.updated > 1);
    assert.equal(after.a.updated, 1);
  } finally {
    await app.close();
  }
});

test('a burst of title keys reaches the Documents folder in a few writes, the last one complete', async () => {
  const app = await withNotes([note('a', { title: 'A' }), note('b', { title: 'B' })]);
  try {
    const { page } = app;
    await openRow(app, 'A');
    await app.settle();
    const before = app.host.writes.filter((w) => w.name === DATA_FILE).length;
    await page.locator('#titleInput').press('End');
    await page.locator('#titleInput').pressSequentially('0123456789');
    const s = await storedNotes(app);
    assert.equal(s.a.title, 'A0123456789');
    const writes = app.host.writes.filter((w) => w.name === DATA_FILE).length - before;
    assert.ok(writes >= 1 && writes < 10, `${writes} writes for 10 keys`);
    // A key typed right before the page goes away is not held back.
    await page.locator('#titleInput').press('!');
    await app.restart();
    assert.deepEqual(await app.listNames(), ['A0123456789!', 'B']);
    assert.equal(app.host.json(DATA_FILE)[0].title, 'A0123456789!');
  } finally {
    await app.close();
  }
});

test('title keys are saved once typing pauses, at the latest a second after the first key', async (t) => {
  const app = await withNotes([note('a', { title: 'A' }), note('b', { title: 'B' })]);
  try {
    const { page } = app;
    await freezeClock(page);
    await openRow(app, 'A');
    const title = page.locator('#titleInput');
    await title.press('End');
    await app.settle();
    /** What local storage and the Documents file hold as the title of note a. */
    const stored = async () => {
      await app.settle();
      const local = JSON.parse((await app.local()).pellimo_files_v4);
      const byId = (list) => list.find((f) => f.id === 'a').title;
      return [byId(local), byId(app.host.json(DATA_FILE))];
    };
    const dataWrites = () => app.host.writes.filter((w) => w.name === DATA_FILE).length;
    const typeSpaced = async (text, gap) => {
      for (const ch of text) {
        await title.press(ch);
        await page.clock.runFor(gap);
      }
    };
    await t.test('a pause after a burst saves it once, both stores', async () => {
      const before = dataWrites();
      await typeSpaced('1234', 100);
      assert.deepEqual(await stored(), ['A', 'A'], 'nothing saved while the keys go on');
      await page.clock.runFor(60);
      assert.deepEqual(await stored(), ['A1234', 'A1234']);
      assert.equal(dataWrites() - before, 1);
    });
    await t.test('typing that goes on is saved within a second', async () => {
      await typeSpaced('abcdefghijkl', 100);
      const [local, docs] = await stored();
      assert.ok(local.startsWith('A1234abcdefgh') && docs === local, `${local} / ${docs}`);
      await page.clock.runFor(200);
      assert.deepEqual(await stored(), ['A1234abcdefghijkl', 'A1234abcdefghijkl']);
    });
    /** @type {[string, string, () => Promise<unknown>][]} */
    const leaving = [
      ['opening another note', 'x', () => openRow(app, /^B$/)],
      ['any other save', 'y', () => page.locator('#newFileBtn').click()],
      [
        'the page hidden',
        'z',
        () =>
          page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', {
              value: 'hidden',
              configurable: true,
            });
            document.dispatchEvent(new Event('visibilitychange'));
          }),
      ],
    ];
    for (const [name, key, leave] of leaving) {
      await t.test(`${name} saves a held key at once`, async () => {
        await page.locator('#fileList .file-item', { hasText: 'A1234' }).click();
        await title.press('End');
        await title.press(key);
        await leave();
        const [local, docs] = await stored();
        assert.ok(local.endsWith(key) && docs === local, `${local} / ${docs}`);
      });
    }
  } finally {
    await app.close();
  }
});

test('failed saves are reported once per run of consecutive failures', async (t) => {
  const cases = [
    {
      name: 'Documents write refused',
      message: '保存到文档文件夹失败，请检查磁盘空间和权限',
      fail: async (app, on) => {
        app.host.failWrites = on;
      },
    },
    {
      name: 'local storage full',
      message: '存储空间不足，保存失败',
      fail: async (app, on) =>
        app.page.evaluate((on) => {
          window.__failLocal = on;
          if (window.__setItem) return;
          const setItem = (window.__setItem = Storage.prototype.setItem);
          Storage.prototype.setItem = function (k, v) {
            if (window.__failLocal && k === 'pellimo_files_v4')
              throw new DOMException('full', 'QuotaExceededError');
            return setItem.call(this, k, v);
          };
        }, on),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await withNotes([note('a', { title: 'A' })]);
      try {
        const { page } = app;
        await freezeClock(page);
        await openRow(app, 'A');
        const toast = page.locator('#toast');
        const shown = async () => {
          // The title's Documents write is held back while typing goes on.
          await page.clock.runFor(200);
          await app.settle();
          return shownToastText(app);
        };
        const typeTitle = async (s) => {
          await page.locator('#titleInput').press('End');
          await page.locator('#titleInput').pressSequentially(s);
        };
        const hide = () => page.clock.runFor(2300);

        await c.fail(app, true);
        await typeTitle('1');
        assert.equal(await shown(), c.message);
        await hide();
        await typeTitle('2');
        await typeTitle('3');
        assert.equal(await shown(), null, 'not repeated while the failures go on');
        // The change stays in memory and in the other store.
        assert.deepEqual(await app.listNames(), ['A123']);
        await c.fail(app, false);
        // Local storage that refused the notes for lack of room is tried again once they are
        // shorter than what it refused; both stores catch up then.
        for (let i = 0; i < 3; i++) await page.locator('#titleInput').press('Backspace');
        await page.clock.runFor(200);
        await typeTitle('4');
        assert.equal(await shown(), null);
        assert.equal(app.host.json(DATA_FILE)[0].title, 'A4');
        assert.equal(JSON.parse((await app.local()).pellimo_files_v4)[0].title, 'A4');
        await c.fail(app, true);
        await typeTitle('5');
        assert.equal(await shown(), c.message, 'a new run of failures is reported again');
        assert.equal(await toast.textContent(), c.message);
      } finally {
        await app.close();
      }
    });
  }
});

test('views: a new note takes the category view; the trash view is read-only', async () => {
  const app = await withNotes(
    [
      note('a', { title: 'A', content: 'body', category: '工作' }),
      note('t', { title: 'T', content: 'gone', trashed: true, trashedAt: Date.now() }),
    ],
    { html: hooksHtml() }
  );
  try {
    const { page } = app;
    const setView = (k) =>
      page.evaluate((k) => window.__pellimo.categories.setCategoryFilter(k), k);
    const create = () =>
      page.evaluate(() => window.__pellimo.operations.createFile('新记事') ?? null);

    await setView('工作');
    const inCategory = await create();
    await setView('__all__');
    const inAll = await create();
    let s = await storedNotes(app);
    assert.equal(s[inCategory].category, '工作');
    assert.equal(s[inAll].category, '');

    await setView('__trash__');
    assert.equal(await create(), null, 'no note is created in the trash view');
    await openRow(app, 'T');
    assert.equal(
      await page
        .locator('#titleInput')
        .evaluate((el) => /** @type {HTMLInputElement} */ (el).readOnly),
      true
    );
    assert.equal(await page.locator('#contentEditor').getAttribute('contenteditable'), 'false');
    assert.equal(
      await page.evaluate(() => document.getElementById('app').classList.contains('editing')),
      false
    );
    await page.locator('#contentEditor').click({ force: true });
    await page.keyboard.type('changed');
    await page.locator('#titleInput').click({ force: true });
    await page.keyboard.type('changed');
    await page.evaluate(() => window.__pellimo.editing.saveCurrentIfEditing());
    s = await storedNotes(app);
    assert.deepEqual([s.t.title, s.t.content], ['T', 'gone']);
    assert.equal(Object.keys(s).length, 4);
  } finally {
    await app.close();
  }
});

test('three new notes typed in quick succession, closed within 400 ms, all there after a restart', async () => {
  const app = await openApp(browser, {});
  try {
    const { page } = app;
    for (const n of ['one', 'two', 'three']) {
      await page.click('#newFileBtn');
      await page.waitForFunction(() => document.activeElement?.id === 'contentEditor');
      await page.keyboard.type(`body ${n}`);
      await page.locator('#titleInput').fill(`title ${n}`);
    }
    // Back to the first one, a last edit, and close at once.
    await page.locator('#fileList .file-item', { hasText: 'title one' }).click();
    await page.locator('#contentEditor').click();
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await app.restart();
    assert.deepEqual(await app.listNames(), ['title three', 'title two', 'title one', '新记事']);
    // Focused empty, each body got a zero-width space as the caret's anchor.
    const byTitle = Object.fromEntries(
      app.host.json(DATA_FILE).map((f) => [f.title || f.name, f.content.replace(/\u200B/g, '')])
    );
    assert.deepEqual(byTitle, {
      'title three': 'body three',
      'title two': 'body two',
      'title one': 'body one!',
      新记事: '',
    });
  } finally {
    await app.close();
  }
});
