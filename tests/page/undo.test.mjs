// Undo and redo in the page: every kind of change to the body is undone and redone by the keys,
// each undo and redo is stored like an edit, and none leaves search marks or a picture frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { makePicture, notesDocs, insertThroughMenu, enterTrashView } from './helpers/pictures.mjs';
import { storedContent } from './helpers/fixtures.mjs';
import { selectText, paste } from './helpers/editor.mjs';

let browser;
/** @type {string} */
let pngUrl;
/** @type {Buffer} */
let pngFile;
before(async () => {
  browser = await launchBrowser();
  pngFile = await makePicture(browser, { w: 200, h: 100, type: 'image/png' });
  pngUrl = `data:image/png;base64,${pngFile.toString('base64')}`;
});
after(() => browser?.close());

const picture = () =>
  `<p>a<span class="media-block" contenteditable="false" draggable="false">` +
  `<img class="media-resizable" draggable="false" src="${pngUrl}" alt="图片"></span>\u200Bb</p>`;

/** Opens the app with one note `n` holding `body` and opens it; returns the app. */
async function openWith(body) {
  const app = await openApp(browser, {
    docs: notesDocs([
      { id: 'n', title: 'N', content: body },
      { id: 'm', title: 'M', content: '<p>other</p>' },
    ]),
  });
  await app.page.click('#fileList .file-item[data-id="n"]');
  await app.page.waitForFunction(() =>
    Array.from(document.querySelectorAll('#contentEditor img')).every(
      (i) => /** @type {HTMLImageElement} */ (i).complete
    )
  );
  return app;
}

/**
 * The stored body of note n once the 400 ms save has had time to run and every write arrived,
 * as a reopened note shows it: parsed again (a table gets its tbody) and without the body's
 * zero-width caret anchors.
 */
async function storedAfterSave(app) {
  await app.page.waitForTimeout(450);
  const html = await storedContent(app, 'n');
  return app.page.evaluate((h) => {
    const t = document.createElement('template');
    t.innerHTML = h;
    return t.innerHTML.replace(/\u200B/g, '');
  }, html);
}

/** The centre of the first picture in the body. */
async function pictureCentre(page) {
  const r = await page.locator('#contentEditor img').boundingBox();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}

/** A drag of the mouse from `from` by (dx, dy) in small steps. */
async function drag(page, from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(from.x + (dx * i) / 5, from.y + (dy * i) / 5);
  await page.mouse.up();
}

/** Clicks a panel item as a user does: the panel's tool button first when it is closed. */
async function panelClick(page, toolBtn, item) {
  if (!(await page.$eval(toolBtn, (b) => b.classList.contains('active'))))
    await page.click(toolBtn);
  await page.click(item);
}

// (command, then Undo, then Redo): each case starts from its body, runs the command, and the
// stored body must go back to where it was after Ctrl+Z and forward again after redo.
const CASES = [
  {
    name: 'typing',
    body: '<p>one</p>',
    act: async (app) => {
      await selectText(app, 'one', { caret: 3 });
      await app.page.keyboard.type(' two');
    },
  },
  {
    name: 'bulleted list',
    body: '<p>one</p><p>two</p>',
    act: async (app) => {
      await selectText(app, 'one');
      await panelClick(app.page, '#paragraphToolBtn', '[data-cmd="insertUnorderedList"]');
    },
  },
  {
    name: 'font size step',
    body: '<p>one two</p>',
    act: async (app) => {
      await selectText(app, 'two');
      await panelClick(app.page, '#fontToolBtn', '[data-size-action="increase"]');
    },
  },
  {
    name: 'colour',
    body: '<p>one two</p>',
    act: async (app) => {
      await selectText(app, 'two');
      await panelClick(app.page, '#fontToolBtn', '#colorList .color-item:nth-child(4)');
    },
  },
  {
    name: 'heading',
    body: '<p>one</p>',
    act: async (app) => {
      await selectText(app, 'one', { caret: 1 });
      await panelClick(app.page, '#paragraphToolBtn', '[data-format="h1"]');
    },
  },
  {
    name: 'centred',
    body: 'one',
    act: async (app) => {
      await selectText(app, 'one', { caret: 1 });
      await panelClick(app.page, '#paragraphToolBtn', '[data-align="center"]');
    },
  },
  {
    name: 'clear formatting',
    body: '<ul><li>a</li></ul><p><b>bold</b></p>',
    act: async (app) => {
      await selectText(app, 'bold');
      await panelClick(app.page, '#paragraphToolBtn', '[data-cmd="clearFormat"]');
    },
  },
  {
    name: 'table paste',
    body: '<p>one</p>',
    act: async (app) => {
      await selectText(app, 'one', { caret: 3 });
      await paste(app, { 'text/plain': 'a\tb\nc\td' });
    },
  },
  {
    name: 'Enter in a list item',
    body: '<ul><li>one</li></ul>',
    act: async (app) => {
      await selectText(app, 'one', { caret: 3 });
      await app.page.keyboard.press('Enter');
    },
  },
  {
    name: 'replace all',
    body: '<p>cat and cat</p>',
    act: async (app) => {
      await app.page.click('#searchToolBtn');
      await app.page.fill('#findInput', 'cat');
      await app.page.fill('#replaceInput', 'dog');
      await app.page.click('#replaceAllBtn');
      // The find fields keep their own undo; the user goes back to the text.
      await selectText(app, 'dog', { caret: 1 });
    },
  },
  {
    name: 'clearing the body',
    body: '<p>one</p>',
    act: async (app) => {
      app.page.once('dialog', (d) => d.accept());
      await app.page.click('#trashBtn');
    },
  },
  {
    name: 'picture insert',
    body: '<p>one</p>',
    act: async (app) => {
      await selectText(app, 'one', { caret: 3 });
      await insertThroughMenu(app.page, { name: 'p.png', mimeType: 'image/png', buffer: pngFile });
    },
  },
  {
    name: 'picture resize',
    body: picture,
    act: async (app) => {
      await app.page.click('#contentEditor img');
      const h = await app.page.locator('#mediaResizer .h-se').boundingBox();
      await drag(app.page, { x: h.x + h.width / 2, y: h.y + h.height / 2 }, 40, 0);
    },
  },
  {
    name: 'picture move',
    body: picture,
    act: async (app) => drag(app.page, await pictureCentre(app.page), 30, 20),
  },
  {
    name: 'picture delete',
    body: picture,
    act: async (app) => {
      const at = await pictureCentre(app.page);
      await app.page.mouse.click(at.x, at.y, { button: 'right' });
      await app.page.click('#mediaDeleteBtn');
    },
  },
];

