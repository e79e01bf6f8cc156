// Undo and redo of the text commands: each is undone and redone by the keys, each undo and redo
// is stored like an edit, and none leaves search marks behind.
import { test, before, after } from 'node:test';
import { launchBrowser } from './helpers/app.mjs';
import { selectText, paste } from './helpers/editor.mjs';
import { checkUndoRedo, panelClick } from './helpers/undo.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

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
];

for (const c of CASES) test(`undo and redo: ${c.name}`, () => checkUndoRedo(browser, c));
