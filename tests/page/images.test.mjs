// Picture insertion: what the insert menu stores (size and type after compression, the exact
// block markup), where the picture goes, and the fallbacks for files that are not pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import {
  decodeDataUrl,
  enterTrashView,
  insertThroughMenu,
  makeGif,
  makePicture,
  notesDocs,
} from './helpers/pictures.mjs';
import { storedContent } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** @param {import('./helpers/app.mjs').App} app @param {string} id */
async function openNote(app, id) {
  await app.page.click(`#fileList .file-item[data-id="${id}"]`);
  await app.page.waitForFunction(
    () => !document.getElementById('app')?.classList.contains('no-note')
  );
}

/** The `alt` and `src` of every picture in stored content, in document order. */
function storedPictures(app, content) {
  return app.page.evaluate((html) => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    return Array.from(doc.querySelectorAll('img')).map((i) => ({
      alt: i.getAttribute('alt'),
      src: i.getAttribute('src'),
    }));
  }, content);
}

const isBlack = ([r, g, b, a]) => r < 24 && g < 24 && b < 24 && a === 255;
const isRed = ([r, g, b, a]) => r > 200 && g < 40 && b < 40 && a === 255;

test('pictures are stored no larger than 1600 px on their longer side, PNG as PNG, the rest as JPEG', async () => {
  const cases = [
    {
      name: 'wide.jpg',
      make: { w: 4000, h: 3000, type: 'image/jpeg' },
      want: ['image/jpeg', 1600, 1200],
    },
    {
      name: 'tall.jpg',
      make: { w: 3000, h: 4000, type: 'image/jpeg' },
      want: ['image/jpeg', 1200, 1600],
    },
    {
      name: 'small.png',
      make: { w: 800, h: 600, type: 'image/png' },
      want: ['image/png', 800, 600],
    },
    { name: 'still.gif', gif: [800, 600], want: ['image/jpeg', 800, 600] },
    // 1 × 0.32 rounds to 0 and is kept at 1.
    { name: 'thin.png', make: { w: 1, h: 5000, type: 'image/png' }, want: ['image/png', 1, 1600] },
    {
      name: 'clear.png',
      make: { w: 40, h: 20, type: 'image/png', transparent: true },
      want: ['image/png', 40, 20],
      px: ([left, right]) =>
        assert.ok(left[3] === 0 && isRed(right), `PNG keeps its transparency: ${left} ${right}`),
    },
    {
      name: 'clear.webp',
      make: { w: 40, h: 20, type: 'image/webp', transparent: true },
      want: ['image/jpeg', 40, 20],
      px: ([left, right]) =>
        assert.ok(isBlack(left) && isRed(right), `transparent areas turn black: ${left} ${right}`),
    },
  ];
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Pics', content: '' }]),
  });
  try {
    await openNote(app, 'n1');
    for (const c of cases) {
      const buffer = c.gif ? makeGif(c.gif[0], c.gif[1]) : await makePicture(browser, c.make);
      const mimeType = c.gif ? 'image/gif' : c.make.type;
      await insertThroughMenu(app.page, { name: c.name, mimeType, buffer });
    }
    const pictures = await storedPictures(app, await storedContent(app, 'n1'));
    assert.deepEqual(
      pictures.map((p) => p.alt),
      cases.map((c) => c.name)
    );
    for (const [i, c] of cases.entries()) {
      const got = await decodeDataUrl(app.page, pictures[i].src, [
        [0, 0.5],
        [1, 0.5],
      ]);
      assert.deepEqual([got.type, got.w, got.h], c.want, c.name);
      c.px?.(/** @type {any} */ (got.px));
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

const BLOCK_RE = (alt) =>
  new RegExp(
    `<span class="media-block" contenteditable="false" draggable="false">` +
      `<img class="media-resizable" draggable="false" src="data:image/png;base64,[A-Za-z0-9+/=]+" alt="${alt}"></span>\u200B`
  );

test('the block goes in at the caret, replaces a selection, and the caret waits after its zero-width space', async () => {
  const png = await makePicture(browser, { w: 800, h: 600, type: 'image/png' });
  const file = (name) => ({ name, mimeType: 'image/png', buffer: png });
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Place', content: 'hello world' }]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    // Select "world" in the body.
    await page.evaluate(() => {
      const text = /** @type {Text} */ (document.getElementById('contentEditor')?.firstChild);
      const r = document.createRange();
      r.setStart(text, 6);
      r.setEnd(text, 11);
      getSelection()?.removeAllRanges();
      getSelection()?.addRange(r);
    });
    await insertThroughMenu(page, file('a.png'));
    let content = await storedContent(app, 'n1');
    assert.match(content, new RegExp(`^hello ${BLOCK_RE('a.png').source}$`));

    // The new picture is selected: the frame comes to stand over it once it has loaded and the
    // page has placed it (a frame or two after the picture is complete). Each look is kept, so
    // that past the time limit the assertions below say where the frame was.
    await page
      .waitForFunction(
        () => {
          const img = document.querySelector('#contentEditor img');
          const [frame, block] = ['#mediaResizer', '#contentEditor .media-block'].map((s) => {
            const r = document.querySelector(s)?.getBoundingClientRect();
            return r ? [r.left, r.top, r.width, r.height].map(Math.round).join() : null;
          });
          const loaded = img instanceof HTMLImageElement && img.complete;
          /** @type {any} */ (window).__placed = { loaded, frame, block };
          return loaded && !!frame && frame === block;
        },
        undefined,
        { timeout: 5000 }
      )
      .catch((e) => {
        if (e.name !== 'TimeoutError') throw e;
      });
    const seen = await page.evaluate(() => /** @type {any} */ (window).__placed);
    assert.equal(seen.frame, seen.block, 'the frame stands over the block');
    assert.ok(seen.loaded, 'the picture has loaded');
    assert.ok(await page.locator('#mediaResizer.active').isVisible());

    // Without moving the caret, a second picture follows the first one's zero-width space, and
    // typing continues after the second.
    await insertThroughMenu(page, file('b.png'));
    await page.keyboard.type('x');
    const live = await page.$eval('#contentEditor', (e) => e.innerHTML);
    assert.match(
      live,
      new RegExp(`^hello ${BLOCK_RE('a.png').source}${BLOCK_RE('b.png').source}x$`)
    );

    // With the caret in the title field, the picture goes to the end of the body.
    await page.click('#titleInput');
    await insertThroughMenu(page, file('c.png'));
    content = await storedContent(app, 'n1');
    // Stored, the anchor behind b.png has text beside it and is left out; c.png's stands alone.
    assert.match(
      content,
      new RegExp(`${BLOCK_RE('b.png').source.replace(/\u200B$/, '')}x${BLOCK_RE('c.png').source}$`)
    );
    assert.doesNotMatch(content, /style=/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('files that cannot be compressed are stored unchanged; an unreadable file inserts nothing', async () => {
  const text = Buffer.from('just some words');
  const garbage = Buffer.from('this is not a picture at all');
  const cases = [
    {
      name: 'words.txt',
      mimeType: 'text/plain',
      buffer: text,
      want: `data:text/plain;base64,${text.toString('base64')}`,
    },
    {
      name: 'broken.png',
      mimeType: 'image/png',
      buffer: garbage,
      want: `data:image/png;base64,${garbage.toString('base64')}`,
    },
    { name: '', mimeType: 'image/png', buffer: garbage, alt: '图片' },
  ];
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Odd', content: '' }]),
  });
  const { page } = app;
  try {
    await openNote(app, 'n1');
    for (const c of cases) await insertThroughMenu(page, c);
    const pictures = await storedPictures(app, await storedContent(app, 'n1'));
    assert.deepEqual(
      pictures.map((p) => p.alt),
      cases.map((c) => c.alt ?? c.name)
    );
    for (const [i, c] of cases.entries()) if (c.want) assert.equal(pictures[i].src, c.want, c.name);

    // The disk refuses the read: the engine's reader reports an error instead of the data.
    await page.evaluate(() => {
      FileReader.prototype.readAsDataURL = function () {
        setTimeout(() => this.dispatchEvent(new ProgressEvent('error')), 0);
      };
    });
    const writes = app.host.writes.length;
    await page.click('#insertToolBtn');
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.click('#insertMenu .insert-item[data-type="image"]'),
    ]);
    await chooser.setFiles({ name: 'gone.png', mimeType: 'image/png', buffer: garbage });
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === '读取文件失败'
    );
    await app.settle();
    assert.equal(await page.locator('#contentEditor .media-block').count(), cases.length);
    assert.equal(app.host.writes.length, writes);
  } finally {
    await app.close();
  }
});

