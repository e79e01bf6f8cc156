// A long note list keeps only the rows in and near the view in the document. These tests check
// what the user sees of it: every row where its place in the list says, every note reachable by
// scrolling, by keys and by search, and a drag that reorders the whole store correctly although
// most rows were never drawn.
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
} from './helpers/rows.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Notes n0 … n(count-1), titled "记事 <i>", in that order. */
const notes = (count) =>
  Array.from({ length: count }, (_, i) => note('n' + i, { title: '记事 ' + i }));

/** Lets the page draw two frames (the scroll event and what it sets off). */
const frames = (page) =>
  page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null))))
  );

/**
 * The drawn rows with their place: index from the id, top relative to the list's content, and
 * the view's span in the same coordinates.
 */
function drawnRows(page) {
  return page.evaluate(() => {
    const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
    const base = list.getBoundingClientRect().top - list.scrollTop;
    const rows = [...list.querySelectorAll('.file-item')].map((r) => {
      const box = r.getBoundingClientRect();
      return {
        index: Number(/** @type {HTMLElement} */ (r).dataset.id?.slice(1)),
        top: box.top - base,
        height: box.height,
        pos: r.getAttribute('aria-posinset'),
        size: r.getAttribute('aria-setsize'),
      };
    });
    return {
      rows,
      scrollTop: list.scrollTop,
      viewHeight: list.clientHeight,
      scrollHeight: list.scrollHeight,
      pad: parseFloat(getComputedStyle(list).paddingTop),
    };
  });
}

