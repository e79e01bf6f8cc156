// The font and paragraph panels: each command's markup on a fixture body, the selection it
// keeps, and that the note is stored at once; the size limits; the panel marks; clearing the body.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './helpers/app.mjs';
import {
  openWithNotes,
  openNote,
  bodyHTML,
  selectText,
  selectionText,
  paste,
} from './helpers/editor.mjs';
import { note, storedContent } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const FONT_SONG = 'font-family: SimSun, &quot;Songti SC&quot;, serif;';

/** Clicks an item of the font or paragraph panel, opening the panel first. */
async function panelClick(app, panel, selector) {
  const open = await app.page.$eval(`#${panel}`, (p) => p.classList.contains('visible'));
  if (!open) await app.page.click(panel === 'fontPanel' ? '#fontToolBtn' : '#paragraphToolBtn');
  await app.page.click(`#${panel} ${selector}`);
}

/** Sets the size slider the way dragging it does: a new value and an input event. */
async function slide(app, value) {
  await app.page.$eval(
    '#fontSizeSlider',
    (s, v) => {
      s.value = String(v);
      s.dispatchEvent(new Event('input', { bubbles: true }));
    },
    value
  );
}

/** The stored body of the open note, read back synchronously from local storage. */
const storedNow = (app, id) =>
  app.page.evaluate(
    (id) => JSON.parse(localStorage.getItem('pellimo_files_v4')).find((f) => f.id === id).content,
    id
  );

