// Another program (a sync client, another computer through it) changes the Documents files while
// the page runs. The page merges per note against the version it last read or wrote, whether the
// host told it of the change or refused a write over it; nothing either side wrote is lost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { openNote, shownToastText } from './helpers/editor.mjs';
import { titled } from './helpers/fixtures.mjs';
import { hooksHtml } from './helpers/hooks.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const json = (v) => JSON.stringify(v);
const START = [titled('a', '甲'), titled('b', '乙'), titled('c', '丙'), titled('d', '丁')];

const tellOutside = (app, name = DATA_FILE) =>
  app.page.evaluate(
    (n) => /** @type {any} */ (window).__pellimoHostDeliver({ type: 'outsidechange', name: n }),
    name
  );

/** Waits until the merge has run and its writes (if any) reached the host. */
async function merged(app, names) {
  await app.page.waitForFunction(
    (want) =>
      JSON.stringify(
        [...document.querySelectorAll('#fileList .file-item .file-name')].map((e) => e.textContent)
      ) === JSON.stringify(want),
    names
  );
  await app.settle();
}

const titles = (list) => list.map((n) => n.title);

test('an outside change the host reports is merged note by note, and the user is told once', async () => {
  const app = await openApp(browser, {
    html: hooksHtml(),
    docs: { [DATA_FILE]: json(START), [CAT_FILE]: json(['工作', '旧']) },
  });
  try {
    const writesBefore = app.host.writes.length;
    // Outside (another computer, from the same start): 甲 is edited, 乙 too, 丙 is deleted, 新
    // is added after 甲; the category 旧 goes and 外 comes.
    app.host.writeOutside(
      DATA_FILE,
      json([titled('a', '甲（外）'), titled('n', '新'), titled('b', '乙（外）'), titled('d', '丁')])
    );
    app.host.writeOutside(CAT_FILE, json(['工作', '外']));
    // Here, before the host's report arrives: 乙 is edited (both sides: a conflict), 丁 is
    // moved to the trash. Their writes are refused: the file is not what this run read.
    await app.page.evaluate(() => {
      const ops = window.__pellimo.operations;
      ops.updateFile('b', { title: '乙（这里）', name: '乙（这里）' });
      ops.updateFile('d', { trashed: true, trashedAt: Date.now() });
    });
    await tellOutside(app);
    await merged(app, ['甲（外）', '新', '乙（这里）', '乙（外）（冲突副本）']);
    assert.equal(
      await shownToastText(app),
      '已合并其他设备或程序的修改：新增 1 条，更新 1 条，1 条两边都改过，已另存为冲突副本'
    );
    // The merge held something the file did not (this side's 乙, the trashed 丁): written once.
    const file = app.host.json(DATA_FILE);
    assert.deepEqual(titles(file), ['甲（外）', '新', '乙（这里）', '乙（外）（冲突副本）', '丁']);
    assert.equal(file[4].trashed, true);
    assert.notEqual(file[3].id, 'b');
    assert.deepEqual(app.host.json(CAT_FILE), ['工作', '外']);
    assert.ok(app.host.refusedChanged >= 1);
    assert.ok(app.host.writes.length > writesBefore);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a write over an outside change that no one reported is refused, and the page merges first', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    // A monitor missed it: the page learns of the change only from its refused write.
    app.host.writeOutside(DATA_FILE, json([titled('z', '外来'), ...START.slice(0, 3)]));
    await app.page.evaluate(() =>
      window.__pellimo.operations.updateFile('a', { title: '甲2', name: '甲2' })
    );
    await merged(app, ['外来', '甲2', '乙', '丙']);
    assert.ok(app.host.refusedChanged >= 1);
    // 丁 was deleted outside and left alone here: it stays deleted.
    assert.deepEqual(titles(app.host.json(DATA_FILE)), ['外来', '甲2', '乙', '丙']);
    assert.equal(await shownToastText(app), '已合并其他设备或程序的修改：新增 1 条');
    // The host's refusal is not a failed save.
    assert.doesNotMatch((await shownToastText(app)) ?? '', /失败/);
  } finally {
    await app.close();
  }
});

test('deleted on one side and changed on the other is kept; an outside change equal to ours writes nothing', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    // Outside: 丙 deleted (but changed here: kept), 丁 changed (but deleted here: kept).
    app.host.writeOutside(DATA_FILE, json([START[0], START[1], titled('d', '丁（外）')]));
    await app.page.evaluate(() => {
      window.__pellimo.operations.updateFile('c', { title: '丙2', name: '丙2' });
      window.__pellimo.operations.doDelete(['d']);
    });
    await tellOutside(app);
    await merged(app, ['甲', '乙', '丁（外）', '丙2']);
    assert.deepEqual(titles(app.host.json(DATA_FILE)), ['甲', '乙', '丁（外）', '丙2']);

    // Now the file holds exactly what the page holds: another report changes and writes nothing.
    const writes = app.host.writes.length;
    app.host.writeOutside(DATA_FILE, app.host.files.get(DATA_FILE));
    await tellOutside(app);
    await app.page.waitForTimeout(200);
    await app.settle();
    assert.equal(app.host.writes.length, writes);
  } finally {
    await app.close();
  }
});

