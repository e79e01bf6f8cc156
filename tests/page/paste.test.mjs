// Paste handling: clipboard fixtures shaped as a spreadsheet and a web page put them, the
// cleaning of pasted tables, tab-separated text, the caret and the delayed save, and the focus
// of an empty body.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, DATA_FILE } from './helpers/app.mjs';
import { openWithNotes, openNote, bodyHTML, selectText, paste } from './helpers/editor.mjs';
import { note, storedContent, storedWhen } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

// What a spreadsheet puts on the clipboard for a 2 × 2 range: a whole HTML document with its own
// style sheet, column definitions and inline styles, and the same cells as tab-separated text.
const SPREADSHEET_HTML = `<html xmlns:o="urn:schemas-microsoft-com:office:office">
<head><meta http-equiv=Content-Type content="text/html; charset=utf-8">
<meta name=Generator content="Spreadsheet">
<style>
<!--table {mso-displayed-decimal-separator:"\\.";}
.xl65 {color:red; font-weight:700;}
-->
</style></head>
<body link="#0563C1" vlink="#954F72">
<!--StartFragment-->
<table border=0 cellpadding=0 cellspacing=0 width=144 height=38 style='border-collapse:
 collapse;width:108pt'>
 <col width=72 style='width:54pt'>
 <col width=72 style='width:54pt'>
 <tr height=19 style='height:14.25pt'>
  <td height=19 class=xl65 width=72 style='height:14.25pt;width:54pt'>名称</td>
  <td class=xl65 width=72 style='width:54pt'>数量</td>
 </tr>
 <tr height=19 style='height:14.25pt'>
  <td height=19 style='height:14.25pt;background:#FFFF00'>苹果</td>
  <td align=right>3</td>
 </tr>
</table>
<!--EndFragment-->
</body>
</html>`;

// A web page selection: a paragraph, a table with a head, another paragraph and a second table.
const WEB_HTML =
  '<meta charset="utf-8"><p style="color:#333">Intro text</p>' +
  '<table class="wikitable sortable" width="600"><thead><tr><th>Name</th><th>Age</th></tr></thead>' +
  '<tbody><tr><td><a href="https://example.org/x">Ann</a></td><td>31</td></tr></tbody></table>' +
  '<p>Outro text</p><table><tr><td>second table</td></tr></table>';

// Handlers and script URLs in every place a copied page could carry them.
const HOSTILE_HTML =
  '<div onclick="window.__pwned=1"><table onmouseover="window.__pwned=2" ONLOAD="x" style="">' +
  '<tr onclick="window.__pwned=3"><td style="color:red" onpointerdown="window.__pwned=4">' +
  '<a href=" JaVa\tScRiPt:window.__pwned=5" title="t">link</a>' +
  '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="window.__pwned=6">' +
  '<script>window.__pwned=7</script><iframe srcdoc="<b>x</b>"></iframe>' +
  '<svg><a href="javascript:window.__pwned=8"><text>s</text></a><script>window.__pwned=9</script></svg>' +
  '<form action="javascript:window.__pwned=10"><button formaction="vbscript:x">b</button></form>' +
  '</td></tr></table></div>';

/** Everything about a table that the cases look at. */
const describeTables = (app) =>
  app.page.$$eval('#contentEditor table', (tables) =>
    tables.map((t) => ({
      attrs: Object.fromEntries(Array.from(t.attributes, (a) => [a.name, a.value])),
      rows: Array.from(t.querySelectorAll('tr'), (r) =>
        Array.from(r.cells, (c) => c.textContent.trim())
      ),
      childTags: Array.from(t.children, (c) => c.tagName.toLowerCase()),
      after: t.nextSibling && t.nextSibling.nodeType === 3 ? t.nextSibling.data : null,
    }))
  );