const cases = [
  {
    name: 'font family on a selected word',
    body: '<p>hello world</p>',
    select: ['world'],
    act: (app) => panelClick(app, 'fontPanel', '.font-item:nth-child(2)'),
    html: `<p>hello <span style="${FONT_SONG}">world</span></p>`,
    selection: 'world',
  },
  {
    name: 'colour on a selected word',
    body: '<p>hello world</p>',
    select: ['world'],
    act: (app) => panelClick(app, 'fontPanel', '.color-item[data-color="#e53935"]'),
    html: '<p>hello <span style="color: rgb(229, 57, 53);">world</span></p>',
    selection: 'world',
  },
  {
    name: 'font at a caret applies to the text typed next',
    body: '<p>ab</p>',
    select: ['ab', 1],
    act: async (app) => {
      await panelClick(app, 'fontPanel', '.font-item:nth-child(2)');
      await app.page.keyboard.type('XY');
    },
    html: `<p>a<span style="${FONT_SONG}">XY</span>b</p>`,
    typed: true,
  },
  {
    name: 'A+ twice: the span of the first step takes the second size',
    body: '<p>hello world</p>',
    select: ['world'],
    act: async (app) => {
      await panelClick(app, 'fontPanel', '[data-size-action="increase"]');
      await panelClick(app, 'fontPanel', '[data-size-action="increase"]');
    },
    html: '<p>hello <span style="font-size: 20px;">world</span></p>',
    selection: 'world',
    slider: '20',
  },
  {
    name: 'a slider drag over one selection: one span, at the last size',
    body: '<p>hello world</p>',
    select: ['hello'],
    act: async (app) => {
      for (const v of [17, 18, 19, 20, 24, 30]) await slide(app, v);
    },
    html: '<p><span style="font-size: 30px;">hello</span> world</p>',
    selection: 'hello',
  },
  {
    name: 'a slider drag at a caret: one empty span, typing takes the last size',
    body: '<p>hello world</p>',
    select: ['hello world', 5],
    act: async (app) => {
      for (const v of [20, 25, 30]) await slide(app, v);
      await app.page.keyboard.type('XY');
    },
    html: '<p>hello<span style="font-size: 30px;">\u200BXY</span> world</p>',
    stored: '<p>hello<span style="font-size: 30px;">XY</span> world</p>',
    typed: true,
  },
  {
    name: 'a size inside a coloured word: the coloured span stays, the size goes inside',
    body: '<p>hello <span style="color: red;">world</span></p>',
    select: ['world'],
    act: async (app) => {
      await slide(app, 20);
      await slide(app, 30);
    },
    html: '<p>hello <span style="color: red;"><span style="font-size: 30px;">world</span></span></p>',
    selection: 'world',
  },
  {
    name: 'size at a caret: the next typed text takes it',
    body: '<p>hello world</p>',
    select: ['hello world', 5],
    act: async (app) => {
      await slide(app, 30);
      await app.page.keyboard.type('XY');
    },
    html: '<p>hello<span style="font-size: 30px;">\u200BXY</span> world</p>',
    // The caret anchor has done its work once text stands beside it: not stored.
    stored: '<p>hello<span style="font-size: 30px;">XY</span> world</p>',
    typed: true,
  },
  {
    name: '标题 sets size and weight on the block, whose element stays a p',
    body: '<p>hello world</p><p>other</p>',
    select: ['world', 2],
    act: (app) => panelClick(app, 'paragraphPanel', '[data-format="h1"]'),
    html: '<p style="font-size: 24px; font-weight: bold;">hello world</p><p>other</p>',
  },
  {
    name: '正文 after 小标题 gives 16px and normal weight',
    body: '<div>line</div>',
    select: ['line', 1],
    act: async (app) => {
      await panelClick(app, 'paragraphPanel', '[data-format="h2"]');
      await panelClick(app, 'paragraphPanel', '[data-format="p"]');
    },
    html: '<div style="font-size: 16px; font-weight: normal;">line</div>',
  },
  {
    name: '居中 on text lying directly in the body wraps it into one div and selects it all',
    body: 'hello <b>bold</b> world',
    select: ['hello', 2],
    act: (app) => panelClick(app, 'paragraphPanel', '[data-align="center"]'),
    html: '<div style="text-align: center;">hello <b>bold</b> world</div>',
    selection: 'hello bold world',
  },
  {
    name: '右 on one paragraph of several',
    body: '<p>one</p><p>two</p>',
    select: ['two', 1],
    act: (app) => panelClick(app, 'paragraphPanel', '[data-align="right"]'),
    html: '<p>one</p><p style="text-align: right;">two</p>',
  },
  {
    name: '项目符号 turns the block into a bulleted item',
    body: '<p>abc</p><p>def</p>',
    select: ['abc', 1],
    act: (app) => panelClick(app, 'paragraphPanel', '[data-cmd="insertUnorderedList"]'),
    // The list replaces the paragraph rather than sitting inside it, which the HTML parser
    // would undo when the note is read back.
    html: '<ul><li>abc</li></ul><p>def</p>',
  },
  {
    name: '编号列表 turns the block into a numbered item',
    body: '<div>abc</div>',
    select: ['abc', 1],
    act: (app) => panelClick(app, 'paragraphPanel', '[data-cmd="insertOrderedList"]'),
    check: async (app) => {
      assert.deepEqual(
        await app.page.$$eval('#contentEditor ol > li', (l) => l.map((x) => x.textContent)),
        ['abc']
      );
    },
  },
  {
    name: '项目符号 twice: into a list and back; the item stays marked',
    body: '<p>abc</p>',
    select: ['abc', 1],
    act: async (app) => {
      await panelClick(app, 'paragraphPanel', '[data-cmd="insertUnorderedList"]');
      await panelClick(app, 'paragraphPanel', '[data-cmd="insertUnorderedList"]');
    },
    check: async (app) => {
      assert.equal(
        await app.page.$$eval('#contentEditor ul, #contentEditor li', (l) => l.length),
        0
      );
      assert.equal(await app.page.$eval('#contentEditor', (b) => b.textContent), 'abc');
      assert.deepEqual(
        await app.page.$$eval('#paragraphPanel .format-item.selected', (l) =>
          l.map((x) => x.dataset.cmd)
        ),
        ['insertUnorderedList']
      );
    },
  },
  {
    name: '无 dissolves every list of the body, left-aligns and strips inline formatting',
    body:
      '<ul><li>one</li><li>two<ol><li>deep</li></ol></li></ul>' +
      '<p style="text-align: center;"><span style="color: red; font-size: 30px;">plain</span></p>' +
      '<ol><li>three</li></ol>',
    select: ['plain'],
    act: async (app) => {
      await panelClick(app, 'paragraphPanel', '[data-format="h1"]');
      await panelClick(app, 'paragraphPanel', '[data-align="right"]');
      await panelClick(app, 'paragraphPanel', '[data-cmd="clearFormat"]');
    },
    check: async (app) => {
      const html = await bodyHTML(app);
      assert.doesNotMatch(html, /<(ul|ol|li)[\s>]/);
      assert.match(
        html,
        /^<div>one<\/div><div>two<div>deep<\/div><\/div><p[^>]*>plain<\/p><div>three<\/div>$/
      );
      assert.doesNotMatch(html, /text-align: (center|right)|color|font-size: 30px/);
      const marks = await app.page.$$eval('#paragraphPanel .selected', (l) =>
        l.map((x) => x.textContent.trim())
      );
      assert.deepEqual(marks, ['正文', '左']);
    },
    selection: 'plain',
  },
];

