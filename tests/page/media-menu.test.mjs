// The media menu: opened by a long press or a right click on a picture or a table, placed at the
// pointer inside the window, closed by outside presses, scrolling and resizing; "删除" removes
// the block (with the zero-width space that stands alone after a picture) and stores the note.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { enterTrashView, makePicture, notesDocs } from './helpers/pictures.mjs';
import { storedContent } from './helpers/fixtures.mjs';

let browser;
/** @type {string} a 400 × 150 PNG: wide, so that the notes fit in the editor area unscrolled */
let pngUrl;
before(async () => {
  browser = await launchBrowser();
  pngUrl = `data:image/png;base64,${(await makePicture(browser, { w: 400, h: 150, type: 'image/png' })).toString('base64')}`;
});
after(() => browser?.close());

const picture = (style = '') =>
  `<span class="media-block" contenteditable="false" draggable="false"${style ? ` style="${style}"` : ''}>` +
  `<img class="media-resizable" draggable="false" src="${pngUrl}" alt="p.png"></span>`;
const TABLE =
  '<table class="media-block" style="width:100%;"><tbody><tr><td>left</td><td>right</td></tr></tbody></table>';

/** @param {import('./helpers/app.mjs').App} app @param {string} id */
async function openNote(app, id) {
  await app.page.click(`#fileList .file-item[data-id="${id}"]`);
  await app.page.waitForFunction(() =>
    Array.from(document.querySelectorAll('#contentEditor img')).every(
      (i) => /** @type {HTMLImageElement} */ (i).complete
    )
  );
}