test('a long list draws the rows around the view, each at its place, and every part is reachable by scrolling', async () => {
  const COUNT = 5000;
  const app = await openApp(browser, { docs: docsOf(notes(COUNT)) });
  const { page } = app;
  try {
    const first = await drawnRows(page);
    const h = first.rows[0].height;
    assert.ok(h > 0);
    assert.ok(first.rows.length > 0 && first.rows.length < 200, `${first.rows.length} rows drawn`);
    // The list is as tall as all its rows: the scroll bar tells the list's true length.
    assert.ok(Math.abs(first.scrollHeight - (COUNT * h + 2 * first.pad)) <= 1);

    for (const where of [0, 0.37, 0.5, 1]) {
      await page.$eval(
        '#fileList',
        (l, f) => {
          l.scrollTop = f * (l.scrollHeight - l.clientHeight);
        },
        where
      );
      await frames(page);
      const shot = await drawnRows(page);
      for (const r of shot.rows) {
        assert.ok(Math.abs(r.top - (shot.pad + r.index * h)) <= 1, `row ${r.index} at ${r.top}`);
        assert.deepEqual([r.pos, r.size], [String(r.index + 1), String(COUNT)]);
      }
      // Drawn rows are consecutive and cover the whole view.
      const indexes = shot.rows.map((r) => r.index);
      assert.deepEqual(
        indexes,
        indexes.map((_, i) => indexes[0] + i)
      );
      const top = shot.rows[0].top;
      const bottom = shot.rows[shot.rows.length - 1].top + h;
      assert.ok(
        top <= Math.max(shot.scrollTop, shot.pad),
        `drawn from ${top}, view from ${shot.scrollTop}`
      );
      assert.ok(
        bottom >= Math.min(shot.scrollTop + shot.viewHeight, COUNT * h + shot.pad),
        `drawn to ${bottom}, view to ${shot.scrollTop + shot.viewHeight}`
      );
    }
    // The end of the list is the last note.
    assert.equal((await drawnRows(page)).rows.at(-1)?.index, COUNT - 1);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a long list by search and by keys: the one match, then Home, End and Down reach rows never drawn', async () => {
  const COUNT = 3000;
  const app = await openApp(browser, { docs: docsOf(notes(COUNT)) });
  const { page } = app;
  /** The focused row: its note, whether it is the active descendant and inside the view. */
  const focused = () =>
    page.evaluate(() => {
      const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
      const row = /** @type {HTMLElement | null} */ (list.querySelector('.file-item.kbd-focus'));
      if (!row) return null;
      const r = row.getBoundingClientRect();
      const l = list.getBoundingClientRect();
      return {
        id: row.dataset.id,
        active: list.getAttribute('aria-activedescendant') === row.id,
        inView: r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5,
      };
    });
  try {
    await page.fill('#searchInput', '记事 2718');
    assert.deepEqual(await app.listNames(), ['记事 2718']);
    await page.fill('#searchInput', '');
    assert.equal((await drawnRows(page)).rows[0].index, 0);

    await page.locator('#searchInput').press('ArrowDown');
    assert.deepEqual(await focused(), { id: 'n0', active: true, inView: true });
    await page.keyboard.press('End');
    assert.deepEqual(await focused(), { id: 'n2999', active: true, inView: true });
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await focused(), { id: 'n2998', active: true, inView: true });
    await page.keyboard.press('Home');
    assert.deepEqual(await focused(), { id: 'n0', active: true, inView: true });

    // Scrolled far away, the focused row is not in the document; Down goes on from it.
    await page.$eval('#fileList', (l) => {
      l.scrollTop = l.scrollHeight / 2;
    });
    await frames(page);
    assert.equal(await page.locator(rowSel('n0')).count(), 0);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await focused(), { id: 'n1', active: true, inView: true });
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#titleInput').inputValue(), '记事 1');

    // A new note made while the list is scrolled far down is listed first, and shown.
    await page.$eval('#fileList', (l) => {
      l.scrollTop = l.scrollHeight / 2;
    });
    await frames(page);
    await page.click('#newFileBtn');
    const made = await page.evaluate(() => {
      const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
      const row = /** @type {HTMLElement} */ (list.querySelector('.file-item.active'));
      const r = row.getBoundingClientRect();
      const l = list.getBoundingClientRect();
      return {
        name: row.textContent,
        first: row.getAttribute('aria-posinset'),
        inView: r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5,
      };
    });
    assert.deepEqual(made, { name: '新记事', first: '1', inView: true });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('dragging in a long list reorders the whole store, also after the list scrolled at its edge', async (t) => {
  const COUNT = 1000;
  const ids = notes(COUNT).map((n) => /** @type {string} */ (n.id));
  const storedIds = (app) => app.host.json(DATA_FILE).map((f) => f.id);

  /**
   * Selects `id` by a right click, presses it, moves 13 px to start the drag, then to each y
   * (window coordinates) with frames drawn; `edgeFrames` more frames are drawn at the last y.
   * Drops and returns the note the gap stood before when dropped (null: at the end).
   */
  async function drag(page, id, ys, edgeFrames = 0) {
    await rightClick(page, id);
    await later(page, 700);
    const at = await dragThrough(page, id, ys);
    for (let i = 0; i < edgeFrames; i++) {
      await page.mouse.move(at.x, ys.at(-1) + (i % 2));
      await later(page, FRAME);
    }
    const before = await page.evaluate(() => {
      const gap = document.querySelector('#fileList .drag-placeholder');
      let next = gap?.nextElementSibling;
      while (next && !next.classList.contains('file-item')) next = next.nextElementSibling;
      return next ? /** @type {HTMLElement} */ (next).dataset.id : null;
    });
    await page.mouse.up();
    return before;
  }

  /** The store order after moving `id` before `before` (null: to the end). */
  const moved = (order, id, before) => {
    const rest = order.filter((x) => x !== id);
    const at = before === null ? rest.length : rest.indexOf(before);
    return [...rest.slice(0, at), id, ...rest.slice(at)];
  };

  await t.test('two rows down, in the middle of the list', async () => {
    const app = await openApp(browser, { docs: docsOf(notes(COUNT)) });
    const { page } = app;
    try {
      await page.$eval('#fileList', (l) => {
        l.scrollTop = l.scrollHeight / 2;
      });
      await frames(page);
      const id = String(
        await page.$eval('#fileList', (l) => {
          const box = l.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + 40, box.top + box.height / 3);
          const row = /** @type {HTMLElement | null} */ (hit?.closest('.file-item') ?? null);
          return row?.dataset.id;
        })
      );
      const i = ids.indexOf(id);
      await pauseClock(page);
      const below = await rowCenter(page, ids[i + 2]);
      const before = await drag(page, id, [below.y + 8]);
      assert.equal(before, ids[i + 3]);
      await app.settle();
      assert.deepEqual(storedIds(app), moved(ids, id, before));
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  await t.test(
    'from the top to rows first drawn while the list scrolled at its bottom edge',
    async () => {
      const app = await openApp(browser, { docs: docsOf(notes(COUNT)) });
      const { page } = app;
      try {
        await pauseClock(page);
        const list = await page.locator('#fileList').boundingBox();
        assert.ok(list);
        const drawnBefore = await page.$$eval('#fileList .file-item', (r) => r.length);
        // 250 frames at the edge scroll the list 2500 px, far past the rows drawn at the start.
        const before = await drag(page, 'n0', [list.y + list.height - 10], 250);
        assert.ok(before !== null && ids.indexOf(before) > drawnBefore, `dropped before ${before}`);
        await app.settle();
        assert.deepEqual(storedIds(app), moved(ids, 'n0', before));
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    }
  );
});

test('a long list in selection mode with a search: headings and the selected notes outside the search sit where they belong', async () => {
  const COUNT = 3000;
  const app = await openApp(browser, { docs: docsOf(notes(COUNT)) });
  const { page } = app;
  try {
    // n2 and n3 selected by keys; the search keeps n1, n10-n19, n100-n199 and n1000-n1999.
    await page.focus('#fileList');
    for (const key of ['ArrowDown', 'ArrowDown', 'Shift+F10', 'ArrowDown', ' '])
      await page.keyboard.press(key);
    assert.equal(await page.textContent('#batchCount'), '已选 2 项');
    await page.fill('#searchInput', '记事 1');
    const matched = notes(COUNT).filter((n) => String(n.title).includes('记事 1')).length;
    await page.$eval('#fileList', (l) => {
      l.scrollTop = l.scrollHeight;
    });
    await frames(page);
    const end = await page.evaluate(() => {
      const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
      const base = list.getBoundingClientRect().top - list.scrollTop;
      const place = (/** @type {Element} */ el) => {
        const box = el.getBoundingClientRect();
        return { top: box.top - base, height: box.height };
      };
      const heading = [...list.querySelectorAll('.file-group-title')].map((h) => ({
        text: h.textContent,
        ...place(h),
      }));
      const rows = [...list.querySelectorAll('.file-item')].slice(-2).map((r) => ({
        id: /** @type {HTMLElement} */ (r).dataset.id,
        ...place(r),
      }));
      return {
        heading,
        rows,
        scrollHeight: list.scrollHeight,
        pad: parseFloat(getComputedStyle(list).paddingTop),
      };
    });
    assert.deepEqual(
      end.heading.map((h) => h.text),
      ['已选择记事']
    );
    const h = end.rows[0].height;
    const head = end.heading[0].height;
    // Above the last heading: the first heading (of the same kind's height) and every match.
    const headingTop = end.pad + head + matched * h;
    assert.ok(Math.abs(end.heading[0].top - headingTop) <= 1, `heading at ${end.heading[0].top}`);
    assert.deepEqual(
      end.rows.map((r) => r.id),
      ['n2', 'n3']
    );
    end.rows.forEach((r, k) =>
      assert.ok(Math.abs(r.top - (headingTop + head + k * h)) <= 1, `${r.id} at ${r.top}`)
    );
    assert.ok(Math.abs(end.scrollHeight - (headingTop + head + 2 * h + end.pad)) <= 1);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a press on a row of a long list that the wheel scrolls out of view does nothing on release; the row then opens with one click', async () => {
  const app = await openApp(browser, { docs: docsOf(notes(1000)) });
  const { page } = app;
  const state = () =>
    page.evaluate(() => ({
      selecting: document.getElementById('app')?.classList.contains('selecting'),
      open: document.querySelector('#fileList .file-item.active')?.getAttribute('data-id') ?? null,
      drawn: !!document.querySelector('#fileList .file-item[data-id="n2"]'),
    }));
  try {
    await pauseClock(page);
    for (const hold of [200, 600]) {
      const at = await rowCenter(page, 'n2');
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.wheel(0, 20000);
      await page.waitForFunction(
        () => !document.querySelector('#fileList .file-item[data-id="n2"]')
      );
      await later(page, hold);
      await page.mouse.up();
      await later(page, 1000);
      assert.deepEqual(
        await state(),
        { selecting: false, open: null, drawn: false },
        `held ${hold} ms`
      );
      await page.$eval('#fileList', (l) => {
        l.scrollTop = 0;
      });
      await page.waitForSelector(rowSel('n2'));
      await later(page, FRAME);
    }
    const at = await rowCenter(page, 'n2');
    await page.mouse.click(at.x, at.y);
    await later(page, FRAME);
    assert.deepEqual(await state(), { selecting: false, open: 'n2', drawn: true });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
