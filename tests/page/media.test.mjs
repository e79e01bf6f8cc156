// The selection frame of pictures in the body: resizing by its handles within the body's box,
// moving within the visible editor area, what is stored, and what a plain press does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { makePicture, notesDocs } from './helpers/pictures.mjs';
import { storedContent } from './helpers/fixtures.mjs';

let browser;
/** @type {string} a 400 × 300 PNG as a data URL */
let pngUrl;
/** @type {string} a 400 × 150 PNG, whose block fits in the editor area unscrolled */
let wideUrl;
before(async () => {
  browser = await launchBrowser();
  const url = async (w, h) =>
    `data:image/png;base64,${(await makePicture(browser, { w, h, type: 'image/png' })).toString('base64')}`;
  pngUrl = await url(400, 300);
  wideUrl = await url(400, 150);
});
after(() => browser?.close());

const block = (style = '', src = pngUrl) =>
  `<span class="media-block" contenteditable="false" draggable="false"${style ? ` style="${style}"` : ''}>` +
  `<img class="media-resizable" draggable="false" src="${src}" alt="p.png"></span>\u200B`;

const TABLE =
  '<table class="media-block" style="width:100%;"><tbody><tr><td>cell</td></tr></tbody></table>';

/** @param {import('./helpers/app.mjs').App} app @param {string} id */
async function openNote(app, id) {
  await app.page.click(`#fileList .file-item[data-id="${id}"]`);
  await app.page.waitForFunction(() =>
    Array.from(document.querySelectorAll('#contentEditor img')).every(
      (i) => /** @type {HTMLImageElement} */ (i).complete
    )
  );
}

/** Boxes (window coordinates) of the first picture block, the body, the editor area and the frame. */
function boxes(page) {
  return page.evaluate(() => {
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return {
        left: r.left,
        top: r.top,
        right: r.right,
        bottom: r.bottom,
        width: r.width,
        height: r.height,
      };
    };
    const blockEl = /** @type {HTMLElement} */ (
      document.querySelector('#contentEditor span.media-block')
    );
    const saved = blockEl.style.transform;
    blockEl.style.transform = 'none';
    const natural = box(blockEl);
    blockEl.style.transform = saved;
    const frame = document.getElementById('mediaResizer');
    return {
      block: box(blockEl),
      natural,
      body: box(document.getElementById('contentEditor')),
      area: box(document.querySelector('.editor-area')),
      frame:
        frame && frame.classList.contains('active') && frame.style.display !== 'none'
          ? box(frame)
          : null,
      transform: blockEl.style.transform,
    };
  });
}

/** @param {import('playwright-core').Page} page @param {string} sel */
async function centre(page, sel) {
  const b = await page.locator(sel).boundingBox();
  if (!b) throw new Error(`${sel} is not shown`);
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

/** A click at a point. @param {import('playwright-core').Page} page @param {{x: number, y: number}} at */
const clickAt = (page, at) => page.mouse.click(at.x, at.y);

/** Presses at `from`, moves in steps by (dx, dy), releases. */
async function drag(page, from, dx, dy, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps });
  await page.mouse.up();
}

const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 0.6, `${msg}: ${a} vs ${b}`);

