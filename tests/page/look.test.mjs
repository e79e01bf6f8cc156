// What the window shows, measured: boxes, stacking and colours of parts that must not cover,
// clip or hide each other, at the window sizes a user can give the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { enterTrashView, insertThroughMenu, makePicture, notesDocs } from './helpers/pictures.mjs';
import { docsOf, note } from './helpers/fixtures.mjs';
import { rightClick } from './helpers/rows.mjs';

const WIDE = { width: 1100, height: 740 };
const MEDIUM = { width: 800, height: 740 };
const NARROW = { width: 400, height: 740 };
const SMALLEST = { width: 360, height: 640 };

let browser;
/** @type {string} a 400 × 300 PNG as a data URL */
let pngUrl;
before(async () => {
  browser = await launchBrowser();
  pngUrl = `data:image/png;base64,${(await makePicture(browser, { w: 400, h: 300, type: 'image/png' })).toString('base64')}`;
});
after(() => browser?.close());

const LINES = '<p>one</p><p>two</p><p>three</p><p>four</p>';
const block = () =>
  '<span class="media-block" contenteditable="false" draggable="false">' +
  `<img class="media-resizable" draggable="false" src="${pngUrl}" alt="p.png"></span>\u200B`;

/** Resolves once nothing on the page animates and two frames in a row lay out the same. */
function settled(page) {
  return page.waitForFunction(
    () => {
      const now = JSON.stringify(
        ['sidebar', 'mediaResizer', 'batchBar', 'toast'].map((id) =>
          document.getElementById(id)?.getBoundingClientRect()
        )
      );
      const same = window.__lastLayout === now;
      window.__lastLayout = now;
      return same && document.getAnimations().length === 0;
    },
    null,
    { polling: 'raf' }
  );
}

/** Opens a note by its row and waits until its pictures have loaded. */
async function openNote(page, id) {
  await page.click(`#fileList .file-item[data-id="${id}"]`);
  await page.waitForFunction(() =>
    Array.from(document.querySelectorAll('#contentEditor img')).every(
      (i) => /** @type {HTMLImageElement} */ (i).complete
    )
  );
}

/** Selects the first picture of the body by a click on its top left part. */
async function selectPicture(page) {
  const b = await page.locator('#contentEditor span.media-block').boundingBox();
  await page.mouse.click(b.x + 40, b.y + 40);
  await page.waitForSelector('#mediaResizer.active');
}

