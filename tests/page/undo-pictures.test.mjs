// Undo and redo of the picture commands: inserting, resizing, moving and deleting a picture are
// undone and redone by the keys, each stored like an edit, and none leaves the picture's frame.
import { test, before, after } from 'node:test';
import { launchBrowser } from './helpers/app.mjs';
import { makePicture, insertThroughMenu } from './helpers/pictures.mjs';
import { selectText } from './helpers/editor.mjs';
import { checkUndoRedo } from './helpers/undo.mjs';
import { later, FRAME } from './helpers/rows.mjs';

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

/** The centre of the first picture in the body. */
async function pictureCentre(page) {
  const r = await page.locator('#contentEditor img').boundingBox();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}

/** A drag of the mouse from `from` by (dx, dy) in small steps, a drawn frame after each. */
async function drag(page, from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) {
    await page.mouse.move(from.x + (dx * i) / 5, from.y + (dy * i) / 5);
    await later(page, FRAME);
  }
  await page.mouse.up();
}

const CASES = [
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

for (const c of CASES) test(`undo and redo: ${c.name}`, () => checkUndoRedo(browser, c));