test('the insert item does nothing in the read-only body', async () => {
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Live', content: 'text' }]),
  });
  const { page } = app;
  let choosers = 0;
  page.on('filechooser', () => choosers++);
  try {
    await openNote(app, 'n1');
    await page.click('#insertToolBtn');
    assert.ok(await page.$eval('#insertMenu', (m) => m.classList.contains('visible')));
    // The menu was opened before the trash view was entered, and stays open.
    await enterTrashView(page);
    await page.waitForFunction(() =>
      document.getElementById('app')?.classList.contains('trash-view')
    );
    await page.$eval('#insertMenu .insert-item[data-type="image"]', (b) =>
      /** @type {HTMLElement} */ (b).click()
    );
    assert.equal(await page.$eval('#insertMenu', (m) => m.classList.contains('visible')), false);
    // Nothing may follow the click: a chooser it opened would be reported well within this.
    await page.waitForTimeout(50);
    assert.equal(choosers, 0);
    assert.equal(await page.locator('#contentEditor .media-block').count(), 0);
  } finally {
    await app.close();
  }
});

test('a picture that does not decode goes in unchanged only up to 2 MB; slow work shows progress', async () => {
  const small = Buffer.from('not a picture, but small');
  // Made here, never committed: just over the bound, and nothing a decoder accepts.
  const large = Buffer.alloc(2 * 1024 * 1024 + 1, 0x5a);
  const app = await openApp(browser, {
    docs: notesDocs([{ id: 'n1', title: 'Big', content: '' }]),
  });
  const { page } = app;
  const refused = '无法识别该图片，且文件超过 2 MB，未插入';
  try {
    await openNote(app, 'n1');
    await insertThroughMenu(page, { name: 'small.png', mimeType: 'image/png', buffer: small });
    const cases = [
      { name: 'huge.png', mimeType: 'image/png' },
      { name: 'huge.bin', mimeType: 'application/octet-stream' },
    ];
    for (const c of cases) {
      await page.evaluate(() => {
        /** @type {HTMLElement} */ (document.getElementById('toast')).textContent = '';
      });
      await page.click('#insertToolBtn');
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.click('#insertMenu .insert-item[data-type="image"]'),
      ]);
      await chooser.setFiles({ ...c, buffer: large });
      await page.waitForFunction(
        (m) => document.getElementById('toast')?.textContent === m,
        refused
      );
    }
    await app.settle();
    const pictures = await storedPictures(app, await storedContent(app, 'n1'));
    assert.deepEqual(pictures, [
      { alt: 'small.png', src: `data:image/png;base64,${small.toString('base64')}` },
    ]);
    assert.equal(await page.locator('#contentEditor .media-block').count(), 1);

    // Decoding that takes a while: the message shows meanwhile and goes with the picture in.
    // Decoding is held until the message has shown.
    const png = await makePicture(browser, { w: 2400, h: 1200, type: 'image/png' });
    await page.evaluate(() => {
      const w = /** @type {any} */ (window);
      const decode = w.createImageBitmap.bind(w);
      const held = new Promise((r) => (w.__releaseDecoding = r));
      w.__bitmaps = 0;
      w.createImageBitmap = (/** @type {any[]} */ ...args) =>
        held.then(() => (w.__bitmaps++, decode(...args)));
    });
    await page.click('#insertToolBtn');
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.click('#insertMenu .insert-item[data-type="image"]'),
    ]);
    await chooser.setFiles({ name: 'slow.png', mimeType: 'image/png', buffer: png });
    await page.waitForFunction(() => {
      const t = document.getElementById('toast');
      return t?.classList.contains('show') && t.textContent === '正在处理图片…';
    });
    await page.evaluate(() => /** @type {any} */ (window).__releaseDecoding());
    await page.waitForFunction(
      () => document.querySelectorAll('#contentEditor .media-block').length === 2
    );
    assert.equal(
      await page.evaluate(() => document.getElementById('toast')?.classList.contains('show')),
      false
    );
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__bitmaps), 1);
    await app.settle();
    const [, slow] = await storedPictures(app, await storedContent(app, 'n1'));
    const { type, w, h } = await decodeDataUrl(page, slow.src);
    assert.deepEqual([type, w, h], ['image/png', 1600, 800]);
  } finally {
    await app.close();
  }
});

