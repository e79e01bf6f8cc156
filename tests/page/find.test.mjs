// Find and replace in the body, the panels' press rule, Enter in list items, and the invariant
// that no stored note ever holds a search mark.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, DATA_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import {
  openWithNotes,
  openNote,
  bodyHTML,
  selectText,
  toastText,
  paste,
} from './helpers/editor.mjs';
import { note, storedContent } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Opens the search panel (which searches again for the text it holds), then types a find text. */
async function search(app, term) {
  if (!(await app.page.$eval('#searchPanel', (p) => p.classList.contains('visible')))) {
    await app.page.click('#searchToolBtn');
  }
  await app.page.$eval('#toast', (t) => (t.textContent = ''));
  await app.page.fill('#findInput', term);
}

const marks = (app) =>
  app.page.$$eval('#contentEditor mark.search-hit', (ms) =>
    ms.map((m) => (m.classList.contains('search-hit-current') ? '*' : '') + m.textContent)
  );
const counter = (app) => app.page.textContent('#searchCount');

const searchCases = [
  {
    name: "capitals find small and mixed letters; marks keep the note's own letters",
    body: '<p>Apple pie, apple tart, APPLE, aPPle</p>',
    term: 'APPLE',
    marks: ['*Apple', 'apple', 'APPLE', 'aPPle'],
    count: '1/4',
  },
  {
    name: 'no overlap: aaa in aaaa is one hit',
    body: '<p>aaaa</p>',
    term: 'aaa',
    marks: ['*aaa'],
    count: '1/1',
  },
  {
    name: 'a half-bold word is not found, the plain one is',
    body: '<p>hel<b>lo</b> and hello</p>',
    term: 'hello',
    marks: ['*hello'],
    count: '1/1',
  },
  {
    name: 'spaces around the term are dropped; tables are searched',
    body: '<p>cat</p><table class="media-block"><tr><td>a cat</td></tr></table>',
    term: '  cat  ',
    marks: ['*cat', 'cat'],
    count: '1/2',
  },
  {
    // "İ" lower-cases to two characters: the marks still hold exactly what matched.
    name: 'a letter whose small form is longer does not shift the marks behind it',
    body: '<p>İstanbul istanbul, İSTANBUL</p>',
    term: 'stanbul',
    marks: ['*stanbul', 'stanbul', 'STANBUL'],
    count: '1/3',
  },
  {
    name: 'a match never takes part of a letter',
    body: '<p>İ i</p>',
    term: 'i',
    marks: ['*i'],
    count: '1/1',
  },
  {
    name: 'blanks only: nothing, no message',
    body: '<p>a b</p>',
    term: '   ',
    marks: [],
    count: '0/0',
    toast: '',
  },
  {
    name: 'not found: message with the term',
    body: '<p>abc</p>',
    term: ' xyz ',
    marks: [],
    count: '0/0',
    toast: '未找到「xyz」',
  },
];

