// Screen layout at real window sizes: the three layouts, the collapse button, the stored and
// dragged sidebar width, and the narrow-window drawer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';

const WIDE = { width: 1100, height: 740 };
const MEDIUM = { width: 800, height: 740 };
const NARROW = { width: 400, height: 740 };

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Geometry and visibility of the layout's parts, once the sidebar has stopped moving. */
async function layoutOf(page) {
  // The sidebar animates for 0.25 s; wait until two frames in a row agree.
  await page.waitForFunction(
    () => {
      const box = (id) => JSON.stringify(document.getElementById(id).getBoundingClientRect());
      const now = box('sidebar') + box('collapseBtn') + box('drawerMask');
      const same = window.__lastLayout === now;
      window.__lastLayout = now;
      return same && document.getAnimations().length === 0;
    },
    null,
    { polling: 'raf' }
  );
  return page.evaluate(() => {
    const shown = (id) => {
      const el = document.getElementById(id);
      const cs = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return cs.display !== 'none' && cs.visibility !== 'hidden' && r.width > 0 && r.height > 0;
    };
    const rect = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { x: Math.round(r.x), w: Math.round(r.width) };
    };
    return {
      sidebar: rect('#sidebar'),
      editor: rect('.editor-wrapper'),
      collapse: shown('collapseBtn') ? rect('#collapseBtn') : null,
      handle: shown('resizeHandle') ? rect('#resizeHandle') : null,
      menuOpen: shown('menuOpen'),
      sbClose: shown('sbClose'),
      mask: shown('drawerMask')
        ? Number(getComputedStyle(document.getElementById('drawerMask')).opacity)
        : 0,
      chevron: getComputedStyle(document.querySelector('#collapseBtn .chevron')).transform,
    };
  });
}

const ROTATED = 'matrix(-1, 0, 0, -1, 0, 0)';
const storedSetting = (app, key) => app.page.evaluate((k) => localStorage.getItem(k), key);

