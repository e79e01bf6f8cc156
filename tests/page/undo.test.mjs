// Undo in the page beyond single commands: the caret and the selection come back, typing and
// a command are separate steps, each note has its own history, the trash view has none, and
// search marks never come back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './helpers/app.mjs';
import { enterTrashView } from './helpers/pictures.mjs';
import { selectText } from './helpers/editor.mjs';
import { openWith, storedAfterSave, panelClick } from './helpers/undo.mjs';
import { later } from './helpers/rows.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

test('undo puts the caret where the typing was and steps back through typing and a command', async () => {
  const app = await openWith(browser, '<p>one two</p>');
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
  const app = await openWith(browser, '<p>one</p>');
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
    await later(app.page, 750);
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