test('search table', async () => {
  const app = await openWithNotes(
    browser,
    searchCases.map((c, i) => note(`n${i}`, { content: c.body }))
  );
  try {
    for (const [i, c] of searchCases.entries()) {
      await openNote(app, `n${i}`);
      await search(app, c.term);
      assert.deepEqual(await marks(app), c.marks, c.name);
      assert.equal(await counter(app), c.count, c.name);
      if ('toast' in c) assert.equal(await toastText(app), c.toast, c.name);
      // The close button drops the marks.
      await app.page.click('#searchCloseBtn');
      assert.deepEqual(await marks(app), [], c.name);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('stepping wraps around; Enter and Shift+Enter in the find field; ↓ keeps the focus there', async () => {
  const app = await openWithNotes(browser, [note('a', { content: '<p>x1 x2</p><p>x3</p>' })]);
  try {
    await openNote(app, 'a');
    await search(app, 'x');
    const seq = [];
    for (let i = 0; i < 3; i++) {
      await app.page.press('#findInput', 'Enter');
      seq.push(await counter(app));
    }
    assert.deepEqual(seq, ['2/3', '3/3', '1/3']);
    await app.page.press('#findInput', 'Shift+Enter');
    assert.equal(await counter(app), '3/3');
    assert.deepEqual(await marks(app), ['x', 'x', '*x']);
    await app.page.click('#nextBtn');
    assert.equal(await counter(app), '1/3');
    await app.page.click('#prevBtn');
    assert.equal(await counter(app), '3/3');
    assert.equal(await app.page.evaluate(() => document.activeElement?.id), 'findInput');
    // The search tool button closes the panel and clears the marks; reopening searches again.
    await app.page.click('#searchToolBtn');
    assert.deepEqual(await marks(app), []);
    assert.equal(
      await app.page.$eval('#searchToolBtn', (b) => b.classList.contains('active')),
      false
    );
    await app.page.click('#searchToolBtn');
    assert.deepEqual(await marks(app), ['*x', 'x', 'x']);
    // Another panel closes the search panel but leaves the highlights.
    await app.page.click('#fontToolBtn');
    assert.equal(
      await app.page.$eval('#searchPanel', (p) => p.classList.contains('visible')),
      false
    );
    assert.equal((await marks(app)).length, 3);
  } finally {
    await app.close();
  }
});

const replaceCases = [
  {
    name: '$& is inserted literally',
    body: '<p>a b A</p>',
    find: 'a',
    replace: '$&',
    text: '$& b $&',
    toast: '已替换 2 处',
  },
  {
    name: 'doubling reports the count, then highlights the new occurrences',
    body: '<p>xa</p><p>a</p>',
    find: 'a',
    replace: 'aa',
    text: 'xaaaa',
    toast: '已替换 2 处',
    marks: ['*a', 'a', 'a', 'a'],
    count: '1/4',
  },
  {
    name: 'an empty replacement deletes; the word count follows the body',
    body: '<p>axbx <i>x</i>c</p>',
    find: 'X',
    replace: '',
    text: 'ab c',
    toast: '已替换 3 处',
    words: '共 3 字',
  },
  {
    name: 'replacement spaces are kept as typed',
    body: '<p>a-b</p>',
    find: '-',
    replace: ' + ',
    text: 'a + b',
    toast: '已替换 1 处',
  },
  {
    name: 'each replaced range is one match, also behind a letter whose small form is longer',
    body: '<p>İstanbul istanbul</p>',
    find: 'istanbul',
    replace: 'X',
    text: 'İstanbul X',
    toast: '已替换 1 处',
  },
  {
    name: 'nothing to replace',
    body: '<p>abc</p>',
    find: 'z',
    replace: 'y',
    text: 'abc',
    toast: '未找到可替换的内容',
    saved: false,
  },
  {
    name: 'empty find text',
    body: '<p>abc</p>',
    find: '  ',
    replace: 'y',
    text: 'abc',
    toast: '请输入要查找的内容',
    saved: false,
  },
];

test('replace-all table', async () => {
  const app = await openWithNotes(
    browser,
    replaceCases.map((c, i) => note(`r${i}`, { content: c.body }))
  );
  try {
    for (const [i, c] of replaceCases.entries()) {
      const id = `r${i}`;
      await openNote(app, id);
      await search(app, c.find);
      await app.page.fill('#replaceInput', c.replace);
      await app.settle();
      const writesBefore = app.host.writes.length;
      await app.page.press('#replaceInput', 'Enter');
      const text = await app.page.$eval('#contentEditor', (b) => b.textContent);
      assert.equal(text, c.text, c.name);
      assert.equal(await toastText(app), c.toast, c.name);
      if (c.marks) {
        assert.deepEqual(await marks(app), c.marks, c.name);
        assert.equal(await counter(app), c.count, c.name);
      }
      if (c.words) assert.equal(await app.page.textContent('#wordCount'), c.words, c.name);
      await app.settle();
      if (c.saved === false) {
        assert.equal(app.host.writes.length, writesBefore, c.name);
      } else {
        const content = await storedContent(app, id);
        assert.doesNotMatch(content, /<mark/, c.name);
        assert.equal(content.replace(/<[^>]*>/g, '').replace(/&amp;/g, '&'), c.text, c.name);
      }
      await app.page.click('#searchCloseBtn');
    }
  } finally {
    await app.close();
  }
});

test('Enter in a list item adds an empty item after it and does not split it', async () => {
  const app = await openWithNotes(browser, [
    note('l', {
      content: '<ul><li>hello world</li></ul><ol><li>a<ul><li>inner</li></ul></li></ol>',
    }),
  ]);
  try {
    await openNote(app, 'l');
    await selectText(app, 'hello world', { caret: 5 });
    await app.page.keyboard.press('Enter');
    assert.equal(
      await app.page.$eval('#contentEditor ul', (u) => u.outerHTML),
      '<ul><li>hello world</li><li>\u200B</li></ul>'
    );
    // The caret is in the new item: typing goes there, Enter there adds another.
    await app.page.keyboard.type('x');
    await app.page.keyboard.press('Enter');
    assert.deepEqual(
      await app.page.$$eval('#contentEditor > ul > li', (ls) => ls.map((l) => l.textContent)),
      ['hello world', 'x\u200B', '\u200B']
    );
    // Nested lists: the innermost item gets the sibling.
    await selectText(app, 'inner', { caret: 2 });
    await app.page.keyboard.press('Enter');
    assert.deepEqual(
      await app.page.$$eval('#contentEditor ol ul > li', (ls) => ls.map((l) => l.textContent)),
      ['inner', '\u200B']
    );
    // Saved at once, without waiting for the typing delay; the anchor of the item typed into is
    // not stored, those of the items still empty are.
    assert.equal(
      await storedContent(app, 'l'),
      (await bodyHTML(app)).replace('<li>x\u200B</li>', '<li>x</li>')
    );
  } finally {
    await app.close();
  }
});

test('no stored note ever holds a search mark, whatever is done while marks show', async () => {
  const app = await openWithNotes(browser, [
    note('m', { content: '<ul><li>hello list</li></ul><p>say hello there</p><p>hello end</p>' }),
    note('other', { content: '<p>other</p>' }),
  ]);
  try {
    await openNote(app, 'm');
    await search(app, 'hello');
    assert.equal((await marks(app)).length, 3);

    // Typing inside a highlighted word.
    await selectText(app, 'hello', { caret: 2, occurrence: 1 });
    await app.page.keyboard.type('Z');
    await app.page.waitForFunction(() =>
      /heZllo/.test(JSON.parse(localStorage.getItem('pellimo_files_v4') || '[]')[0]?.content || '')
    );
    // Formatting a highlighted word.
    await selectText(app, 'hello', { occurrence: 1 });
    await app.page.click('#fontToolBtn');
    await app.page.click('#colorList .color-item:nth-child(4)');
    // Enter in a list item whose text is highlighted.
    await app.page.click('#searchToolBtn');
    await selectText(app, 'hello', { caret: 3 });
    await app.page.keyboard.press('Enter');
    // Inserting a table at a caret inside a highlight.
    await selectText(app, 'hello', { caret: 1, occurrence: 1 });
    assert.equal(await paste(app, { 'text/plain': 'p\tq\nr\ts\n' }), true);
    assert.ok((await marks(app)).length > 0, 'the marks were showing throughout');
    // Opening another note flushes the pending save.
    await openNote(app, 'other');
    await app.settle();

    const dataWrites = app.host.writes.filter((w) => w.name === DATA_FILE);
    // The edits were stored as they went (opening a note stores nothing of its own).
    assert.ok(dataWrites.length >= 4);
    for (const w of dataWrites) assert.doesNotMatch(w.text, /search-hit|<mark/);
    const content = await storedContent(app, 'm');
    assert.match(content, /heZllo/);
    assert.match(content, /<span style="color: rgb\(229, 57, 53\);">h/);
    assert.match(content, /<table class="media-block" style="width:100%;"><tr><td>p<\/td>/);
    assert.match(content, /<li>hello list<\/li><li>\u200B<\/li>/);
    // Reopened, the body is the stored one (the parser adds the table's implied tbody).
    await openNote(app, 'm');
    assert.equal((await bodyHTML(app)).replace(/<\/?tbody>/g, ''), content);
  } finally {
    await app.close();
  }
});

test('in the trash view, search works; replacing, formatting, pasting and clearing change and save nothing', async () => {
  const app = await openWithNotes(
    browser,
    [
      note('live', { content: '<p>x</p>' }),
      note('t', { content: '<p>gone gone</p>', trashed: true, trashedAt: Date.now() }),
    ],
    { html: hooksHtml() }
  );
  try {
    const { page } = app;
    await page.evaluate(() => window.__pellimo.categories.setCategoryFilter('__trash__'));
    await openNote(app, 't');
    await app.settle();
    const writes = app.host.writes.length;
    // The bottom bar takes no pointer input in the trash view; the controls are driven directly.
    const press = (sel) => page.$eval(sel, (b) => b.click());
    await press('#searchToolBtn');
    await page.fill('#findInput', 'gone');
    assert.deepEqual(await marks(app), ['*gone', 'gone']);
    await page.fill('#replaceInput', 'kept');
    await press('#replaceAllBtn');
    assert.deepEqual(await marks(app), ['*gone', 'gone'], 'marks left as they were');

    await selectText(app, 'gone');
    await press('#fontToolBtn');
    await press('#colorList .color-item:nth-child(4)');
    assert.equal(
      await page.$eval('#colorList .color-item:nth-child(4)', (c) =>
        c.classList.contains('selected')
      ),
      true
    );
    await press('[data-size-action="increase"]');
    await press('#paragraphToolBtn');
    await press('[data-align="center"]');
    await press('[data-cmd="insertUnorderedList"]');
    await press('[data-cmd="clearFormat"]');
    assert.equal(
      await paste(app, { 'text/plain': 'a\tb\nc\td' }),
      true,
      'the engine paste is cancelled too'
    );
    await press('#trashBtn');
    assert.equal(await toastText(app), '废纸篓中的记事不能编辑');

    await press('#searchCloseBtn');
    assert.equal(await bodyHTML(app), '<p>gone gone</p>');
    await app.settle();
    assert.equal(app.host.writes.length, writes, 'nothing was stored');
  } finally {
    await app.close();
  }
});
