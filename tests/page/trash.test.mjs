// The trash: moving notes there and back, deleting for good, the read-only trash view and the
// countdown, with the stores checked after each step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import { pauseClock, later, press, rightClick, uiState, listedIds } from './helpers/rows.mjs';
import { toastText } from './helpers/editor.mjs';
import { note, docsOf, storedList } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const DAY = 86400000;

/** Shows a view through the category dropdown, by its label. */
async function showView(page, label) {
  await page.click('#categorySelectBtn');
  await page
    .locator('#categoryDropdownList > *', { hasText: new RegExp(`^${label}`) })
    .first()
    .click();
}

/** The editor's read-only state and countdown. */
function editorState(page) {
  return page.evaluate(() => {
    const label = /** @type {HTMLElement} */ (document.getElementById('trashCountdown'));
    return {
      countdown: label.hidden ? null : label.textContent,
      titleReadOnly: /** @type {HTMLInputElement} */ (document.getElementById('titleInput'))
        .readOnly,
      bodyEditable: document.getElementById('contentEditor')?.getAttribute('contenteditable'),
    };
  });
}

test('trash, restore and delete for good, with the stores after each step', async () => {
  const app = await openApp(browser, {
    docs: docsOf(
      [note('a', { category: 'X' }), note('b'), note('c'), note('d', { category: 'X' })],
      ['X']
    ),
  });
  const { page } = app;
  try {
    await pauseClock(page);
    // Open c, then select a and b: the open note is not among them and still gets closed.
    await press(page, 'c');
    await later(page, 700);
    await rightClick(page, 'a');
    await later(page, 700);
    await press(page, 'b');
    const before = await storedList(app);
    const now = await page.evaluate(() => Date.now());
    await page.click('#batchDeleteBtn');
    assert.equal(await toastText(app), '已移到废纸篓 2 条（10 天后自动删除）撤销');
    let s = await uiState(page);
    assert.deepEqual([s.selecting, s.noNote], [false, true]);
    assert.deepEqual(await listedIds(page), ['c', 'd']);
    let files = await storedList(app);
    assert.deepEqual(
      files.map((f) => f.id),
      ['a', 'b', 'c', 'd'],
      'positions do not change'
    );
    assert.deepEqual(
      files.slice(0, 2).map((f) => [f.trashed, f.trashedAt, f.category, f.updated]),
      [
        [true, now, 'X', before[0].updated],
        [true, now, '', before[1].updated],
      ]
    );

    await showView(page, '废纸篓');
    assert.deepEqual(await listedIds(page), ['a', 'b']);
    assert.deepEqual(
      await page.$eval('#newFileBtn', (b) => [
        /** @type {HTMLButtonElement} */ (b).disabled,
        b.classList.contains('disabled'),
      ]),
      [true, true]
    );
    assert.equal(await page.$eval('.bottom-bar', (b) => getComputedStyle(b).pointerEvents), 'none');

    // A trashed note opens read-only with its countdown.
    await later(page, 700);
    await press(page, 'a');
    assert.deepEqual(await editorState(page), {
      countdown: '10 天后自动删除',
      titleReadOnly: true,
      bodyEditable: 'false',
    });

    // Selecting a trashed note leaves only the trash row of the category dropdown usable.
    await later(page, 700);
    await rightClick(page, 'a');
    const shown = await page.$$eval('#batchBar button', (bs) =>
      bs.filter((b) => getComputedStyle(b).display !== 'none').map((b) => b.textContent?.trim())
    );
    assert.deepEqual(shown, ['全选', '恢复', '彻底删除', '取消']);
    await page.click('#categorySelectBtn');
    const rows = await page.$$eval('#categoryDropdownList > *', (rs) =>
      rs.map((r) => [r.textContent?.replace('×', '').trim(), r.classList.contains('disabled')])
    );
    assert.deepEqual(rows, [
      ['所有', true],
      ['X', true],
      ['废纸篓', false],
    ]);
    await page.click('#categorySelectBtn');

    await page.click('#batchRestoreBtn');
    assert.equal(await toastText(app), '已恢复 1 条');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.noNote], [false, true]);
    assert.deepEqual(await listedIds(page), ['b'], 'the view stays the trash');
    files = await storedList(app);
    assert.deepEqual(
      [files[0].id, files[0].trashed, files[0].trashedAt, files[0].category],
      ['a', false, now, 'X']
    );

    // Delete for good: declining keeps the selection, accepting removes the note.
    await later(page, 700);
    await rightClick(page, 'b');
    /** @type {string[]} */
    const asked = [];
    page.once('dialog', (d) => (asked.push(d.message()), d.dismiss()));
    await page.click('#batchPurgeBtn');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.selected], [true, ['b']]);
    assert.equal((await storedList(app)).length, 4);
    page.once('dialog', (d) => (asked.push(d.message()), d.accept()));
    await page.click('#batchPurgeBtn');
    assert.deepEqual(asked, Array(2).fill('彻底删除选中的 1 条记事？此操作不可恢复。'));
    assert.equal(await toastText(app), '已彻底删除 1 条');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.noNote], [false, true]);
    assert.deepEqual(
      (await storedList(app)).map((f) => f.id),
      ['a', 'c', 'd']
    );
    assert.deepEqual(await listedIds(page), []);

    // The restored note is back in its category at its old place.
    await showView(page, 'X');
    assert.deepEqual(await listedIds(page), ['a', 'd']);
    assert.equal(
      await page.$eval('#newFileBtn', (b) => /** @type {HTMLButtonElement} */ (b).disabled),
      false
    );
  } finally {
    await app.close();
  }
});