test('the picture frame is cut to the editor area: handles over the panels take no clicks', async () => {
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'n1', title: 'Pic', content: `${LINES}${block()}<p>after</p>` }]),
  });
  const { page } = app;
  try {
    await openNote(page, 'n1');
    await selectPicture(page);
    await page.click('#fontToolBtn');
    await settled(page);
    // Each handle's centre, what the window shows there, and whether it lies in the editor area.
    const probes = await page.evaluate(() => {
      const area = /** @type {Element} */ (
        document.querySelector('.editor-area')
      ).getBoundingClientRect();
      return Array.from(document.querySelectorAll('#mediaResizer .rz-handle')).map((h) => {
        const r = h.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        const top = document.elementFromPoint(x, y);
        return {
          dir: /** @type {HTMLElement} */ (h).dataset.dir,
          inArea: y >= area.top && y <= area.bottom,
          inWindow: y < innerHeight,
          hitsFrame: !!top?.closest('#mediaResizer'),
          hitsPanels: !!top?.closest('.bottom-container, .bottom-bar'),
        };
      });
    });
    const below = probes.filter((p) => !p.inArea && p.inWindow);
    const inside = probes.filter((p) => p.inArea);
    assert.ok(
      below.length >= 2,
      `the picture reaches below the editor area: ${JSON.stringify(probes)}`
    );
    for (const p of below)
      assert.deepEqual([p.dir, p.hitsFrame, p.hitsPanels], [p.dir, false, true]);
    for (const p of inside) assert.deepEqual([p.dir, p.hitsFrame], [p.dir, true]);

    // A click on each font item under the frame's lower part picks that font.
    for (const name of ['仿宋', '默认']) {
      const item = page.locator('#fontList .font-item', { hasText: name });
      await item.click({ force: true, noWaitAfter: true });
      assert.equal(await item.evaluate((el) => el.classList.contains('selected')), true, name);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the picture frame follows the picture once the layout has settled after a window resize', async () => {
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'n1', title: 'Pic', content: `<p>one</p>${block()}` }]),
  });
  const { page } = app;
  const boxes = () =>
    page.evaluate(() => {
      const round = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round);
      };
      return {
        frame: round(document.getElementById('mediaResizer')),
        block: round(document.querySelector('#contentEditor span.media-block')),
      };
    });
  try {
    await openNote(page, 'n1');
    await selectPicture(page);
    // The medium layout's wider sidebar animates in after the window's resize event.
    for (const step of [() => page.setViewportSize(MEDIUM), () => page.setViewportSize(WIDE)]) {
      const was = (await boxes()).block;
      await step();
      await settled(page);
      const now = await boxes();
      assert.notDeepEqual(now.block, was, 'the picture moved');
      assert.deepEqual(now.frame, now.block);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the batch bar fits the smallest window in every view: whole count, every button, no scroll bar', async () => {
  // Twelve notes in each view, all selected: the longest count and the "取消全选" label.
  const ids = Array.from({ length: 12 }, (_, i) => i);
  const app = await openApp(browser, {
    viewport: SMALLEST,
    docs: docsOf([
      ...ids.map((i) => note(`a${i}`)),
      ...ids.map((i) => note(`t${i}`, { trashed: true, trashedAt: Date.now() })),
    ]),
  });
  const { page } = app;
  const measure = () =>
    page.evaluate(() => {
      const bar = /** @type {HTMLElement} */ (document.getElementById('batchBar'));
      const b = bar.getBoundingClientRect();
      const count = /** @type {HTMLElement} */ (document.getElementById('batchCount'));
      const buttons = Array.from(bar.querySelectorAll('button'))
        .filter((el) => getComputedStyle(el).display !== 'none')
        .map((el) => {
          const r = el.getBoundingClientRect();
          return {
            text: el.textContent?.trim(),
            inside: r.left >= b.left && r.right <= b.right && r.right <= innerWidth,
            whole: el.scrollWidth <= el.clientWidth,
            top: Math.round(r.top),
            grey: /^rgb\((\d+), \1, \1\)$/.test(getComputedStyle(el).backgroundColor),
          };
        });
      return {
        count: count.innerText,
        countWhole: count.scrollWidth <= count.clientWidth,
        scrolls: bar.scrollWidth > bar.clientWidth || bar.scrollHeight > bar.clientHeight,
        inWindow: b.left >= 0 && b.right <= innerWidth && b.bottom <= innerHeight + 0.5,
        buttons,
      };
    });
  try {
    await page.click('#menuOpen');
    for (const { view, first, labels } of [
      { view: 'notes', first: 'a0', labels: ['取消全选', '导出', '删除', '取消'] },
      { view: 'trash', first: 't0', labels: ['取消全选', '恢复', '彻底删除', '取消'] },
    ]) {
      if (view === 'trash') {
        await page.click('#batchCancelBtn');
        await enterTrashView(page);
      }
      // The drawer slides in: a row's place is read once it has come to rest.
      await page.waitForFunction(() => document.getAnimations().length === 0);
      await rightClick(page, first);
      await page.click('#selectAllBtn');
      await settled(page);
      const m = await measure();
      assert.equal(m.count, '已选 12 项', view);
      assert.deepEqual([m.countWhole, m.scrolls, m.inWindow], [true, false, true], view);
      assert.deepEqual(
        m.buttons.map((x) => x.text),
        labels,
        view
      );
      for (const x of m.buttons)
        assert.deepEqual([x.text, x.inside, x.whole], [x.text, true, true], view);
      // Restore is an action in colour, not the engine's grey face of a disabled-looking button.
      if (view === 'trash') assert.equal(m.buttons[1].grey, false, 'restore in colour');
      // One line: every button on the same row.
      assert.equal(
        new Set(m.buttons.map((x) => x.top)).size,
        1,
        `${view}: ${JSON.stringify(m.buttons)}`
      );
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a window widened with the drawer open shows the sidebar; the empty state says where the list is', async () => {
  const app = await openApp(browser, { viewport: NARROW, docs: docsOf([note('a')]) });
  const { page } = app;
  const look = async () => {
    await settled(page);
    return page.evaluate(() => {
      const r = /** @type {HTMLElement} */ (
        document.getElementById('sidebar')
      ).getBoundingClientRect();
      return {
        sidebar: [Math.round(r.left), Math.round(r.width)],
        empty: /** @type {HTMLElement} */ (document.getElementById('emptyState')).innerText,
      };
    });
  };
  try {
    let l = await look();
    assert.match(l.empty, /点击左上角的箭头打开记事列表/);
    assert.doesNotMatch(l.empty, /从左侧/, 'no list on the left of a narrow window');

    await page.click('#menuOpen');
    assert.deepEqual((await look()).sidebar, [0, 400], 'drawer open');
    for (const viewport of [WIDE, MEDIUM]) {
      await page.setViewportSize(viewport);
      l = await look();
      const side = viewport === WIDE ? 275 : 240;
      assert.deepEqual(l.sidebar, [0, side], `${viewport.width}: sidebar shown`);
      assert.match(l.empty, /从左侧选择一条记事查看，或点击 ＋ 新建/);
      assert.doesNotMatch(l.empty, /左上角/);
      // Back to narrow: the drawer is closed, as at every start.
      await page.setViewportSize(NARROW);
      assert.deepEqual((await look()).sidebar, [-400, 400], 'drawer closed');
      await page.click('#menuOpen');
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a message stands clear of an open bottom panel; the white swatch shows its edge on the white panel', async () => {
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'n1', title: 'Text', content: '<p>some text</p>' }]),
  });
  const { page } = app;
  const rects = () =>
    page.evaluate(() => {
      const box = (id) => {
        const r = /** @type {HTMLElement} */ (document.getElementById(id)).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom };
      };
      return { toast: box('toast'), panel: box('searchPanel') };
    });
  try {
    await openNote(page, 'n1');
    await page.click('#searchToolBtn');
    await settled(page);
    // An empty search term is answered by a message while the find panel is open.
    await page.click('#replaceAllBtn');
    await page.waitForSelector('#toast.show');
    await settled(page);
    const r = await rects();
    assert.ok(
      r.toast.bottom <= r.panel.top,
      `message ${JSON.stringify(r.toast)} over the panel ${JSON.stringify(r.panel)}`
    );

    await page.click('#fontToolBtn');
    await settled(page);

    // The white swatch, with a little of the panel around it: some pixels are not white.
    const swatch = await page.locator('#colorList .color-item[data-color="#ffffff"]').boundingBox();
    const png = await page.screenshot({
      clip: {
        x: swatch.x - 2,
        y: swatch.y - 2,
        width: swatch.width + 4,
        height: swatch.height + 4,
      },
    });
    const darkest = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d'));
      ctx.drawImage(img, 0, 0);
      const d = ctx.getImageData(0, 0, c.width, c.height).data;
      let min = 255;
      for (let i = 0; i < d.length; i += 4) min = Math.min(min, d[i], d[i + 1], d[i + 2]);
      return min;
    }, png.toString('base64'));
    assert.ok(darkest < 235, `the white swatch is drawn white on white (darkest ${darkest})`);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a new picture at the end of a long note is scrolled into sight, with its frame', async () => {
  const lines = Array.from({ length: 80 }, (_, i) => `<p>line ${i}</p>`).join('');
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'n1', title: 'Long', content: lines }]),
  });
  const { page } = app;
  try {
    await openNote(page, 'n1');
    // The caret stays in the title field, so the picture goes to the end of the body.
    await page.click('#titleInput');
    const buffer = await makePicture(browser, { w: 400, h: 300, type: 'image/png' });
    await insertThroughMenu(page, { name: 'p.png', mimeType: 'image/png', buffer });
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll('#contentEditor img')).every(
        (i) => /** @type {HTMLImageElement} */ (i).complete
      )
    );
    await settled(page);
    const seen = await page.evaluate(() => {
      const a = /** @type {Element} */ (
        document.querySelector('.editor-area')
      ).getBoundingClientRect();
      const r = /** @type {Element} */ (
        document.querySelector('#contentEditor span.media-block')
      ).getBoundingClientRect();
      const f = /** @type {HTMLElement} */ (
        document.getElementById('mediaResizer')
      ).getBoundingClientRect();
      return {
        topInSight: r.top >= a.top - 0.5 && r.top < a.bottom,
        bottomInSight: r.bottom <= a.bottom + 0.5,
        frameOnIt:
          Math.round(f.top) === Math.round(r.top) && Math.round(f.height) === Math.round(r.height),
      };
    });
    assert.deepEqual(seen, { topInSight: true, bottomInSight: true, frameOnIt: true });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('each font item is drawn in a font of its own on this system, or is marked missing', async () => {
  const app = await openApp(browser, { viewport: WIDE });
  const { page } = app;
  try {
    await page.click('#fontToolBtn');
    // The marks come once the engine has looked for each local font.
    await page.waitForFunction(() =>
      Array.from(document.fonts).every((f) => f.status === 'loaded' || f.status === 'error')
    );
    const items = await page.evaluate(async () => {
      /** Pixels of a sample drawn in a font-family list. @param {string} list @param {string} text */
      const draw = async (list, text) => {
        // A family none of whose local fonts exists makes the load fail; the list still draws.
        await document.fonts.load(`32px ${list}`, text).catch(() => {});
        const c = document.createElement('canvas');
        c.width = 320;
        c.height = 48;
        const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d'));
        ctx.font = `32px ${list}`;
        ctx.fillText(text, 4, 38);
        return Array.from(ctx.getImageData(0, 0, c.width, c.height).data).join();
      };
      const out = [];
      for (const el of Array.from(document.querySelectorAll('#fontList .font-item'))) {
        const item = /** @type {HTMLElement} */ (el);
        const first = item.style.fontFamily.split(',')[0].trim();
        const name = first.replace(/^['"]|['"]$/g, '');
        const defined = Array.from(document.fonts).some(
          (f) => f.family.replace(/^['"]|['"]$/g, '') === name
        );
        const text = `${item.textContent}永Ag`;
        // The family is found when it draws unlike a fallback behind it. A found stand-in may be
        // the very font a fallback picks (DejaVu Sans Mono for both "Courier New" and
        // monospace), so two fallbacks unlike each other are tried: a found font differs from
        // at least one, a missing family draws as each of them.
        let own = false;
        for (const fallback of ['monospace', 'serif']) {
          if ((await draw(`${first}, ${fallback}`, text)) !== (await draw(fallback, text))) {
            own = true;
          }
        }
        out.push({
          name: item.textContent,
          defined,
          missing: item.classList.contains('font-missing'),
          own,
        });
      }
      return out;
    });
    // Every family the page defines with stand-ins is either found (drawn unlike its fallback)
    // or marked; the default and the families left to the system are never marked.
    for (const it of items) {
      if (it.defined) assert.equal(it.missing, !it.own, `${it.name}: ${JSON.stringify(it)}`);
      else assert.equal(it.missing, false, it.name);
    }
    assert.ok(items.filter((it) => it.defined).length >= 7, JSON.stringify(items));
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

/**
 * The x positions (window coordinates) of the columns of a part of the window holding a dark
 * pixel.
 * @param {import('playwright-core').Page} page
 * @param {{x: number, y: number, width: number, height: number}} clip
 */
async function inkColumns(page, clip) {
  const png = await page.screenshot({ clip });
  const cols = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d'));
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let x = 0; x < c.width; x++) {
      for (let y = 0; y < c.height; y++) {
        const i = (y * c.width + x) * 4;
        if (Math.max(d[i], d[i + 1], d[i + 2]) < 140) {
          out.push(x);
          break;
        }
      }
    }
    return out;
  }, png.toString('base64'));
  return cols.map((x) => clip.x + x);
}

test('a bullet or number stands beside its text in centred, right-aligned and left-aligned lists', async () => {
  // The markup the paragraph panel makes: alignment on an item, or on the whole list.
  const content =
    '<ul><li style="text-align: center;">居中</li></ul>' +
    '<ol style="text-align: right;"><li>靠右</li></ol>' +
    '<ul><li>靠左</li></ul>';
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'l', title: 'L', content }]),
  });
  const { page } = app;
  try {
    await openNote(page, 'l');
    await settled(page);
    for (const word of ['居中', '靠右', '靠左']) {
      const { text, line } = await page.evaluate((word) => {
        const li = Array.from(document.querySelectorAll('#contentEditor li')).find(
          (l) => l.textContent === word
        );
        const range = document.createRange();
        range.selectNodeContents(/** @type {Node} */ (li));
        const t = range.getBoundingClientRect();
        const list = /** @type {HTMLElement} */ (li && li.parentElement).getBoundingClientRect();
        return {
          text: { left: t.left, top: t.top, height: t.height },
          line: { left: list.left, right: list.right },
        };
      }, word);
      const ink = await inkColumns(page, {
        x: line.left,
        y: text.top,
        width: Math.floor(text.left - line.left - 1),
        height: text.height,
      });
      assert.ok(ink.length > 0, `${word}: no bullet or number drawn`);
      const gap = text.left - Math.max(...ink);
      assert.ok(gap < 20, `${word}: the bullet or number stands ${gap}px from its text`);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the font row scrolls its last item whole into view, its scroll bar clear of the items', async () => {
  const app = await openApp(browser, {
    viewport: WIDE,
    docs: notesDocs([{ id: 'n', title: 'N', content: '' }]),
  });
  const { page } = app;
  try {
    await openNote(page, 'n');
    await page.click('#fontToolBtn');
    await settled(page);
    const m = await page.$eval('#fontList', (list) => {
      list.scrollLeft = list.scrollWidth;
      const box = list.getBoundingClientRect();
      const items = Array.from(list.querySelectorAll('.font-item')).map((i) =>
        i.getBoundingClientRect()
      );
      const inner = box.left + list.clientLeft + list.clientWidth;
      // The scroll bar's top: below the client area, or (overlay scroll bars) over its bottom.
      const barTop = Math.min(box.top + list.clientTop + list.clientHeight, box.bottom - 6);
      return {
        scrolls: list.scrollWidth > list.clientWidth,
        lastRight: items[items.length - 1].right,
        inner,
        itemsBottom: Math.max(...items.map((r) => r.bottom)),
        barTop,
      };
    });
    assert.ok(m.scrolls, 'the row is wider than the panel at this width');
    assert.ok(
      m.lastRight <= m.inner - 1,
      `the last item ends at ${m.lastRight}, the row at ${m.inner}`
    );
    assert.ok(
      m.itemsBottom <= m.barTop - 2,
      `the items end at ${m.itemsBottom}, the scroll bar starts at ${m.barTop}`
    );
  } finally {
    await app.close();
  }
});