test('the open note follows an outside change it did not also make, keeping the caret', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    await openNote(app, 'a');
    await app.page.click('#titleInput');
    await app.page.keyboard.press('End');
    await app.page.keyboard.press('ArrowLeft');
    app.host.writeOutside(
      DATA_FILE,
      json([titled('a', '甲乙', { content: '<p>外面的正文</p>' }), ...START.slice(1)])
    );
    await tellOutside(app);
    await app.page.waitForFunction(
      () => document.getElementById('contentEditor')?.textContent === '外面的正文'
    );
    assert.equal(await app.page.inputValue('#titleInput'), '甲乙');
    const caret = await app.page.$eval(
      '#titleInput',
      (/** @type {HTMLInputElement} */ el) => el.selectionStart
    );
    assert.equal(caret, 0);
    // Typing goes on in the taken version.
    await app.page.keyboard.type('丙');
    await app.settle();
    await app.page.waitForFunction(() => true);
    assert.equal(await app.page.inputValue('#titleInput'), '丙甲乙');
  } finally {
    await app.close();
  }
});

test('at start-up, edits that never reached the Documents file are merged into it', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    await app.settle();
    // This computer's edit of 甲 reaches only local storage: the Documents folder refuses it.
    app.host.failWrites = true;
    await app.page.evaluate(() =>
      window.__pellimo.operations.updateFile('a', { title: '甲（本机）', name: '甲（本机）' })
    );
    await app.settle();
    // Meanwhile another computer changes 乙 in the file; then the app starts again.
    app.host.writeOutside(DATA_FILE, json([START[0], titled('b', '乙（外）'), START[2], START[3]]));
    app.host.failWrites = false;
    await app.restart();
    assert.deepEqual(await app.listNames(), ['甲（本机）', '乙（外）', '丙', '丁']);
    assert.equal(await shownToastText(app), '本机有未写入文档文件夹的修改，已合并：保留 1 条');
    await app.settle();
    assert.deepEqual(titles(app.host.json(DATA_FILE)), ['甲（本机）', '乙（外）', '丙', '丁']);

    // A later start with nothing unsent takes the Documents copy as before, and says nothing.
    app.host.writeOutside(DATA_FILE, json([titled('a', '甲3'), START[1]]));
    await app.restart();
    assert.deepEqual(await app.listNames(), ['甲3', '乙']);
    assert.equal(await shownToastText(app), null);
  } finally {
    await app.close();
  }
});

test("sync clients' conflict copies are merged in, at start-up and when they appear, then moved aside", async () => {
  const COPY = 'pellimo_data.sync-conflict-20260102-121500-ABCDEF7.json';
  const LOOKALIKE = 'pellimo_data (copy).json';
  const app = await openApp(browser, {
    html: hooksHtml(),
    docs: {
      [DATA_FILE]: json(START),
      // Another computer's version: 乙 edited there, a note of its own.
      [COPY]: json([
        START[0],
        titled('b', '乙（另一台）'),
        START[2],
        START[3],
        titled('m', '另一台的'),
      ]),
      [LOOKALIKE]: json([titled('q', '不相干')]),
    },
  });
  try {
    // The copy's own base is not known: 乙 differs there, so both versions stay.
    const ALL = ['甲', '乙', '乙（另一台）（冲突副本）', '丙', '丁', '另一台的'];
    await merged(app, ALL);
    assert.equal(
      await shownToastText(app),
      `已合并同步程序留下的冲突文件：新增 1 条，1 条两边都改过，已另存为冲突副本\n原文件已改名保留：\n${COPY}.merged`
    );
    assert.ok(!app.host.files.has(COPY));
    assert.equal(
      app.host.files.get(`${COPY}.merged`),
      json([START[0], titled('b', '乙（另一台）'), START[2], START[3], titled('m', '另一台的')])
    );
    assert.ok(app.host.files.has(LOOKALIKE));
    assert.deepEqual(titles(app.host.json(DATA_FILE)), ALL);
    // The merged store was written before the copy moved.
    const events = app.host.events.filter(
      (e) => e.startsWith('write pellimo_data') || e.startsWith('setAside')
    );
    assert.equal(events.at(-1), `setAside ${COPY}`);

    // While running: a copy with this computer's note changed on both sides.
    await app.page.evaluate(() =>
      window.__pellimo.operations.updateFile('c', { title: '丙（这里）', name: '丙（这里）' })
    );
    await app.settle();
    const DROPBOX = "pellimo_data (Li's conflicted copy 2026-01-02).json";
    app.host.writeOutside(DROPBOX, json([START[0], titled('c', '丙（那里）')]));
    await app.page.evaluate(
      (n) => /** @type {any} */ (window).__pellimoHostDeliver({ type: 'conflictcopy', name: n }),
      DROPBOX
    );
    await merged(app, [
      '甲',
      '乙',
      '乙（另一台）（冲突副本）',
      '丙（这里）',
      '丙（那里）（冲突副本）',
      '丁',
      '另一台的',
    ]);
    assert.ok(app.host.files.has(`${DROPBOX}.merged`));
    assert.match(await shownToastText(app), /1 条两边都改过，已另存为冲突副本/);
  } finally {
    await app.close();
  }
});

