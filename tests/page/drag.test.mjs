// Drag reordering in selection mode with real mouse input; frames are drawn by letting the
// paused page clock run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import {
  FRAME,
  dragThrough,
  pauseClock,
  later,
  rightClick,
  rowCenter,
  rowSel,
  listedIds,
  uiState,
} from './helpers/rows.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const storedIds = (app) => app.host.json(DATA_FILE).map((f) => f.id);

/** Enters selection mode by a right click on `id` and waits out the context-menu window. */
async function selectByRightClick(page, id) {
  await rightClick(page, id);
  await later(page, 700);
}

/** The vertical middle of a row and its height, in window coordinates. */
async function rowBox(page, id) {
  const box = await page.locator(rowSel(id)).boundingBox();
  if (!box) throw new Error(`no row ${id}`);
  return box;
}

test('dragging the first of three below the last makes it the third, also after a restart', async () => {
  const app = await openApp(browser, { docs: docsOf([note('a'), note('b'), note('c')]) });
  try {
    await pauseClock(app.page);
    await selectByRightClick(app.page, 'a');
    const c = await rowBox(app.page, 'c');
    await dragThrough(app.page, 'a', [c.y + c.height / 2, c.y + c.height - 2]);
    // Mid-drag: the floating copy, the gap at the end, the body marked.
    const mid = await app.page.evaluate(() => ({
      floating: document.querySelectorAll('body > .file-item.drag-floating').length,
      gapLast: document
        .getElementById('fileList')
        ?.lastElementChild?.classList.contains('drag-placeholder'),
      dragging: document.body.classList.contains('is-dragging'),
    }));
    assert.deepEqual(mid, { floating: 1, gapLast: true, dragging: true });
    await app.page.mouse.up();
    await app.settle();
    assert.deepEqual(storedIds(app), ['b', 'c', 'a']);
    assert.deepEqual(await listedIds(app.page), ['b', 'c', 'a']);
    const after = await app.page.evaluate(() => ({
      floating: document.querySelectorAll('.drag-floating, .drag-placeholder').length,
      dragging: document.body.classList.contains('is-dragging'),
    }));
    assert.deepEqual(after, { floating: 0, dragging: false });
    const s = await uiState(app.page);
    assert.deepEqual(
      [s.selecting, s.selected],
      [true, ['a']],
      'selection mode and the selection stay'
    );

    await app.restart();
    assert.deepEqual(await listedIds(app.page), ['b', 'c', 'a']);
  } finally {
    await app.close();
  }
});

test('the shown notes are written first, the others follow in their old order', async (t) => {
  const mixed = [
    note('t1', { trashed: true, trashedAt: Date.now() }),
    note('a', { category: 'X' }),
    note('t2', { trashed: true, trashedAt: Date.now(), category: 'X' }),
    note('y1', { category: 'Y' }),
    note('b', { category: 'X' }),
  ];
  const cases = [
    {
      name: 'all notes: last to the top, trashed notes behind',
      view: null,
      drag: 'b',
      to: 'a',
      want: ['b', 'a', 'y1', 't1', 't2'],
    },
    {
      name: 'all notes: dropped where it was still rewrites the order',
      view: null,
      drag: 'a',
      to: null,
      want: ['a', 'y1', 'b', 't1', 't2'],
    },
    {
      name: 'category X: its notes move ahead of all others',
      view: 'X',
      drag: 'b',
      to: 'a',
      want: ['b', 'a', 't1', 't2', 'y1'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, { docs: docsOf(mixed, ['X', 'Y']) });
      const { page } = app;
      try {
        if (c.view) {
          await page.click('#categorySelectBtn');
          await page
            .locator('#categoryDropdownList > *', { hasText: new RegExp(`^${c.view}`) })
            .first()
            .click();
        }
        await pauseClock(page);
        await selectByRightClick(page, c.drag);
        const writes = app.host.writes.length;
        const start = await rowCenter(page, c.drag);
        const target = c.to ? (await rowBox(page, c.to)).y + 2 : start.y;
        await dragThrough(page, c.drag, [target]);
        await page.mouse.up();
        await app.settle();
        assert.ok(app.host.writes.length > writes, 'the order is saved');
        assert.deepEqual(storedIds(app), c.want);
        assert.deepEqual(
          JSON.parse((await app.local()).pellimo_files_v4).map((f) => f.id),
          c.want
        );
      } finally {
        await app.close();
      }
    });
  }
});

