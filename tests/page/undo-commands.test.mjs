// Undo and redo of the text commands: each is undone and redone by the keys, each undo and redo
// is stored like an edit, and none leaves search marks behind.
import { test, before, after } from 'node:test';
import { launchBrowser } from './helpers/app.mjs';
import { selectText, paste } from './helpers/editor.mjs';
import { checkUndoRedo, panelClick } from './helpers/undo.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/**
 * Selects the text (or puts the caret in it, see selectText) and picks an item of a tool's panel.
 * @param {[string, {caret?: number}?]} select  selectText's text and options
 * @param {string} tool  the toolbar button that opens the panel
 * @param {string} item  the item in the panel
 */
const fromPanel =
  ([text, opts], tool, item) =>
  async (app) => {
    await selectText(app, text, opts);
    await panelClick(app.page, tool, item);
  };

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
    act: fromPanel(['one'], '#paragraphToolBtn', '[data-cmd="insertUnorderedList"]'),
  },
  {
    name: 'font size step',
    body: '<p>one two</p>',
    act: fromPanel(['two'], '#fontToolBtn', '[data-size-action="increase"]'),
  },
  {
    name: 'colour',
    body: '<p>one two</p>',
    act: fromPanel(['two'], '#fontToolBtn', '#colorList .color-item:nth-child(4)'),
  },
  {
    name: 'heading',
    body: '<p>one</p>',
    act: fromPanel(['one', { caret: 1 }], '#paragraphToolBtn', '[data-format="h1"]'),
  },
  {
    name: 'centred',
    body: 'one',
    act: fromPanel(['one', { caret: 1 }], '#paragraphToolBtn', '[data-align="center"]'),
  },
  {
    name: 'clear formatting',
    body: '<ul><li>a</li></ul><p><b>bold</b></p>',
    act: fromPanel(['bold'], '#paragraphToolBtn', '[data-cmd="clearFormat"]'),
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
];

for (const c of CASES) test(`undo and redo: ${c.name}`, () => checkUndoRedo(browser, c));
