// Row gestures, selection mode and the batch bar, driven by real mouse input on a paused clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { pauseClock, later, press, rightClick, uiState, rowSel } from './helpers/rows.mjs';
import { toastText } from './helpers/editor.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const THREE = docsOf(['a', 'b', 'c'].map((id) => note(id, { content: `<p>${id} body</p>` })));

/** Opens the app with three notes on a paused clock. */
async function openThree(docs = THREE) {
  const app = await openApp(browser, { docs });
  await pauseClock(app.page);
  return app;
}

test('gestures on a row outside selection mode', async (t) => {
  const opened = { selecting: false, selected: [], open: 'a', barVisible: false };
  const selected = { selecting: true, selected: ['a'], open: null, barVisible: true };
  const nothing = { selecting: false, selected: [], open: null, barVisible: false };
  const cases = [
    { name: 'a tap opens the note', steps: [], want: opened },
    { name: 'a press released after 449 ms is still a tap', steps: [449], want: opened },
    { name: 'a 450 ms hold selects, the release adds nothing', steps: [450], want: selected },
    {
      name: 'a long hold released on the rebuilt row stays one selection',
      steps: [450, 1500],
      want: selected,
    },
    {
      name: 'a 20 px drift on both axes, held, is a long press',
      steps: [[20, 20], 450],
      want: selected,
    },
    {
      name: 'a 30 px vertical drift before 450 ms cancels the long press',
      steps: [[0, 30], 450],
      want: nothing,
    },
    {
      name: 'a 30 px horizontal drift before 450 ms cancels the long press',
      steps: [[30, 0], 450],
      want: nothing,
    },
    {
      name: 'a 13 px move released at once neither opens nor selects',
      steps: [[13, 0]],
      want: nothing,
    },
    {
      name: 'movement is judged per axis: 10 px on both is still a tap',
      steps: [[10, 10]],
      want: opened,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openThree();
      try {
        await press(app.page, 'a', /** @type {any} */ (c.steps));
        // Let the engine's follow-up click and any late timer run before looking.
        await later(app.page, 50);
        const s = await uiState(app.page);
        assert.deepEqual(
          { selecting: s.selecting, selected: s.selected, open: s.open, barVisible: s.barVisible },
          c.want
        );
        if (c.want.selecting) assert.equal(s.count, '1');
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    });
  }
});

test('right click: enters selection mode, is ignored inside it and right after a handled tap', async () => {
  const app = await openThree();
  const { page } = app;
  try {
    await press(page, 'a');
    await rightClick(page, 'b');
    let s = await uiState(page);
    assert.deepEqual(
      [s.selecting, s.open],
      [false, 'a'],
      'within 700 ms of the tap the right click is ignored'
    );

    await later(page, 700);
    await rightClick(page, 'b');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.selected, s.count, s.open], [true, ['b'], '1', 'a']);
    // The open note stays open but the editor is inert.
    assert.equal(
      await page.$eval('.editor-area', (e) => getComputedStyle(e).pointerEvents),
      'none'
    );

    await later(page, 700);
    await rightClick(page, 'c');
    s = await uiState(page);
    assert.deepEqual(
      [s.selecting, s.selected],
      [true, ['b']],
      'a right click in selection mode changes nothing'
    );
  } finally {
    await app.close();
  }
});

test('in selection mode taps toggle, a long press only adds, and the count follows at once', async () => {
  const app = await openThree();
  const { page } = app;
  try {
    await rightClick(page, 'a');
    await later(page, 700);
    await press(page, 'b');
    let s = await uiState(page);
    assert.deepEqual([s.selected, s.count], [['a', 'b'], '2']);

    await later(page, 700);
    await press(page, 'a');
    s = await uiState(page);
    assert.deepEqual([s.selected, s.count], [['b'], '1']);

    // A long press on an unselected note selects it without rebuilding the list.
    await page.$eval(rowSel('c'), (r) => r.setAttribute('data-probe', '1'));
    await press(page, 'c', [450]);
    s = await uiState(page);
    assert.deepEqual([s.selected, s.count], [['b', 'c'], '2']);
    assert.equal(await page.$eval(rowSel('c'), (r) => r.getAttribute('data-probe')), '1');

    // A long press on a selected note leaves it selected.
    await later(page, 700);
    await press(page, 'b', [450]);
    await later(page, 700);
    s = await uiState(page);
    assert.deepEqual(s.selected, ['b', 'c']);

    await press(page, 'b');
    await later(page, 700);
    await press(page, 'c');
    s = await uiState(page);
    assert.deepEqual(
      [s.selecting, s.barVisible, s.selected],
      [false, false, []],
      'the last deselection leaves the mode'
    );
  } finally {
    await app.close();
  }
});