test('the countdown shows the whole days left: 10, 1 and 0', async () => {
  const now = Date.now();
  const app = await openApp(browser, {
    docs: docsOf([
      note('live'),
      note('t10', { trashed: true, trashedAt: now - 1000 }),
      note('t1', { trashed: true, trashedAt: now - 9 * DAY - 3600000 }),
      // Not yet expired when the trash view is entered, expired when it is opened.
      note('t0', { trashed: true, trashedAt: now - 10 * DAY + 20000 }),
    ]),
  });
  const { page } = app;
  try {
    assert.deepEqual((await editorState(page)).countdown, null, 'hidden at start');
    await pauseClock(page);
    await showView(page, '废纸篓');
    assert.deepEqual(await listedIds(page), ['t10', 't1', 't0']);
    await later(page, 30000);
    const seen = {};
    for (const id of ['t10', 't1', 't0']) {
      await later(page, 700);
      await press(page, id);
      seen[id] = (await editorState(page)).countdown;
    }
    assert.deepEqual(seen, { t10: '10 天后自动删除', t1: '1 天后自动删除', t0: '0 天后自动删除' });

    await showView(page, '所有');
    await later(page, 700);
    await press(page, 'live');
    assert.deepEqual(await editorState(page), {
      countdown: null,
      titleReadOnly: false,
      bodyEditable: 'true',
    });
  } finally {
    await app.close();
  }
});

test('trashing a restored note again stamps a new time', async () => {
  const old = Date.now() - 5 * DAY;
  const app = await openApp(browser, {
    docs: docsOf([note('a', { trashed: false, trashedAt: old }), note('b')]),
  });
  const { page } = app;
  try {
    await pauseClock(page);
    await rightClick(page, 'a');
    const now = await page.evaluate(() => Date.now());
    await page.click('#batchDeleteBtn');
    await app.settle();
    assert.equal(app.host.json(DATA_FILE)[0].trashedAt, now);
    await showView(page, '废纸篓');
    await later(page, 700);
    await press(page, 'a');
    assert.equal((await editorState(page)).countdown, '10 天后自动删除');
  } finally {
    await app.close();
  }
});

/** The toast's message and the label of its button (null without one), and whether it shows. */
const toastParts = (page) =>
  page.$eval('#toast', (t) => ({
    text: Array.from(t.childNodes)
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent)
      .join(''),
    button: t.querySelector('button')?.textContent ?? null,
    shown: t.classList.contains('show'),
  }));

test("a move to the trash can be taken back by the message's 撤销 or Ctrl+Z, exactly as the notes were", async () => {
  const earlier = Date.now() - 3 * DAY;
  const app = await openApp(browser, {
    docs: docsOf(
      [
        note('a', { category: 'X' }),
        // Once in the trash and restored: it keeps its earlier trash time.
        note('b', { trashedAt: earlier }),
        note('c'),
        note('d', { category: 'X' }),
      ],
      ['X']
    ),
  });
  const { page } = app;
  const moveAB = async () => {
    await later(page, 700);
    await rightClick(page, 'a');
    await later(page, 700);
    await press(page, 'b');
    await page.click('#batchDeleteBtn');
    assert.deepEqual(await listedIds(page), ['c', 'd']);
  };
  try {
    await pauseClock(page);
    const before = await storedList(app);
    await press(page, 'c');

    // The button: both notes come back to their places, categories and times, and are stored.
    await moveAB();
    assert.deepEqual(await toastParts(page), {
      text: '已移到废纸篓 2 条（10 天后自动删除）',
      button: '撤销',
      shown: true,
    });
    await page.click('#toast button');
    assert.deepEqual(await toastParts(page), { text: '已恢复 2 条', button: null, shown: true });
    assert.deepEqual(await listedIds(page), ['a', 'b', 'c', 'd']);
    assert.deepEqual(await storedList(app), before);
    // The note the move closed stays closed.
    assert.equal((await uiState(page)).noNote, true);

    // Ctrl+Z with the focus outside the text fields does the same.
    await moveAB();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'fileList');
    await page.keyboard.press('Control+z');
    assert.equal((await toastParts(page)).text, '已恢复 2 条');
    assert.deepEqual(await storedList(app), before);

    // In a text field Ctrl+Z is the field's; once the message has gone, nothing is offered.
    await moveAB();
    const trashed = await storedList(app);
    await page.focus('#searchInput');
    await page.keyboard.press('Control+z');
    await page.focus('#fileList');
    await later(page, 6000);
    assert.equal((await toastParts(page)).shown, false);
    await page.keyboard.press('Control+z');
    assert.deepEqual(await storedList(app), trashed);
    assert.deepEqual(await listedIds(page), ['c', 'd']);

    // Opening a note ends the offer for Ctrl+Z: the keys are the body's again.
    await showView(page, '废纸篓');
    await later(page, 700);
    await rightClick(page, 'a');
    await later(page, 700);
    await press(page, 'b');
    await page.click('#batchRestoreBtn');
    await showView(page, '所有');
    await moveAB();
    await later(page, 700);
    await press(page, 'c');
    await page.focus('#fileList');
    await page.keyboard.press('Control+z');
    assert.deepEqual(await listedIds(page), ['c', 'd']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