test('formatting table: markup, kept selection, stored at once', async () => {
  const app = await openWithNotes(
    browser,
    cases.map((c, i) => note(`f${i}`, { content: c.body }))
  );
  try {
    for (const [i, c] of cases.entries()) {
      const id = `f${i}`;
      await openNote(app, id);
      await selectText(
        app,
        /** @type {string} */ (c.select[0]),
        typeof c.select[1] === 'number' ? { caret: c.select[1] } : {}
      );
      await c.act(app);
      // Commands store the body at once; typed text follows with the 400 ms save.
      if (!c.typed) assert.equal(await storedNow(app, id), await bodyHTML(app), c.name);
      if (c.html) assert.equal(await bodyHTML(app), c.html, c.name);
      if (c.check) await c.check(app);
      if (c.selection) assert.equal(await selectionText(app), c.selection, c.name);
      if (c.slider) assert.equal(await app.page.inputValue('#fontSizeSlider'), c.slider, c.name);
      await app.page.evaluate(() => document.getElementById('contentEditor').blur());
      if (c.typed) await app.page.click(`#fileList .file-item[data-id="${id}"]`);
      assert.equal(
        await storedContent(app, id),
        c.stored ?? c.html ?? (await bodyHTML(app)),
        c.name
      );
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the size buttons step by 2 within 12 and 48; the panels keep their choices across notes', async () => {
  const app = await openWithNotes(browser, [
    note('a', { content: '<p>abc</p>' }),
    note('b', { content: '<p>xyz</p>' }),
  ]);
  try {
    await openNote(app, 'a');
    await selectText(app, 'abc');
    const steps = [
      [47, 'increase', '48'],
      [48, 'increase', '48'],
      [13, 'decrease', '12'],
      [12, 'decrease', '12'],
      [20, 'decrease', '18'],
    ];
    for (const [start, action, want] of steps) {
      await app.page.$eval(
        '#fontSizeSlider',
        (s, v) => {
          const slider = /** @type {HTMLInputElement} */ (s);
          slider.value = String(v);
        },
        start
      );
      await panelClick(app, 'fontPanel', `[data-size-action="${action}"]`);
      assert.equal(await app.page.inputValue('#fontSizeSlider'), want, `${start} ${action}`);
    }
    assert.match(await bodyHTML(app), /font-size: 18px;">abc<\/span>/);
    await panelClick(app, 'fontPanel', '.font-item:nth-child(5)');
    await panelClick(app, 'fontPanel', '.color-item:nth-child(6)');
    await panelClick(app, 'paragraphPanel', '[data-format="h2"]');
    await panelClick(app, 'paragraphPanel', '[data-align="center"]');

    await openNote(app, 'b');
    const marks = await app.page.evaluate(() =>
      Array.from(
        document.querySelectorAll('#fontPanel .selected, #paragraphPanel .selected'),
        (e) => e.textContent.trim() || /** @type {HTMLElement} */ (e).dataset.color
      )
    );
    assert.deepEqual(marks, ['楷体', '#ab47bc', '小标题', '中']);
    assert.equal(await app.page.inputValue('#fontSizeSlider'), '18');
  } finally {
    await app.close();
  }
});

test('one bottom panel at a time; a second press closes it', async () => {
  const app = await openWithNotes(browser, [note('a', { content: '<p>abc</p>' })]);
  try {
    await openNote(app, 'a');
    const state = () =>
      app.page.evaluate(() =>
        ['fontPanel', 'paragraphPanel', 'searchPanel']
          .flatMap((id) => {
            const open = document.getElementById(id).classList.contains('visible');
            return open ? [id] : [];
          })
          .concat(Array.from(document.querySelectorAll('.tool-btn.active'), (b) => b.id))
      );
    await app.page.click('#fontToolBtn');
    assert.deepEqual(await state(), ['fontPanel', 'fontToolBtn']);
    await app.page.click('#paragraphToolBtn');
    assert.deepEqual(await state(), ['paragraphPanel', 'paragraphToolBtn']);
    await app.page.click('#searchToolBtn');
    assert.deepEqual(await state(), ['searchPanel', 'searchToolBtn']);
    await app.page.click('#searchToolBtn');
    assert.deepEqual(await state(), []);
    // A closed panel takes no space once its closing (a 0.25 s transition) has run; on a busy
    // machine the clicks above can come faster than that.
    await app.page.waitForFunction(
      () => document.getElementById('searchPanel')?.getBoundingClientRect().height === 0,
      null,
      { timeout: 5000 }
    );
    assert.equal(await app.page.$eval('#fontPanel', (p) => p.getBoundingClientRect().height), 0);
  } finally {
    await app.close();
  }
});

test('clearing the body asks first; after OK the stored content is empty', async () => {
  const app = await openWithNotes(browser, [note('a', { content: '<p>some text</p>' })]);
  try {
    await openNote(app, 'a');
    const answers = [false, true];
    const asked = [];
    app.page.on('dialog', (d) => {
      asked.push(d.message());
      return answers.shift() ? d.accept() : d.dismiss();
    });
    await app.page.click('#trashBtn');
    assert.equal(await bodyHTML(app), '<p>some text</p>');
    await app.page.click('#trashBtn');
    assert.deepEqual(asked, ['确定要清空当前内容吗？', '确定要清空当前内容吗？']);
    assert.equal(await storedContent(app, 'a'), '');
    assert.equal(await app.page.textContent('#wordCount'), '共 0 字');
    // The body took the focus and, being empty, its caret anchor.
    assert.equal(await bodyHTML(app), '\u200B');
  } finally {
    await app.close();
  }
});

test('Enter at the end of a heading line starts a line of body text; inside one it splits the heading', async () => {
  const H1 = 'style="font-size: 24px; font-weight: bold;"';

  const headingCases = [
    {
      name: 'a heading paragraph, Enter at its end',
      body: '<p>hello world</p>',
      text: 'hello world',
      caret: 11,
      format: 'h1',
      html: `<p ${H1}>hello world</p><p>next</p>`,
    },
    {
      name: 'a subheading div with its own alignment, which the new line keeps',
      body: '<div style="text-align: center;">line</div>',
      text: 'line',
      caret: 4,
      format: 'h2',
      html: `<div style="text-align: center; font-size: 20px; font-weight: bold;">line</div><div style="text-align: center;">next</div>`,
    },
    {
      name: 'Enter inside a heading: both halves stay headings',
      body: '<p>hello world</p>',
      text: 'hello world',
      caret: 5,
      format: 'h1',
      html: `<p ${H1}>hello</p><p ${H1}>next world</p>`,
    },
  ];
  const app = await openWithNotes(browser, [
    ...headingCases.map((c, i) => note(`h${i}`, { content: c.body })),
    note('t', { content: '<div>表头</div>' }),
  ]);
  try {
    for (const [i, c] of headingCases.entries()) {
      await openNote(app, `h${i}`);
      await selectText(app, c.text, { caret: c.caret });
      await panelClick(app, 'paragraphPanel', `[data-format="${c.format}"]`);
      await app.page.keyboard.press('Enter');
      await app.page.keyboard.type('next');
      assert.equal(await bodyHTML(app), c.html, c.name);
      await app.page.click('#paragraphToolBtn');
    }

    // A table pasted on the line after a heading is body text too.
    await openNote(app, 't');
    await selectText(app, '表头', { caret: 2 });
    await panelClick(app, 'paragraphPanel', '[data-format="h1"]');
    await app.page.keyboard.press('Enter');
    await paste(app, { 'text/plain': 'a\tb\nc\td\n' });
    const cell = await app.page.$eval('#contentEditor td', (td) => {
      const style = getComputedStyle(td);
      return [style.fontSize, style.fontWeight];
    });
    assert.deepEqual(cell, ['16px', '400']);
  } finally {
    await app.close();
  }
});