test('the three layouts, and the collapse button hiding and showing the sidebar', async () => {
  const cases = [
    // 25vw of 1100 = 275 px; 30vw of 800 = 240 px.
    { viewport: WIDE, side: 275 },
    { viewport: MEDIUM, side: 240 },
  ];
  for (const { viewport, side } of cases) {
    const app = await openApp(browser, { viewport });
    try {
      const { page } = app;
      let l = await layoutOf(page);
      assert.deepEqual(l.sidebar, { x: 0, w: side }, `${viewport.width}: sidebar`);
      assert.deepEqual(l.editor, { x: side, w: viewport.width - side });
      assert.deepEqual(l.collapse, { x: side, w: 20 }, 'collapse button sits on the sidebar edge');
      assert.deepEqual(l.handle, { x: side - 8, w: 16 }, 'handle centred on the edge');
      assert.equal(l.menuOpen || l.sbClose, false, 'no drawer arrows');
      assert.equal(l.chevron, 'none');

      await page.click('#collapseBtn');
      l = await layoutOf(page);
      // Only the sidebar's transparent 1 px border is left.
      assert.ok(l.sidebar.w <= 1, `sidebar ${l.sidebar.w} px wide`);
      assert.equal(l.editor.x + l.editor.w, viewport.width);
      assert.ok(l.editor.x <= 1);
      assert.equal(l.collapse.x, 0, 'collapse button at the window edge');
      assert.equal(l.chevron, ROTATED);
      assert.equal(l.handle, null, 'no handle while the sidebar is hidden');
      assert.equal(await storedSetting(app, 'pellimo_sidebar_collapsed'), '1');

      await page.click('#collapseBtn');
      l = await layoutOf(page);
      assert.deepEqual(l.sidebar, { x: 0, w: side });
      assert.equal(await storedSetting(app, 'pellimo_sidebar_collapsed'), '0');
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  }

  const app = await openApp(browser, { viewport: NARROW });
  try {
    const l = await layoutOf(app.page);
    assert.deepEqual(l.sidebar, { x: -400, w: 400 }, 'drawer closed: pushed out to the left');
    assert.deepEqual(l.editor, { x: 0, w: 400 });
    assert.equal(l.collapse, null);
    assert.equal(l.handle, null);
    assert.equal(l.mask, 0);
    // With no note open the open arrow stays in reach, so the list can always be reached.
    assert.equal(l.menuOpen, true);
    assert.equal(await app.page.isVisible('#emptyState'), true);
  } finally {
    await app.close();
  }
});

test('a stored width is applied clamped at start, in vw, in every wide layout', async () => {
  const cases = [
    { stored: '70', inline: '50vw', viewport: WIDE, px: 550 },
    { stored: '10', inline: '25vw', viewport: WIDE, px: 275 },
    { stored: '50', inline: '50vw', viewport: WIDE, px: 550 },
    { stored: '33.4712', inline: '33.4712vw', viewport: WIDE, px: 368 },
    { stored: '40px', inline: '40vw', viewport: WIDE, px: 440 },
    { stored: 'wide', inline: '', viewport: WIDE, px: 275 },
    { stored: '', inline: '', viewport: MEDIUM, px: 240 },
    // A stored width replaces the medium layout's 30vw default.
    { stored: '26', inline: '26vw', viewport: MEDIUM, px: 208 },
  ];
  const app = await openApp(browser, { viewport: WIDE });
  try {
    for (const c of cases) {
      await app.page.evaluate((v) => localStorage.setItem('pellimo_sidebar_width', v), c.stored);
      await app.restart();
      await app.page.setViewportSize(c.viewport);
      const got = {
        inline: await app.page.evaluate(() =>
          document.getElementById('app').style.getPropertyValue('--sidebar-w')
        ),
        px: (await layoutOf(app.page)).sidebar.w,
      };
      assert.deepEqual(got, { inline: c.inline, px: c.px }, `stored ${JSON.stringify(c.stored)}`);
    }
  } finally {
    await app.close();
  }
});

test('dragging the width handle follows the pointer between 25vw and 50vw and stores it', async () => {
  const app = await openApp(browser, { viewport: WIDE });
  try {
    const { page } = app;
    const width = () =>
      page.evaluate(() => document.getElementById('app').style.getPropertyValue('--sidebar-w'));
    const handleX = async () => {
      const b = await page.locator('#resizeHandle').boundingBox();
      return b.x + b.width / 2;
    };

    // A press and release without movement stores the width then in force.
    await page.mouse.move(await handleX(), 300);
    await page.mouse.down();
    assert.equal(
      await page.evaluate(() => document.getElementById('app').classList.contains('resizing')),
      true
    );
    await page.mouse.up();
    assert.equal(await storedSetting(app, 'pellimo_sidebar_width'), '25.00');

    const drags = [
      { to: 330, inline: `${(330 / 1100) * 100}vw`, stored: '30.00' },
      { to: 0, inline: '25vw', stored: '25.00' },
      { to: 1000, inline: '50vw', stored: '50.00' },
      { to: 401, inline: `${(401 / 1100) * 100}vw`, stored: '36.45' },
    ];
    for (const d of drags) {
      await page.mouse.move(await handleX(), 300);
      await page.mouse.down();
      await page.mouse.move(d.to, 320, { steps: 4 });
      assert.equal(await width(), d.inline, `drag to ${d.to}`);
      assert.equal(
        await page.evaluate(() => document.getElementById('app').classList.contains('resizing')),
        true
      );
      await page.mouse.up();
      assert.equal(
        await page.evaluate(() => document.getElementById('app').classList.contains('resizing')),
        false
      );
      assert.equal(
        await storedSetting(app, 'pellimo_sidebar_width'),
        d.stored,
        `stored after drag to ${d.to}`
      );
    }
    const l = await layoutOf(page);
    assert.equal(l.sidebar.w, 401);
    assert.equal(l.collapse.x, 401);

    // The dragged width survives a restart.
    await app.restart();
    assert.equal(
      await app.page.evaluate(() =>
        document.getElementById('app').style.getPropertyValue('--sidebar-w')
      ),
      '36.45vw'
    );
  } finally {
    await app.close();
  }
});

test('narrow window: the drawer opens and closes; opening a note closes it', async () => {
  const app = await openApp(browser, { viewport: NARROW });
  try {
    const { page } = app;
    await page.click('#menuOpen');
    let l = await layoutOf(page);
    assert.deepEqual(l.sidebar, { x: 0, w: 400 }, 'drawer covers the window');
    assert.equal(l.mask, 1);
    assert.equal(l.menuOpen, false);
    assert.equal(l.sbClose, true);
    // The open arrow does not write the collapse toggle; only the collapse button does.
    assert.equal(await storedSetting(app, 'pellimo_sidebar_collapsed'), null);

    await page.click('#sbClose');
    l = await layoutOf(page);
    assert.equal(l.sidebar.x, -400);
    assert.equal(l.mask, 0);

    // The mask lies under the full-width drawer; a click that reaches it closes the drawer.
    await page.click('#menuOpen');
    await layoutOf(page);
    await page.locator('#drawerMask').dispatchEvent('click');
    assert.equal((await layoutOf(page)).sidebar.x, -400);

    await page.click('#menuOpen');
    await layoutOf(page);
    await page.click('#newFileBtn');
    l = await layoutOf(page);
    assert.equal(l.sidebar.x, -400, 'the new note is shown, the drawer closed');
    assert.equal(await page.isVisible('#titleInput'), true);
    assert.equal(l.menuOpen, true);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('one class carries the state across layouts: a hidden sidebar becomes an open drawer', async () => {
  const app = await openApp(browser, { viewport: WIDE });
  try {
    const { page } = app;
    await page.click('#collapseBtn');
    await layoutOf(page);
    await page.setViewportSize(NARROW);
    let l = await layoutOf(page);
    assert.deepEqual(l.sidebar, { x: 0, w: 400 });
    assert.equal(l.mask, 1);
    await page.click('#sbClose');
    await page.setViewportSize(WIDE);
    l = await layoutOf(page);
    assert.deepEqual(l.sidebar, { x: 0, w: 275 });
    assert.equal(l.collapse.x, 275);
  } finally {
    await app.close();
  }
});