for (const c of CASES) {
  test(`undo and redo: ${c.name}`, async () => {
    const app = await openWith(typeof c.body === 'function' ? c.body() : c.body);
    try {
      const before = await storedAfterSave(app);
      await c.act(app);
      const changed = await storedAfterSave(app);
      assert.notEqual(changed, before, 'the command changed the stored body');
      await app.page.keyboard.press('Control+z');
      assert.equal(await storedAfterSave(app), before, 'Ctrl+Z stores the body as it was');
      const left = await app.page.evaluate(() => ({
        marks: document.querySelectorAll('#contentEditor mark').length,
        frame: document.getElementById('mediaResizer')?.classList.contains('active'),
        focus: document.activeElement?.id,
      }));
      assert.deepEqual(
        left,
        { marks: 0, frame: false, focus: 'contentEditor' },
        'no marks, no frame, the body focused'
      );
      await app.page.keyboard.press('Control+Shift+z');
      assert.equal(await storedAfterSave(app), changed, 'Ctrl+Shift+Z stores the change again');
      await app.page.keyboard.press('Control+z');
      await app.page.keyboard.press('Control+y');
      assert.equal(await storedAfterSave(app), changed, 'Ctrl+Y redoes too');
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
}

test('undo puts the caret where the typing was and steps back through typing and a command', async () => {
  const app = await openWith('<p>one two</p>');
  try {
    await selectText(app, 'one', { caret: 3 });
    await app.page.keyboard.type(' and');
    await selectText(app, 'two');
    await panelClick(app.page, '#fontToolBtn', '[data-size-action="increase"]');
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.$eval('#contentEditor', (b) => b.innerHTML), '<p>one and two</p>');
    assert.equal(
      await app.page.evaluate(() => String(getSelection())),
      'two',
      "the command's selection is back"
    );
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.$eval('#contentEditor', (b) => b.innerHTML), '<p>one two</p>');
    // Typing goes on right where " and" was.
    await app.page.keyboard.type('!');
    assert.equal(await app.page.$eval('#contentEditor', (b) => b.innerHTML), '<p>one! two</p>');
  } finally {
    await app.close();
  }
});

test('history is per note and there is none in the trash view; search marks never come back', async () => {
  const app = await openWith('<p>one</p>');
  try {
    await selectText(app, 'one', { caret: 3 });
    await app.page.keyboard.type(' more');
    // Another note and back: a fresh history, nothing to undo.
    await app.page.click('#fileList .file-item[data-id="m"]');
    await app.page.click('#fileList .file-item[data-id="n"]');
    await app.page.focus('#contentEditor');
    await app.page.keyboard.press('Control+z');
    assert.equal(await storedAfterSave(app), '<p>one more</p>');

    // Marks showing while typing: undo restores the text without any mark.
    await app.page.click('#searchToolBtn');
    await app.page.fill('#findInput', 'one');
    await selectText(app, 'more', { caret: 4 });
    await app.page.keyboard.type('!');
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.$eval('#contentEditor', (b) => b.innerHTML), '<p>one more</p>');
    assert.equal(await app.page.textContent('#searchCount'), '0/0');

    // The trash view: a trashed note's body has no undo.
    await app.page.evaluate(() => document.getElementById('searchCloseBtn')?.click());
    // A right click within 700 ms of the last tap on a row is taken as that tap's echo; this one
    // is a gesture of its own.
    await app.page.waitForTimeout(750);
    await app.page.click('#fileList .file-item[data-id="n"]', { button: 'right' });
    await app.page.click('#batchDeleteBtn');
    await enterTrashView(app.page);
    await app.page.click('#fileList .file-item[data-id="n"]');
    await app.page.focus('#contentEditor');
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.$eval('#contentEditor', (b) => b.innerHTML), '<p>one more</p>');
  } finally {
    await app.close();
  }
});