test('handles resize the picture: corners in proportion, edges one side, within the body and the minimum', async () => {
  const lines = '<p>one</p><p>two</p><p>three</p><p>four</p>';
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Resize', content: `${lines}${block()}<p>after</p>` }]),
  });
  const { page } = app;
  // Each case starts from a 400 × 300 block with no margins, shifted by `at` from its place.
  // `want(start, body)` gives the box expected after the drag.
  const cases = [
    { name: 'se right 100', dir: 'se', d: [100, 0], want: (s) => [s.left, s.top, 500, 375] },
    { name: 'se only down', dir: 'se', d: [0, 100], want: (s) => [s.left, s.top, 400, 300] },
    {
      name: 'nw left 100',
      dir: 'nw',
      at: [200, 100],
      d: [-100, 0],
      want: (s) => [s.right - 500, s.bottom - 375, 500, 375],
    },
    // 24 wide at the fixed corner; 24 ÷ (4/3) = 18 is below the minimum height of 20.
    {
      name: 'se past the opposite corner',
      dir: 'se',
      d: [-500, 0],
      want: (s) => [s.left, s.top, 24, 20],
    },
    {
      name: 'e to the body edge',
      dir: 'e',
      d: [2000, 0],
      want: (s, b) => [s.left, s.top, b.right - s.left, 300],
    },
    {
      name: 'n down to 20 high',
      dir: 'n',
      d: [0, 400],
      want: (s) => [s.left, s.bottom - 20, 400, 20],
    },
    {
      name: 'se beyond the body: the largest scale that fits',
      dir: 'se',
      d: [2000, 0],
      want: (s, b) => {
        const k = Math.min((b.right - s.left) / 400, (b.bottom - s.top) / 300);
        return [s.left, s.top, 400 * k, 300 * k];
      },
    },
  ];
  try {
    await openNote(app, 'n1');
    for (const c of cases) {
      const [ax, ay] = c.at ?? [0, 0];
      await page.evaluate(
        (style) =>
          document.querySelector('#contentEditor span.media-block')?.setAttribute('style', style),
        `width: 400px; height: 300px; margin-left: 0px; margin-top: 0px; transform: translate(${ax}px, ${ay}px);`
      );
      await clickAt(page, await centre(page, '#contentEditor span.media-block'));
      const start = (await boxes(page)).block;
      const writes = app.host.writes.length;
      await drag(page, await centre(page, `#mediaResizer .h-${c.dir}`), ...c.d);
      const after = await boxes(page);
      const [left, top, width, height] = c.want(start, after.body);
      near(after.block.left, left, `${c.name} left`);
      near(after.block.top, top, `${c.name} top`);
      near(after.block.width, width, `${c.name} width`);
      near(after.block.height, height, `${c.name} height`);
      // The frame stands over the block, and every press on a handle ends in a save.
      assert.ok(after.frame, `${c.name}: frame shown`);
      assert.deepEqual(
        [after.frame.left, after.frame.top, after.frame.width, after.frame.height].map(Math.round),
        [after.block.left, after.block.top, after.block.width, after.block.height].map(Math.round),
        c.name
      );
      await app.settle();
      assert.ok(app.host.writes.length > writes, `${c.name} saved`);
    }

    // The stored block carries its size, zero margins and its offset.
    const stored = await page.evaluate(
      (html) => {
        const doc = new DOMParser().parseFromString(html, 'text/html');
        const s = /** @type {HTMLElement} */ (doc.querySelector('span.media-block')).style;
        return {
          width: s.width,
          height: s.height,
          ml: s.marginLeft,
          mt: s.marginTop,
          transform: s.transform,
        };
      },
      await storedContent(app, 'n1')
    );
    const now = await boxes(page);
    assert.equal(stored.ml, '0px');
    assert.equal(stored.mt, '0px');
    near(parseFloat(stored.width), now.block.width, 'stored width');
    near(parseFloat(stored.height), now.block.height, 'stored height');
    assert.match(stored.transform, /^translate\(-?[\d.]+px, -?[\d.]+px\)$/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a picture moves only after 5 px, stays inside the editor area, and keeps its offset after a restart', async () => {
  const app = await openApp(browser, {
    docs: notesDocs([
      { id: 'n1', title: 'Move', content: `<p>above</p>${block('', wideUrl)}${TABLE}<p>below</p>` },
    ]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    const first = await boxes(page);
    const at = await centre(page, '#contentEditor span.media-block');

    // A press and release that travels 5 px changes and stores nothing. (On a busy machine it
    // may last long enough to open the media menu; that stores nothing either.)
    const writes = app.host.writes.length;
    await drag(page, at, 3, 4, 2);
    await app.settle();
    let now = await boxes(page);
    assert.equal(app.host.writes.length, writes);
    assert.equal(now.transform, '');

    // A click selects the picture; a click on a table keeps it selected; a click on text
    // deselects it.
    await page.mouse.click(at.x, at.y);
    assert.ok((await boxes(page)).frame, 'selected by a click');
    await page.click('#contentEditor td');
    assert.ok((await boxes(page)).frame, 'still selected after a table click');
    await page.click('#contentEditor p:last-child');
    assert.equal((await boxes(page)).frame, null);

    // Dragged to the window's bottom right corner, the block stops at the area's edges.
    const win = page.viewportSize();
    await drag(page, at, win.width - 2 - at.x, win.height - 2 - at.y, 12);
    now = await boxes(page);
    near(
      now.block.left,
      Math.max(now.area.left, now.area.right - first.block.width),
      'clamped left'
    );
    near(
      now.block.top,
      Math.max(now.area.top, now.area.bottom - first.block.height),
      'clamped top'
    );
    assert.deepEqual(now.natural, first.natural, 'its place in the text stays');
    assert.deepEqual(
      [now.frame.left, now.frame.top, now.frame.width, now.frame.height].map(Math.round),
      [now.block.left, now.block.top, now.block.width, now.block.height].map(Math.round)
    );
    const content = await storedContent(app, 'n1');
    // A block that was never resized gets only the transform.
    assert.match(
      content,
      /<span class="media-block" contenteditable="false" draggable="false" style="transform: translate\([\d.]+px, [\d.]+px\);">/
    );

    await app.restart();
    await openNote(app, 'n1');
    const reopened = await boxes(app.page);
    assert.equal(reopened.transform, now.transform);
    assert.deepEqual(reopened.natural, first.natural);
    assert.deepEqual(reopened.block, now.block);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the frame hides while the picture is scrolled out of sight; the engine never drags a picture', async () => {
  const filler = Array.from({ length: 80 }, (_, i) => `<p>line ${i}</p>`).join('');
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Long', content: `${block()}${filler}` }]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    await clickAt(page, await centre(page, '#contentEditor span.media-block'));
    assert.ok((await boxes(page)).frame);
    const scroll = (y) =>
      page.evaluate(async (y) => {
        const area = /** @type {HTMLElement} */ (document.querySelector('.editor-area'));
        area.scrollTop = y;
        await new Promise((r) => area.addEventListener('scroll', r, { once: true }));
      }, y);
    await scroll(3000);
    assert.equal(await page.$eval('#mediaResizer', (f) => f.style.display), 'none');
    await scroll(0);
    const back = await boxes(page);
    assert.deepEqual(
      [back.frame.left, back.frame.top].map(Math.round),
      [back.block.left, back.block.top].map(Math.round)
    );

    const prevented = await page.$eval('#contentEditor img', (img) => {
      const e = new DragEvent('dragstart', { bubbles: true, cancelable: true });
      img.dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(prevented, true);
  } finally {
    await app.close();
  }
});