const cases = [
  {
    name: 'spreadsheet range: its table with inline styles and columns; the HTML wins over the text',
    items: { 'text/html': SPREADSHEET_HTML, 'text/plain': '名称\t数量\r\n苹果\t3\r\n' },
    cancelled: true,
    tables: [
      {
        attrs: {
          border: '0',
          cellpadding: '0',
          cellspacing: '0',
          style: 'border-collapse:\n collapse;width:108pt',
          class: 'media-block',
        },
        rows: [
          ['名称', '数量'],
          ['苹果', '3'],
        ],
        childTags: ['colgroup', 'tbody'],
        after: '\u200B',
      },
    ],
    check: async (app) => {
      const html = await bodyHTML(app);
      assert.match(
        html,
        /<td height="19" class="xl65" width="72" style="height:14.25pt;width:54pt">名称<\/td>/
      );
      assert.match(html, /background:#FFFF00/);
      assert.match(
        html,
        /<colgroup><col width="72" style="width:54pt">\s*<col width="72" style="width:54pt">/
      );
      assert.doesNotMatch(html, /<style|<meta|mso-displayed|StartFragment/);
    },
  },
  {
    name: 'web page: only the first table, its classes replaced, width dropped, a full-width style',
    items: { 'text/html': WEB_HTML, 'text/plain': 'Intro text\nName\tAge\nAnn\t31\nOutro text' },
    cancelled: true,
    tables: [
      {
        attrs: { class: 'media-block', style: 'width:100%;' },
        rows: [
          ['Name', 'Age'],
          ['Ann', '31'],
        ],
        childTags: ['thead', 'tbody'],
        after: '\u200B',
      },
    ],
    check: async (app) => {
      const text = await app.page.$eval('#contentEditor', (b) => b.textContent);
      assert.doesNotMatch(text, /Intro|Outro|second table/);
      assert.match(await bodyHTML(app), /<a href="https:\/\/example.org\/x">Ann<\/a>/);
    },
  },
  {
    name: 'event-handler attributes, script URLs and scripts do not survive',
    items: { 'text/html': HOSTILE_HTML },
    cancelled: true,
    tables: [
      {
        attrs: { class: 'media-block', style: 'width:100%;' },
        // An SVG goes with everything inside it.
        rows: [['linkb']],
        childTags: ['tbody'],
        after: '\u200B',
      },
    ],
    check: async (app) => {
      const found = await app.page.$eval('#contentEditor', (b) => ({
        on: Array.from(b.querySelectorAll('*')).flatMap((e) =>
          Array.from(e.attributes, (a) => a.name).filter((n) => /^on/i.test(n))
        ),
        scripts: b.querySelectorAll('script, iframe').length,
        urls: Array.from(b.querySelectorAll('*')).flatMap((e) =>
          Array.from(e.attributes, (a) => a.value).filter((v) =>
            /script:/i.test(v.replace(/\s/g, ''))
          )
        ),
        tdStyle: b.querySelector('td')?.getAttribute('style'),
        linkTitle: b.querySelector('a')?.getAttribute('title'),
      }));
      assert.deepEqual(found, {
        on: [],
        scripts: 0,
        urls: [],
        tdStyle: 'color:red',
        linkTitle: 't',
      });
      await app.page.click('#contentEditor a');
      await app.page.click('#contentEditor td');
      assert.equal(await app.page.evaluate(() => window.__pwned ?? 0), 0);
    },
  },
  {
    name: 'tab-separated text with a trailing line feed: rows straight in the table, no empty row',
    items: { 'text/plain': 'a\tb\nc\td\n' },
    cancelled: true,
    tables: [
      {
        attrs: { class: 'media-block', style: 'width:100%;' },
        rows: [
          ['a', 'b'],
          ['c', 'd'],
        ],
        childTags: ['tr', 'tr'],
        after: '\u200B',
      },
    ],
    check: async (app) => {
      assert.match(await bodyHTML(app), /<tr><td>a<\/td><td>b<\/td><\/tr>/);
    },
  },
  {
    name: 'CR LF lines, empty pieces, quotes and markup stay text, ragged rows are not padded',
    items: { 'text/plain': '\tx\r\n"q"\t<b>y</b>\t\r\n\r\nlast\r\n \r\n' },
    cancelled: true,
    tables: [
      {
        attrs: { class: 'media-block', style: 'width:100%;' },
        rows: [['', 'x'], ['"q"', '<b>y</b>', ''], [''], ['last']],
        childTags: ['tr', 'tr', 'tr', 'tr'],
        after: '\u200B',
      },
    ],
  },
  {
    name: 'one line with tabs: the engine pastes it',
    items: { 'text/plain': 'a\tb\tc' },
    cancelled: false,
    tables: [],
  },
  {
    name: 'a single cell: the engine pastes it',
    items: { 'text/plain': 'cell\r\n' },
    cancelled: false,
    tables: [],
  },
  {
    name: 'rich text without a table: cleaned, then inserted by the engine',
    items: {
      'text/html':
        '<p id="wordCount" onclick="window.__pwned=11">tables<b>x</b></p><style>p{}</style>',
      'text/plain': 'tablesx',
    },
    cancelled: true,
    tables: [],
    body: '<p>beforetables<b>x</b> after</p>',
  },
  {
    name: '"<table" only inside a comment: nothing at all is pasted',
    items: { 'text/html': '<!-- <table> --><p>x</p>', 'text/plain': 'x' },
    cancelled: true,
    tables: [],
  },
  {
    name: 'only blank lines with a tab: nothing at all is pasted',
    items: { 'text/plain': '\t\n \n' },
    cancelled: true,
    tables: [],
  },
];

test('clipboard fixture table', async () => {
  const app = await openWithNotes(
    browser,
    cases.map((c, i) => note(`p${i}`, { content: '<p>before after</p>' }))
  );
  try {
    for (const [i, c] of cases.entries()) {
      const id = `p${i}`;
      await openNote(app, id);
      await selectText(app, 'before after', { caret: 6 });
      assert.equal(await paste(app, c.items), c.cancelled, c.name);
      assert.deepEqual(await describeTables(app), c.tables, c.name);
      if (c.tables.length) {
        // Inserted at the caret; the paragraph is split around the table, since the HTML parser
        // would close it before the table when the note is read back.
        assert.match(
          await bodyHTML(app),
          /^<p>before<\/p><table[^]*<\/table>\u200B<p> after<\/p>$/,
          c.name
        );
      } else {
        // A synthetic paste event carries out no engine paste: only what the page inserts shows.
        assert.equal(await bodyHTML(app), c.body ?? '<p>before after</p>', c.name);
      }
      if (c.check) await c.check(app);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('after a pasted table the caret is behind its zero-width space; the save follows 400 ms later', async () => {
  const app = await openWithNotes(browser, [note('a', { content: '<p>start</p>' })]);
  try {
    await openNote(app, 'a');
    // Time stands still from here on except where the test moves it.
    await app.page.clock.install();
    await app.page.clock.pauseAt(Date.now() + 1000);
    await selectText(app, 'start', { caret: 5 });
    await app.settle();
    const writes = () => app.host.writes.filter((w) => w.name === DATA_FILE).length;
    const before = writes();
    assert.equal(await paste(app, { 'text/plain': '1\t2\n3\t4' }), true);
    await app.page.clock.runFor(390);
    await app.settle();
    assert.equal(writes(), before, 'nothing stored before the delay has passed');
    await app.page.clock.runFor(20);
    await app.settle();
    assert.equal(writes(), before + 1);
    const table =
      '<table class="media-block" style="width:100%;"><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>';
    assert.equal(await storedContent(app, 'a'), `<p>start</p>${table}\u200B`);
    // Typing continues behind the table; the anchor has done its work and is not stored.
    await app.page.keyboard.type('next');
    await app.page.clock.runFor(400);
    const content = await storedContent(app, 'a');
    assert.equal(content, `<p>start</p>${table}next`);
    assert.equal(await app.page.textContent('#wordCount'), '共 13 字');
    // Read back, the body has the same shape; only the parser's implied tbody is new.
    await openNote(app, 'a');
    assert.equal(
      await bodyHTML(app),
      content.replace('"><tr>', '"><tbody><tr>').replace('</table>', '</tbody></table>')
    );
  } finally {
    await app.close();
  }
});

test('focusing an empty body gives it one zero-width space and the caret', async () => {
  const app = await openWithNotes(browser, [
    note('e', { content: '' }),
    note('b', { content: '<p></p>' }),
  ]);
  try {
    await openNote(app, 'e');
    await app.page.focus('#contentEditor');
    assert.equal(await bodyHTML(app), '\u200B');
    assert.equal(await app.page.textContent('#wordCount'), '共 0 字');
    await app.page.keyboard.type('hi');
    assert.equal(await bodyHTML(app), 'hi\u200B');
    // A body that holds anything, even an empty element, is left as it is.
    await openNote(app, 'b');
    await app.page.focus('#contentEditor');
    assert.equal(await bodyHTML(app), '<p></p>');
  } finally {
    await app.close();
  }
});

/** The window point just after the last character of `text` in the body. */
const pointAfter = (app, text) =>
  app.page.evaluate((text) => {
    const walker = document.createTreeWalker(
      /** @type {Node} */ (document.getElementById('contentEditor')),
      NodeFilter.SHOW_TEXT
    );
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = /** @type {Text} */ (n).data.indexOf(text);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at + text.length - 1);
      r.setEnd(n, at + text.length);
      const box = r.getBoundingClientRect();
      return { x: box.right - 1, y: box.top + box.height / 2 };
    }
    throw new Error(`not in the body: ${text}`);
  }, text);

/** Drags with the mouse from one window point to another, in steps, and drops. */
async function dragMouse(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / 5, from.y + ((to.y - from.y) * i) / 5);
  }
  await page.mouse.up();
}

test('a drop takes the paste path: markup from elsewhere is cleaned, a dragged text moves, each one undo step', async () => {
  const app = await openWithNotes(browser, [
    note('d', { content: '<p>hello world</p><p>end</p>' }),
  ]);
  const { page } = app;
  try {
    await openNote(app, 'd');
    // Something dragged from outside the body that carries markup, as the category bar did.
    await page.evaluate(() => {
      const src = document.createElement('div');
      src.id = 'dragSource';
      src.draggable = true;
      src.textContent = '拖我';
      Object.assign(src.style, { position: 'fixed', left: '400px', top: '8px', zIndex: '5000' });
      src.addEventListener('dragstart', (e) => {
        e.dataTransfer?.setData(
          'text/html',
          '<div id="categorySelectBtn"><b>粗</b><iframe src="about:blank"></iframe>' +
            '<form><input name="q"></form><svg><circle r="3"></circle></svg>' +
            '<img src="https://example.org/x.png" alt="远图"></div>'
        );
        e.dataTransfer?.setData('text/plain', '粗');
      });
      document.body.append(src);
    });
    const src = await page.locator('#dragSource').boundingBox();
    await dragMouse(page, { x: src.x + 10, y: src.y + 8 }, await pointAfter(app, 'end'));
    await page.waitForFunction(() =>
      document.getElementById('contentEditor')?.textContent?.includes('粗')
    );
    const dropped = await bodyHTML(app);
    assert.match(dropped, /<b>粗<\/b>/);
    assert.match(dropped, /<a href="https:\/\/example.org\/x.png">远图<\/a>/);
    assert.doesNotMatch(dropped, /<(iframe|form|input|svg|img)|id=/);
    // Stored with the 400 ms save, as a paste is.
    const stored = (
      await storedWhen(app, (notes) => /粗/.test(notes.find((f) => f.id === 'd')?.content))
    ).find((f) => f.id === 'd').content;
    assert.match(stored, /<b>粗<\/b>/);
    assert.doesNotMatch(stored, /<(iframe|form|input|svg|img)|id=/);
    await page.focus('#contentEditor');
    await page.keyboard.press('Control+z');
    assert.equal(await bodyHTML(app), '<p>hello world</p><p>end</p>');

    // A selected word dragged within the body moves; one undo puts it back.
    await selectText(app, 'world');
    const word = await pointAfter(app, 'world');
    await dragMouse(page, { x: word.x - 8, y: word.y }, await pointAfter(app, 'end'));
    await page.waitForFunction(() =>
      document.getElementById('contentEditor')?.textContent?.endsWith('world')
    );
    assert.equal(await page.$eval('#contentEditor', (b) => b.textContent), 'hello endworld');
    await page.keyboard.press('Control+z');
    assert.equal(await page.$eval('#contentEditor', (b) => b.textContent), 'hello worldend');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