test('select-all compares counts: two of three selects all, three of three clears', async () => {
  const app = await openThree();
  const { page } = app;
  try {
    await rightClick(page, 'a');
    await later(page, 700);
    await press(page, 'c');
    let s = await uiState(page);
    assert.equal(s.selectAll, '全选');
    await page.click('#selectAllBtn');
    s = await uiState(page);
    assert.deepEqual([s.selected, s.count, s.selectAll], [['a', 'b', 'c'], '3', '取消全选']);
    await page.click('#selectAllBtn');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.barVisible, s.selected], [false, false, []]);
  } finally {
    await app.close();
  }
});

test('select-all across views: equal counts count as all selected', async () => {
  const docs = docsOf(
    [
      note('x1', { category: 'X' }),
      note('x2', { category: 'X' }),
      note('x3', { category: 'X' }),
      note('y1', { category: 'Y' }),
      note('y2', { category: 'Y' }),
      note('y3', { category: 'Y' }),
    ],
    ['X', 'Y']
  );
  const app = await openThree(docs);
  const { page } = app;
  try {
    await rightClick(page, 'x1');
    await later(page, 700);
    await press(page, 'x2');
    await later(page, 700);
    await press(page, 'x3');
    // Show category Y: three notes, none of them selected.
    await page.click('#categorySelectBtn');
    await page.locator('#categoryDropdownList > *', { hasText: /^Y/ }).first().click();
    let s = await uiState(page);
    assert.deepEqual([s.selecting, s.count, s.selectAll], [true, '3', '取消全选']);
    const headings = await page.$$eval('#fileList .file-group-title', (hs) =>
      hs.map((h) => h.textContent)
    );
    assert.deepEqual(headings, ['筛选结果', '已选择记事']);
    await page.click('#selectAllBtn');
    s = await uiState(page);
    assert.deepEqual([s.selecting, s.barVisible], [false, false]);
    assert.deepEqual(await page.$$eval('#fileList .file-item', (rs) => rs.length), 3);
  } finally {
    await app.close();
  }
});

test('batch buttons with nothing selected ask for a selection', async (t) => {
  for (const id of ['batchExportBtn', 'batchDeleteBtn', 'batchRestoreBtn', 'batchPurgeBtn']) {
    await t.test(id, async () => {
      const app = await openApp(browser, { docs: THREE });
      try {
        // The bar is off screen outside selection mode; a click that still arrives is refused.
        await app.page.$eval(`#${id}`, (b) => /** @type {HTMLElement} */ (b).click());
        assert.equal(await toastText(app), '请先选择记事');
        assert.equal(app.host.writes.length, 0);
      } finally {
        await app.close();
      }
    });
  }
});

test('the batch bar shows export and delete outside the trash view, cancel leaves the mode', async () => {
  const app = await openThree();
  const { page } = app;
  try {
    await rightClick(page, 'b');
    const shown = await page.$$eval('#batchBar button', (bs) =>
      bs.filter((b) => getComputedStyle(b).display !== 'none').map((b) => b.textContent?.trim())
    );
    assert.deepEqual(shown, ['全选', '导出', '删除', '取消']);
    assert.equal(await page.$eval('#batchCount', (e) => e.textContent), '已选 1 项');
    await page.click('#batchCancelBtn');
    const s = await uiState(page);
    assert.deepEqual([s.selecting, s.barVisible, s.selected], [false, false, []]);
  } finally {
    await app.close();
  }
});

test('the export button hands the selection to the exporter and leaves selection mode', async () => {
  const app = await openApp(browser, { docs: THREE });
  const { page } = app;
  try {
    await rightClick(page, 'c');
    await page.click(rowSel('a'));
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('#batchExportBtn'),
    ]);
    assert.match(download.suggestedFilename(), /_2条\.json$/);
    const { readFileSync } = await import('node:fs');
    const backup = JSON.parse(readFileSync(await download.path(), 'utf8'));
    assert.deepEqual(
      backup.files.map((f) => f.title),
      ['a', 'c'],
      'the store order, whatever the selection order'
    );
    const s = await uiState(page);
    assert.deepEqual([s.selecting, s.barVisible], [false, false]);
  } finally {
    await app.close();
  }
});