/** @param {import('playwright-core').Page} page @param {string} sel */
async function centre(page, sel) {
  const b = await page.locator(sel).first().boundingBox();
  if (!b) throw new Error(`${sel} is not shown`);
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

/** The menu's top left corner while it is shown, else null. */
function menuCorner(page) {
  return page.$eval('#mediaMenu', (m) => {
    if (!m.classList.contains('visible')) return null;
    const r = m.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
}

const near = (a, b, msg) => assert.ok(Math.abs(a - b) <= 1, `${msg}: ${a} vs ${b}`);

const frameShown = (page) =>
  page.$eval('#mediaResizer', (f) => f.classList.contains('active') && f.style.display !== 'none');

/** Holds a press at `at` while moving by `move`, and reports whether the menu opened. */
async function holdPress(page, at, move) {
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  if (move) await page.mouse.move(at.x + move[0], at.y + move[1]);
  // The page's clock stands still (see below) and is moved on past the 350 ms here, so a busy
  // machine cannot let the long press fire before the move arrives.
  await page.clock.runFor(400);
  const opened = await page.$eval('#mediaMenu', (m) => m.classList.contains('visible'));
  await page.mouse.up();
  return opened;
}

test('a long press opens the menu at the press point, unless the pointer travels more than 6 px', async () => {
  const app = await openApp(browser, {
    docs: notesDocs([
      { id: 'n1', title: 'Hold', content: `<p>top</p>${picture()}\u200B${TABLE}<p>end</p>` },
    ]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const pic = '#contentEditor span.media-block';
    const cell = '#contentEditor td';
    const cases = [
      { name: 'picture, still', on: pic, move: null, opens: true },
      // Moving a picture more than 5 px starts a move, which ends the long press.
      { name: 'picture, moved 6 px', on: pic, move: [6, 0], opens: false },
      { name: 'table, moved 6 px', on: cell, move: [6, 0], opens: true },
      { name: 'table, moved 7 px', on: cell, move: [7, 0], opens: false },
    ];
    for (const c of cases) {
      const at = await centre(page, c.on);
      const opened = await holdPress(page, at, c.move);
      assert.equal(opened, c.opens, c.name);
      if (opened) {
        const corner = await menuCorner(page);
        near(corner.x, at.x, `${c.name} x`);
        near(corner.y, at.y, `${c.name} y`);
        assert.equal(await frameShown(page), false, `${c.name}: the frame hides`);
        // A press outside closes the menu and deletes nothing.
        await page.click('#contentEditor p:last-child');
        assert.equal(await menuCorner(page), null);
      }
    }
    assert.equal(await page.locator('#contentEditor .media-block').count(), 2);
  } finally {
    await app.close();
  }
});

test('a right click opens the menu at the pointer, kept 8 px inside the window; scrolling and resizing close it', async () => {
  const filler = Array.from({ length: 60 }, (_, i) => `<p>line ${i}</p>`).join('');
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Right', content: `${picture()}\u200B${filler}` }]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    const pic = await centre(page, '#contentEditor span.media-block');
    await page.mouse.click(pic.x, pic.y, { button: 'right' });
    let corner = await menuCorner(page);
    near(corner.x, pic.x, 'x');
    near(corner.y, pic.y, 'y');

    // Close to the bottom right corner of the window the menu is pushed back inside it.
    const size = page.viewportSize();
    const pushed = await page.evaluate(({ width, height }) => {
      const img = /** @type {HTMLElement} */ (document.querySelector('#contentEditor img'));
      const e = new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: width - 2,
        clientY: height - 2,
      });
      img.dispatchEvent(e);
      return e.defaultPrevented;
    }, size);
    assert.equal(pushed, true, 'the engine menu is replaced');
    corner = await menuCorner(page);
    near(corner.x + corner.w, size.width - 8, 'right edge');
    near(corner.y + corner.h, size.height - 8, 'bottom edge');

    // Scrolls the editor area and waits for its scroll event.
    const scroll = (y) =>
      page.$eval(
        '.editor-area',
        (a, y) =>
          new Promise((r) => {
            a.addEventListener('scroll', r, { once: true });
            a.scrollTop = y;
          }),
        y
      );
    await scroll(200);
    assert.equal(await menuCorner(page), null, 'a scroll closes the menu');

    await scroll(0);
    await page.mouse.click(pic.x, pic.y, { button: 'right' });
    assert.ok(await menuCorner(page));
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction(
      () => !document.getElementById('mediaMenu')?.classList.contains('visible')
    );
  } finally {
    await app.close();
  }
});

test('删除 removes the block and the zero-width space that stands alone after it, and stores the note', async () => {
  const cases = [
    {
      name: 'picture with its own zero-width space',
      content: `<p>a</p>${picture('width: 200px; height: 150px;')}\u200B<p>b</p>`,
      target: '#contentEditor span.media-block',
      want: '<p>a</p><p>b</p>',
    },
    {
      name: 'picture followed by text in the same text node',
      content: `<p>a</p>${picture('width: 200px; height: 150px;')}\u200Bmore<p>b</p>`,
      target: '#contentEditor span.media-block',
      want: '<p>a</p>\u200Bmore<p>b</p>',
      // The live body keeps the anchor the caret may stand in; next to text, it is not stored.
      stored: '<p>a</p>more<p>b</p>',
    },
    {
      name: 'table',
      content: `<p>a</p>${TABLE}<p>b</p>`,
      target: '#contentEditor td',
      want: '<p>a</p><p>b</p>',
    },
  ];
  const notes = cases.map((c, i) => ({ id: `n${i}`, title: c.name, content: c.content }));
  const app = await openApp(browser, { docs: notesDocs(notes) });
  const { page } = app;
  try {
    for (const [i, c] of cases.entries()) {
      await openNote(app, `n${i}`);
      const at = await centre(page, c.target);
      await page.mouse.click(at.x, at.y, { button: 'right' });
      await page.click('#mediaDeleteBtn');
      assert.equal(await menuCorner(page), null, c.name);
      assert.equal(await page.$eval('#contentEditor', (e) => e.innerHTML), c.want, c.name);
      assert.equal(await storedContent(app, `n${i}`), c.stored ?? c.want, c.name);
    }
    assert.equal(await page.textContent('#wordCount'), '共 2 字');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('in the read-only body nothing is deleted and a right click is left to the engine', async () => {
  const content = `<p>a</p>${picture()}\u200B<p>b</p>`;
  const app = await openApp(browser, {
    docs: notesDocs([
      { id: 'live', title: 'Live', content },
      { id: 'old', title: 'Old', content, trashed: true },
    ]),
  });
  const { page } = app;
  try {
    await openNote(app, 'live');
    const pic = await centre(page, '#contentEditor span.media-block');
    await page.mouse.click(pic.x, pic.y, { button: 'right' });
    assert.ok(await menuCorner(page));

    // The view turns to the trash while the menu is open: 删除 refuses.
    await enterTrashView(page);
    await page.waitForFunction(() =>
      document.getElementById('app')?.classList.contains('trash-view')
    );
    await page.click('#mediaDeleteBtn');
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === '当前为只读状态，无法删除图片'
    );
    assert.equal(await menuCorner(page), null);
    assert.equal(await storedContent(app, 'live'), content);

    // A trashed note's picture: no media menu, the engine's own menu stays.
    await openNote(app, 'old');
    const at = await centre(page, '#contentEditor span.media-block');
    const prevented = await page.evaluate(({ x, y }) => {
      const img = /** @type {HTMLElement} */ (document.querySelector('#contentEditor img'));
      const e = new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: x,
        clientY: y,
      });
      img.dispatchEvent(e);
      return e.defaultPrevented;
    }, at);
    assert.equal(prevented, false);
    await page.mouse.click(at.x, at.y, { button: 'right' });
    assert.equal(await menuCorner(page), null);
    assert.equal(await frameShown(page), false);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