test('a picture still being made goes into the note it was inserted into, or nowhere once that note is gone or in the trash', async () => {
  const png = await makePicture(browser, { w: 40, h: 30, type: 'image/png' });
  const BLOCK =
    /<span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="data:image\/png;base64,[^"]+" alt="late.png"><\/span>/;
  const shownBetween = new RegExp(`^<p>甲${BLOCK.source}\u200B乙</p>$`);
  // Stored, the caret anchor goes once text stands beside it.
  const between = new RegExp(`^<p>甲${BLOCK.source}乙</p>$`);
  const scenarios = [
    {
      name: 'another note opened meanwhile: the picture is stored in the first, at its caret',
      meanwhile: (app) => openNote(app, 'b'),
      a: between,
      shown: 'b',
    },
    {
      name: 'the trash view and a trashed note opened meanwhile: the trashed note is not changed',
      meanwhile: async (app) => {
        await enterTrashView(app.page);
        await openNote(app, 't');
      },
      a: between,
      shown: 't',
    },
    {
      name: 'another note and then the first again: the picture is in the body shown, at its caret',
      meanwhile: async (app) => {
        await openNote(app, 'b');
        await openNote(app, 'a');
      },
      a: between,
      shown: 'a',
      live: shownBetween,
    },
    {
      name: 'the note moved to the trash meanwhile: the picture goes nowhere',
      meanwhile: async (app) => {
        // A right click long enough after the row's last click enters selection mode: the page
        // clock is moved on past the 700 ms in which it would count as that click's echo.
        await app.page.clock.install();
        await app.page.clock.fastForward(800);
        await app.page.click('#fileList .file-item[data-id="a"]', { button: 'right' });
        await app.page.click('#batchDeleteBtn');
      },
      a: /^<p>甲乙<\/p>$/,
      shown: null,
    },
  ];
  for (const s of scenarios) {
    const app = await openApp(browser, {
      docs: notesDocs([
        { id: 'a', title: 'A', content: '<p>甲乙</p>' },
        { id: 'b', title: 'B', content: '<p>别的</p>' },
        { id: 't', title: 'T', content: '<p>废</p>', trashed: true },
      ]),
    });
    const { page } = app;
    try {
      await openNote(app, 'a');
      // Decoding waits until the test lets it go. What the page does with the decoded picture
      // (making the picture, placing or dropping it) runs in the microtasks after the decode; a
      // task queued then marks that all of it has run.
      await page.evaluate(() => {
        const w = /** @type {any} */ (window);
        const decode = w.createImageBitmap.bind(w);
        let release = () => {};
        w.__release = () => release();
        w.__handled = false;
        w.createImageBitmap = (/** @type {any[]} */ ...args) =>
          new Promise((r) => (release = () => r(null))).then(() => {
            const decoded = decode(...args);
            decoded.finally(() => setTimeout(() => (w.__handled = true), 0));
            return decoded;
          });
        const body = /** @type {HTMLElement} */ (document.getElementById('contentEditor'));
        body.focus();
        const text = /** @type {Text} */ (body.querySelector('p')?.firstChild);
        getSelection()?.setBaseAndExtent(text, 1, text, 1);
        body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      });
      await page.click('#insertToolBtn');
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.click('#insertMenu .insert-item[data-type="image"]'),
      ]);
      await chooser.setFiles({ name: 'late.png', mimeType: 'image/png', buffer: png });
      await s.meanwhile(app);
      await page.evaluate(() => /** @type {any} */ (window).__release());
      await page.waitForFunction(() => /** @type {any} */ (window).__handled);
      await app.settle();
      const open = await page.evaluate(
        () => document.querySelector('#fileList .file-item.active')?.getAttribute('data-id') ?? null
      );
      assert.equal(open, s.shown, s.name);
      assert.match(await storedContent(app, 'a'), s.a, s.name);
      assert.equal(await storedContent(app, 'b'), '<p>别的</p>', s.name);
      assert.equal(await storedContent(app, 't'), '<p>废</p>', s.name);
      if (s.live) {
        assert.match(await page.$eval('#contentEditor', (b) => b.innerHTML), s.live, s.name);
      } else if (s.shown) {
        assert.equal(
          await page.locator('#contentEditor .media-block').count(),
          0,
          `${s.name}: the note shown has no picture`
        );
      }
      assert.deepEqual(app.errors, [], s.name);
    } finally {
      await app.close();
    }
  }
});