test('Escape outside selection mode: insert menu, then media menu, then the media selection', async (t) => {
  const TABLE =
    '<table class="media-block" style="width:100%;"><tbody><tr><td>left</td><td>right</td></tr></tbody></table>';
  const svg = encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="80"><rect width="200" height="80" fill="#36c"/></svg>'
  );
  const PICTURE = `<span class="media-block" contenteditable="false"><img class="media-resizable" src="data:image/svg+xml,${svg}" alt="p"></span>`;
  const docs = docsOf([note('a', { content: `<p>text</p>${TABLE}<p>${PICTURE}</p>` }), note('b')]);
  const shown = (page) =>
    page.evaluate(() => ({
      font: !!document.getElementById('fontPanel')?.classList.contains('visible'),
      insert: !!document.getElementById('insertMenu')?.classList.contains('visible'),
      menu: !!document.getElementById('mediaMenu')?.classList.contains('visible'),
      frame: !!document.getElementById('mediaResizer')?.classList.contains('active'),
    }));
  const none = { font: false, insert: false, menu: false, frame: false };
  const cases = [
    {
      name: 'the font panel stays open',
      open: (page) => page.click('#fontToolBtn'),
      before: { ...none, font: true },
      after: { ...none, font: true },
    },
    {
      name: 'the insert menu closes',
      open: (page) => page.click('#insertToolBtn'),
      before: { ...none, insert: true },
      after: none,
    },
    {
      name: 'the media menu closes',
      open: (page) => page.click('#contentEditor table', { button: 'right' }),
      before: { ...none, menu: true },
      after: none,
    },
    {
      name: 'a selected picture is deselected',
      open: (page) => page.click('#contentEditor img'),
      before: { ...none, frame: true },
      after: none,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, { docs });
      const { page } = app;
      try {
        await page.click(rowSel('a'));
        await c.open(page);
        assert.deepEqual(await shown(page), c.before);
        await page.keyboard.press('Escape');
        assert.deepEqual(await shown(page), c.after);
      } finally {
        await app.close();
      }
    });
  }
});

test('Escape and back navigation leave selection mode', async (t) => {
  await t.test('Escape', async () => {
    const app = await openThree();
    try {
      await rightClick(app.page, 'a');
      await app.page.keyboard.press('Escape');
      const s = await uiState(app.page);
      assert.deepEqual([s.selecting, s.barVisible], [false, false]);
    } finally {
      await app.close();
    }
  });
  await t.test(
    'with the find panel open, Escape leaves selection mode first, then closes the panel',
    async () => {
      const app = await openThree();
      const { page } = app;
      try {
        await press(page, 'a');
        await page.click('#searchToolBtn');
        await page.fill('#findInput', 'body');
        const findState = () =>
          page.evaluate(() => ({
            selecting: document.getElementById('app')?.classList.contains('selecting'),
            panel: document.getElementById('searchPanel')?.classList.contains('visible'),
            marks: document.querySelectorAll('#contentEditor mark.search-hit').length,
          }));
        assert.deepEqual(await findState(), { selecting: false, panel: true, marks: 1 });
        await later(page, 700);
        await rightClick(page, 'b');
        await page.keyboard.press('Escape');
        assert.deepEqual(await findState(), { selecting: false, panel: true, marks: 1 });
        await page.keyboard.press('Escape');
        assert.deepEqual(await findState(), { selecting: false, panel: false, marks: 0 });
      } finally {
        await app.close();
      }
    }
  );
  await t.test('back navigation, twice', async () => {
    const app = await openThree();
    const { page } = app;
    try {
      for (const note of ['a', 'b']) {
        await later(page, 700);
        await rightClick(page, note);
        assert.equal((await uiState(page)).selecting, true);
        const popped = page.evaluate(
          () => new Promise((r) => addEventListener('popstate', () => r(true), { once: true }))
        );
        await page.evaluate(() => history.back());
        await popped;
        const s = await uiState(page);
        assert.deepEqual([s.selecting, s.barVisible], [false, false]);
        // The entry is pushed again, so the next back navigation still reaches the page.
        assert.deepEqual(await page.evaluate(() => history.state), { page: 'pellimo' });
      }
    } finally {
      await app.close();
    }
  });
});