test('dragging an unselected row selects it; a cancel keeps the order and saves nothing', async () => {
  const app = await openApp(browser, { docs: docsOf([note('a'), note('b'), note('c')]) });
  const { page } = app;
  try {
    await pauseClock(page);
    await selectByRightClick(page, 'a');
    await app.settle();
    const writes = app.host.writes.length;
    const pointerId = page.evaluate(
      () =>
        new Promise((r) =>
          addEventListener('pointerdown', (e) => r(e.pointerId), { once: true, capture: true })
        )
    );
    const c = await rowBox(page, 'c');
    await dragThrough(page, 'b', [c.y + c.height - 2]);
    const s = await uiState(page);
    assert.equal(s.count, '2', 'the dragged row joined the selection');
    assert.equal(await page.$eval(rowSel('b'), (r) => r.classList.contains('selected')), true);
    // The engine gives up the gesture (as for a touch taken over by the system).
    await page.$eval(
      rowSel('b'),
      (r, id) =>
        r.dispatchEvent(new PointerEvent('pointercancel', { pointerId: id, bubbles: true })),
      await pointerId
    );
    await page.mouse.up();
    await later(page, 700);
    await app.settle();
    assert.deepEqual(await listedIds(page), ['a', 'b', 'c']);
    assert.equal(app.host.writes.length, writes, 'nothing saved');
    const left = await page.evaluate(
      () =>
        document.querySelectorAll('.drag-floating, .drag-placeholder, .drag-source-hidden').length
    );
    assert.equal(left, 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('is-dragging')), false);
  } finally {
    await app.close();
  }
});

test('with a search keyword a move neither drags nor selects, and a long press only selects', async () => {
  const app = await openApp(browser, { docs: docsOf([note('a1'), note('a2'), note('a3')]) });
  const { page } = app;
  try {
    await page.fill('#searchInput', 'a');
    await pauseClock(page);
    await selectByRightClick(page, 'a1');
    await dragThrough(page, 'a2', [(await rowBox(page, 'a3')).y + 30]);
    let marks = await page.evaluate(() => ({
      dragging: document.body.classList.contains('is-dragging'),
      parts: document.querySelectorAll('.drag-floating, .drag-placeholder, .drag-ready').length,
    }));
    assert.deepEqual(marks, { dragging: false, parts: 0 });
    await page.mouse.up();
    assert.deepEqual((await uiState(page)).selected, ['a1']);

    await later(page, 700);
    const at = await rowCenter(page, 'a3');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await later(page, 450);
    marks = await page.evaluate(() => ({
      dragging: document.body.classList.contains('is-dragging'),
      parts: document.querySelectorAll('.drag-ready').length,
    }));
    assert.deepEqual(marks, { dragging: false, parts: 0 });
    await page.mouse.up();
    assert.deepEqual((await uiState(page)).selected, ['a1', 'a3']);
    assert.deepEqual(storedIds(app), ['a1', 'a2', 'a3']);
  } finally {
    await app.close();
  }
});

test('near the bottom edge the list scrolls 10 px per drawn frame, and stops with the pointer', async () => {
  const many = Array.from({ length: 40 }, (_, i) => note(`n${String(i).padStart(2, '0')}`));
  const app = await openApp(browser, { docs: docsOf(many) });
  const { page } = app;
  try {
    await pauseClock(page);
    await selectByRightClick(page, 'n00');
    const list = await page.locator('#fileList').boundingBox();
    assert.ok(list);
    const scrollTop = () => page.$eval('#fileList', (l) => l.scrollTop);
    const at = await dragThrough(page, 'n00', []);
    assert.equal(await scrollTop(), 0);
    const nearBottom = list.y + list.height - 10;
    await page.mouse.move(at.x, nearBottom);
    await later(page, FRAME);
    assert.equal(await scrollTop(), 10);
    await page.mouse.move(at.x, nearBottom + 1);
    await later(page, FRAME);
    assert.equal(await scrollTop(), 20);
    // Several moves before one frame draw once.
    await page.mouse.move(at.x, nearBottom);
    await page.mouse.move(at.x, nearBottom + 1);
    await later(page, FRAME);
    assert.equal(await scrollTop(), 30);
    await later(page, 500);
    assert.equal(await scrollTop(), 30, 'a resting pointer does not keep scrolling');
    await page.mouse.up();
  } finally {
    await app.close();
  }
});