test('a store that vanished from the Documents folder is taken from the host’s own copy, never started over', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    await app.settle();
    // The sync folder is not mounted at the next start, and local storage was refused (a store
    // above its limit): the local copy holds nothing.
    app.host.writeOutside(DATA_FILE, null);
    app.host.writeOutside(CAT_FILE, null);
    await app.page.evaluate(() => localStorage.removeItem('pellimo_files_v4'));
    await app.restart();
    assert.deepEqual(await app.listNames(), ['甲', '乙', '丙', '丁']);
    assert.equal(
      await shownToastText(app),
      '文档文件夹中找不到存储文件，已使用本机保留的副本（共 4 条记事），并重新写入文档文件夹'
    );
    await app.settle();
    assert.deepEqual(titles(app.host.json(DATA_FILE)), ['甲', '乙', '丙', '丁']);
    // No first-run note was written anywhere.
    assert.ok(app.host.writes.every((w) => !w.text || !w.text.includes('新记事')));
  } finally {
    await app.close();
  }
});

test('a note this computer made since it last read the file is not taken as deleted there', async () => {
  const app = await openApp(browser, { html: hooksHtml(), docs: { [DATA_FILE]: json(START) } });
  try {
    // Written here and landed; then the file comes back without it, as a sync client does when
    // it keeps the other computer's version as the file.
    await app.page.evaluate(() => window.__pellimo.operations.createFile('这里新建'));
    await app.settle();
    app.host.writeOutside(DATA_FILE, json([titled('a', '甲（外）'), ...START.slice(1)]));
    await tellOutside(app);
    await merged(app, ['这里新建', '甲（外）', '乙', '丙', '丁']);
    assert.deepEqual(titles(app.host.json(DATA_FILE)).length, 5);
  } finally {
    await app.close();
  }
});

test('a save refused as changed outside while the page is hidden is answered by the merged write, and the host hears the page is busy until it is sent', async () => {
  const cases = [
    {
      what: 'categories changed outside, nothing in them this computer lacks',
      file: CAT_FILE,
      outside: json(['外']),
      act: () => window.__pellimo.operations.updateFile('a', { title: '甲2', name: '甲2' }),
      check: (app) => {
        assert.deepEqual(app.host.json(CAT_FILE), ['外']);
        assert.deepEqual(titles(app.host.json(DATA_FILE)), ['甲2', '乙', '丙', '丁']);
      },
    },
    {
      what: 'a note added outside, a note made here',
      file: DATA_FILE,
      outside: json([...START, titled('z', '外来')]),
      act: () => window.__pellimo.operations.createFile(),
      check: (app) => {
        const notes = app.host.json(DATA_FILE);
        assert.equal(notes.length, 6);
        assert.ok(titles(notes).includes('外来'));
        assert.deepEqual(app.host.json(CAT_FILE), ['工作']);
      },
    },
  ];
  for (const c of cases) {
    const app = await openApp(browser, {
      html: hooksHtml(),
      docs: { [DATA_FILE]: json(START), [CAT_FILE]: json(['工作']) },
    });
    try {
      app.host.writeOutside(c.file, c.outside);
      const from = app.host.events.length;
      // The user's change, and the window hidden at once by a close, in one turn of the page.
      await app.page.evaluate(`(${c.act.toString()})();
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));`);
      // Until the refused file was written again and the page said it is done.
      const answered = () => {
        const seen = app.host.events.slice(from);
        const at = seen.indexOf(`refused ${c.file}`);
        return at >= 0 && seen.slice(at).includes(`write ${c.file}`) && seen.at(-1) === 'saved';
      };
      for (let i = 0; i < 200 && !answered(); i++) await app.page.waitForTimeout(25);
      await app.settle();
      const events = app.host.events.slice(from);
      const refused = events.indexOf(`refused ${c.file}`);
      assert.ok(refused >= 0, `${c.what}: ${events.join()}`);
      const after = events.slice(refused);
      const written = after.lastIndexOf(`write ${c.file}`);
      assert.ok(written > 0, `${c.what}: the refused file is written again: ${events.join()}`);
      assert.equal(after.at(-1), 'saved', `${c.what}: ${events.join()}`);
      // Busy from before the merged write until after it.
      const busy = after.lastIndexOf('saving', written);
      assert.ok(busy >= 0, `${c.what}: ${events.join()}`);
      assert.ok(!after.slice(busy, written).includes('saved'), `${c.what}: ${events.join()}`);
      assert.equal(app.host.writes.filter((w) => w.name === c.file).at(-1)?.ok, true);
      c.check(app);
    } finally {
      await app.close();
    }
  }
});
