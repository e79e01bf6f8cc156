// The search box finds notes by the text of their bodies too: after the name matches come the
// notes whose body holds the keyword, each with a line of that body; opening one marks every
// hit in the body, and stores nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import { note, docsOf, storedWhen } from './helpers/fixtures.mjs';
import { enterTrashView } from './helpers/pictures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const search = (app, text) => app.page.locator('#searchInput').fill(text);
const listed = (app) =>
  app.page.$$eval('#fileList .file-item', (rows) =>
    rows.map((r) => /** @type {HTMLElement} */ (r).dataset.id)
  );
const message = (app) => app.page.locator('#fileList .file-empty').allTextContents();
const excerptOf = (app, id) =>
  app.page.locator(`#fileList .file-item[data-id="${id}"] .file-excerpt`);

/** A picture block as the editor stores it, its data holding words that must never match. */
const PICTURE =
  '<span class="media-block" contenteditable="false" draggable="false">' +
  '<img class="media-resizable" draggable="false" ' +
  'src="data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ" style="width: 320px;"></span>\u200b';

test('matching: what a body search finds and what it never finds', async (t) => {
  const cases = [
    { html: '<p>Model abc1 is here</p>', hits: ['ＡＢＣ１', 'Abc1', 'ABC1'], misses: ['abc2'] },
    { html: '<p>型号ＡＢＣ１号</p>', hits: ['abc1', 'ＡＢＣ１', 'Ａbc1'], misses: ['abcd'] },
    {
      html: '<div>我们今天去北京大学</div>',
      hits: ['北京', '京大', '北京大学'],
      misses: ['北京市'],
    },
    {
      html: `<span class="plain-text" style="color: red">纯文字</span>${PICTURE}`,
      hits: ['纯文字'],
      misses: ['span', 'class', 'style', 'base64', 'jpeg', 'media', 'width', 'red', 'img'],
    },
    {
      html: '<p>Tom &amp; Jerry &lt;3</p>',
      hits: ['&', 'tom & jerry', '<3'],
      misses: ['amp', 'lt'],
    },
    { html: '<p>北<b>京</b>烤鸭</p>', hits: ['北京烤鸭'], misses: [] },
    { html: '<p>上海</p><p>广州</p>', hits: ['上海', '广州'], misses: ['上海广州'] },
    { html: '<p>one&nbsp;two</p>', hits: ['one two'], misses: [] },
    { html: '<p>shown</p><!-- 隐藏的话 -->', hits: ['shown'], misses: ['隐藏'] },
  ];
  const notes = cases.map((c, i) => note(`m${i}`, { title: `◆${i}`, content: c.html }));
  const app = await openApp(browser, { docs: docsOf(notes) });
  try {
    for (const [i, c] of cases.entries()) {
      for (const [kw, want] of [
        ...c.hits.map((k) => [k, true]),
        ...c.misses.map((k) => [k, false]),
      ]) {
        await t.test(`${c.html.slice(0, 40)} / "${kw}"`, async () => {
          await search(app, kw);
          assert.equal((await listed(app)).includes(`m${i}`), want);
        });
      }
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('reader text of a stored body is the text of the same body in the document', async () => {
  const app = await openApp(browser, { html: hooksHtml() });
  try {
    const bodies = [
      '<div>甲<b>乙</b>丙</div><div><br></div><div>丁&nbsp;&amp;&lt;戊&gt;</div>',
      `<p>前</p>${PICTURE}<p>后</p>`,
      '<ul><li>一</li><li>二<ol><li>三</li></ol></li></ul>',
      '<table><tbody><tr><td>格1</td><td>格2</td></tr><tr><th>格3</th></tr></tbody></table>',
      '<h1>题</h1>text  with\nlines<span style="font-size: 20px;">大</span>',
    ];
    const r = await app.page.evaluate((list) => {
      const { readerText, readerTextOf } = window.__pellimo.readerText;
      return list.map((html) => {
        const div = document.createElement('div');
        div.innerHTML = html;
        return [readerText(html), readerTextOf(div).text];
      });
    }, bodies);
    for (const [i, [fromMarkup, fromDocument]] of r.entries()) {
      assert.equal(fromDocument, fromMarkup, bodies[i]);
    }
  } finally {
    await app.close();
  }
});

test('order: name matches first, then body matches, each in store order, each note once', async () => {
  const notes = [
    note('b1', { title: 'Alpha', content: '<p>有关键词</p>' }),
    note('n1', { title: '关键词 one', content: '' }),
    note('x1', { title: 'Beta', content: '<p>nothing</p>' }),
    note('b2', { title: 'Gamma', content: '<p>又一个关键词</p>' }),
    note('n2', { title: 'both 关键词', content: '<p>关键词</p>' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes), html: hooksHtml() });
  try {
    await search(app, '关键词');
    assert.deepEqual(await listed(app), ['n1', 'n2', 'b1', 'b2']);
    assert.deepEqual(await app.page.evaluate(() => window.__pellimo.list.currentVisibleIds), [
      'n1',
      'n2',
      'b1',
      'b2',
    ]);
    // Name matches keep their look: the name highlighted, no line of the body.
    assert.equal(await excerptOf(app, 'n2').count(), 0);
    assert.equal(await excerptOf(app, 'b1').count(), 1);
    // Selection mode lists the same notes under its heading; select-all takes the body matches.
    await app.page.click('#fileList .file-item[data-id="n1"]', { button: 'right' });
    assert.deepEqual(await app.page.locator('#fileList .file-group-title').allTextContents(), [
      '搜索结果',
    ]);
    assert.deepEqual(await listed(app), ['n1', 'n2', 'b1', 'b2']);
    await app.page.click('#selectAllBtn');
    assert.deepEqual(
      await app.page.$$eval('#fileList .file-item.selected', (rows) =>
        rows.map((r) => /** @type {HTMLElement} */ (r).dataset.id)
      ),
      ['n1', 'n2', 'b1', 'b2']
    );
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('excerpt: the line around the first hit, hits marked as in a name, text never markup', async () => {
  const long = 'x'.repeat(40);
  const notes = [
    note('e1', {
      title: 'Diary',
      content: `<p>First line without it</p><p>${long} the Keyword &lt;b&gt;bold&lt;/b&gt; and KEYWORD again</p>`,
    }),
    note('e2', { title: 'keyword in the name', content: '' }),
    note('e3', { title: 'Start', content: '<p>  keyword at the start</p>' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes) });
  try {
    await search(app, 'keyword');
    const excerpt = excerptOf(app, 'e1');
    const text = await excerpt.textContent();
    assert.match(text ?? '', /^…x* the Keyword <b>bold<\/b> and KEYWORD again$/);
    assert.ok(!text?.includes('First line'), 'only the line of the first hit');
    assert.deepEqual(await excerpt.locator('span').allTextContents(), ['Keyword', 'KEYWORD']);
    assert.equal(await excerpt.locator('b').count(), 0, 'body text is shown as text');
    // The same highlight as a name hit.
    const nameHit = app.page.locator('#fileList .file-item[data-id="e2"] .file-name span');
    assert.equal(
      await excerpt.locator('span').first().getAttribute('style'),
      await nameHit.first().getAttribute('style')
    );
    // The row shows the display name, whole and unhighlighted, above its line.
    const name = app.page.locator('#fileList .file-item[data-id="e1"] .file-name');
    assert.equal(await name.textContent(), 'Diary');
    assert.equal(await name.locator('span').count(), 0);
    const [nameBox, lineBox] = [await name.boundingBox(), await excerpt.boundingBox()];
    assert.ok(nameBox && lineBox && lineBox.y >= nameBox.y + nameBox.height - 1, 'line below');
    // A hit at the start of its line: no ellipsis, no leading blanks.
    assert.equal(await excerptOf(app, 'e3').textContent(), 'keyword at the start');
    // Full-width keyword: the excerpt marks the text as written.
    await search(app, 'ＫＥＹＷＯＲＤ');
    assert.deepEqual(await excerpt.locator('span').allTextContents(), ['Keyword', 'KEYWORD']);
    // Clearing the search takes the lines away.
    await search(app, '');
    assert.equal(await app.page.locator('#fileList .file-excerpt').count(), 0);
  } finally {
    await app.close();
  }
});

/** The marks in the body: their text and classes. */
const marks = (app) =>
  app.page.$$eval('#contentEditor mark', (ms) =>
    ms.map((m) => ({ text: m.textContent, cls: m.className }))
  );

test('opening a body match marks every hit, scrolls to the first, stores nothing', async (t) => {
  const filler = '<p>filler</p>'.repeat(80);
  const content = `${filler}<p>Visit PEKING now</p><p>ｐｅｋｉｎｇ again, pe<b>king</b></p>`;
  const notes = [
    note('p1', { title: 'Travel', content }),
    note('p2', { title: 'Peking notes', content: '<p>peking</p>' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes) });
  const openRow = async (id, count = id === 'p1' ? 4 : 0) => {
    await app.page.click(`#fileList .file-item[data-id="${id}"]`);
    await app.page.waitForFunction(
      (want) => document.querySelectorAll('#contentEditor mark.search-hit').length === want,
      count
    );
  };
  try {
    await search(app, 'peking');
    const writes = app.host.writes.length;
    await openRow('p1');
    await t.test('every hit marked, the first current and in view', async () => {
      assert.deepEqual(await marks(app), [
        { text: 'PEKING', cls: 'search-hit search-hit-current' },
        { text: 'ｐｅｋｉｎｇ', cls: 'search-hit' },
        // A hit across a bold part is marked in both parts.
        { text: 'pe', cls: 'search-hit' },
        { text: 'king', cls: 'search-hit' },
      ]);
      assert.equal(await app.page.textContent('#searchCount'), '1/3');
      await app.page.waitForFunction(() => {
        const area = document.getElementById('contentEditor')?.parentElement;
        const mark = document.querySelector('mark.search-hit-current');
        if (!area || !mark) return false;
        const a = area.getBoundingClientRect();
        const m = mark.getBoundingClientRect();
        return m.top >= a.top && m.bottom <= a.bottom;
      });
    });
    await t.test('opening stores nothing', async () => {
      // Nothing may be stored: this is longer than the 400 ms body save an edit would start.
      await new Promise((r) => setTimeout(r, 700));
      await app.settle();
      assert.equal(app.host.writes.length, writes);
      assert.equal(app.host.json(DATA_FILE)[0].content, content);
    });
    await t.test('Escape removes them', async () => {
      await app.page.keyboard.press('Escape');
      assert.deepEqual(await marks(app), []);
      assert.equal(await app.page.textContent('#searchCount'), '0/0');
    });
    await t.test('another panel removes them', async () => {
      await openRow('p1');
      await app.page.click('#fontToolBtn');
      assert.deepEqual(await marks(app), []);
      await app.page.click('#fontToolBtn');
    });
    await t.test('typing removes them, the caret staying where it was', async () => {
      await openRow('p1');
      await app.page.evaluate(() => {
        const body = /** @type {HTMLElement} */ (document.getElementById('contentEditor'));
        body.focus();
        const text = /** @type {Text} */ (document.querySelector('mark.search-hit')?.firstChild);
        getSelection()?.collapse(text, 2);
      });
      await app.page.keyboard.type('X');
      assert.deepEqual(await marks(app), []);
      assert.match(await app.page.textContent('#contentEditor'), /Visit PEXKING now/);
      await app.page.keyboard.type('Y');
      assert.match(await app.page.textContent('#contentEditor'), /Visit PEXYKING now/);
      // The edit is stored without marks.
      const [{ content: stored }] = await storedWhen(app, (notes) =>
        notes[0].content.includes('Visit PEXYKING now')
      );
      assert.ok(!stored.includes('<mark'), stored);
    });
    await t.test('a new keyword removes them; a name match opens without marks', async () => {
      await search(app, 'pexyking');
      await openRow('p1', 1);
      await search(app, 'peking');
      assert.deepEqual(await marks(app), []);
      await openRow('p2');
      assert.deepEqual(await marks(app), []);
    });
    await t.test('the find panel replaces them with its own search', async () => {
      await search(app, 'filler');
      await app.page.click('#fileList .file-item[data-id="p1"]');
      await app.page.waitForFunction(() => !!document.querySelector('mark.search-hit'));
      await app.page.click('#searchToolBtn');
      await app.page.fill('#findInput', 'visit');
      assert.deepEqual(
        (await marks(app)).map((m) => m.text),
        ['Visit']
      );
    });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('trash view: trashed bodies are searched there and only there; opening one marks it', async () => {
  const now = Date.now();
  const notes = [
    note('a1', { title: 'Active', content: '<p>秘密在这里</p>' }),
    note('t1', { title: 'Gone', content: '<p>回收站里的秘密</p>', trashed: true, trashedAt: now }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes) });
  try {
    await search(app, '秘密');
    assert.deepEqual(await listed(app), ['a1']);
    await enterTrashView(app.page);
    await app.page.waitForFunction(() =>
      document.getElementById('app')?.classList.contains('trash-view')
    );
    assert.deepEqual(await listed(app), ['t1']);
    assert.match((await excerptOf(app, 't1').textContent()) ?? '', /回收站里的秘密/);
    await app.page.click('#fileList .file-item[data-id="t1"]');
    await app.page.waitForFunction(() => !!document.querySelector('mark.search-hit'));
    assert.deepEqual(
      (await marks(app)).map((m) => m.text),
      ['秘密']
    );
    await search(app, '这里');
    assert.deepEqual(await listed(app), []);
    assert.deepEqual(await message(app), ['未找到匹配的记事']);
  } finally {
    await app.close();
  }
});

test('the not-found message shows only when neither names nor bodies match', async (t) => {
  const notes = [
    note('q1', { title: 'Recipe', content: '<p>两个鸡蛋</p>' }),
    note('q2', { title: '鸡蛋 list', content: '' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes) });
  const cases = [
    { kw: '鸡蛋', want: ['q2', 'q1'], msg: [] },
    { kw: '两个', want: ['q1'], msg: [] },
    { kw: '三个', want: [], msg: ['未找到匹配的记事'] },
    { kw: 'p>', want: [], msg: ['未找到匹配的记事'] },
  ];
  try {
    for (const selecting of [false, true]) {
      if (selecting) {
        await search(app, '');
        await app.page.click('#fileList .file-item[data-id="q1"]', { button: 'right' });
      }
      for (const c of cases) {
        await t.test(`${selecting ? 'selection mode, ' : ''}"${c.kw}"`, async () => {
          await search(app, c.kw);
          // In selection mode the selected note q1 stays listed under its own heading.
          const want = selecting && !c.want.includes('q1') ? [...c.want, 'q1'] : c.want;
          assert.deepEqual(await listed(app), want);
          assert.deepEqual(await message(app), selecting ? [] : c.msg);
        });
      }
    }
  } finally {
    await app.close();
  }
});

test('a body edit or a rename while searching moves the note where it now belongs', async () => {
  const notes = [
    note('r1', { title: 'First', content: '<p>plain</p>' }),
    note('r2', { title: 'Second', content: '<p>with zebra</p>' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes) });
  try {
    await search(app, 'zebra');
    assert.deepEqual(await listed(app), ['r2']);
    // The open note gains the keyword in its body: listed once its body is stored.
    await app.page.click('#newFileBtn');
    await app.page.locator('#contentEditor').click();
    await app.page.keyboard.type('a zebra crossing');
    await app.page.waitForFunction(
      () => document.querySelectorAll('#fileList .file-item.body-match').length === 2,
      null,
      { timeout: 3000 }
    );
    const ids = await listed(app);
    assert.equal(ids.length, 2);
    assert.equal(ids[1], 'r2');
    // A body match renamed to hold the keyword joins the name matches, first.
    await app.page.click('#fileList .file-item[data-id="r2"]');
    await app.page.locator('#titleInput').fill('Zebra notes');
    assert.deepEqual((await listed(app))[0], 'r2');
    assert.equal(await excerptOf(app, 'r2').count(), 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a long list of body matches is windowed with its taller rows in their places', async () => {
  const count = 600;
  const notes = Array.from({ length: count }, (_, i) =>
    note('n' + i, {
      title: i % 50 === 0 ? `关键 ${i}` : `记事 ${i}`,
      content: i % 2 === 0 ? `<p>前文 关键 后文 ${i}</p>` : `<p>无关 ${i}</p>`,
    })
  );
  const byName = notes.filter((_, i) => i % 50 === 0).map((n) => n.id);
  const byBody = notes.filter((_, i) => i % 2 === 0 && i % 50 !== 0).map((n) => n.id);
  const want = [...byName, ...byBody];
  const app = await openApp(browser, { docs: docsOf(notes), html: hooksHtml() });
  const frames = () =>
    app.page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null))))
    );
  const drawn = () =>
    app.page.evaluate(() => {
      const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
      const base = list.getBoundingClientRect().top - list.scrollTop;
      return {
        rows: [...list.querySelectorAll('.file-item')].map((r) => {
          const box = r.getBoundingClientRect();
          return {
            id: /** @type {HTMLElement} */ (r).dataset.id,
            top: box.top - base,
            height: box.height,
            tall: r.classList.contains('body-match'),
            pos: Number(r.getAttribute('aria-posinset')),
            size: Number(r.getAttribute('aria-setsize')),
          };
        }),
        pad: parseFloat(getComputedStyle(list).paddingTop),
        scrollHeight: list.scrollHeight,
      };
    });
  // The two row heights, as drawn at the top of the list (both kinds are there).
  let short = 0;
  let tall = 0;
  /** Every drawn row where the heights of the entries before it put it. */
  const check = async (label) => {
    const { rows, pad, scrollHeight } = await drawn();
    assert.ok(rows.length > 0 && rows.length < want.length, `${label}: only part is drawn`);
    if (!short) {
      short = rows.find((r) => !r.tall)?.height ?? 0;
      tall = rows.find((r) => r.tall)?.height ?? 0;
      assert.ok(tall > short && short > 0, `${label}: two row heights`);
    }
    for (const r of rows) assert.equal(r.height, r.tall ? tall : short, `${label}: ${r.id}`);
    const heightAt = (i) => (byName.includes(want[i]) ? short : tall);
    for (const r of rows) {
      const i = want.indexOf(r.id);
      assert.equal(r.pos, i + 1, `${label}: ${r.id} place`);
      assert.equal(r.size, want.length);
      assert.equal(r.tall, i >= byName.length);
      let top = pad;
      for (let k = 0; k < i; k++) top += heightAt(k);
      assert.ok(Math.abs(r.top - top) < 1.5, `${label}: ${r.id} at ${r.top}, expected ${top}`);
    }
    let total = 2 * pad;
    for (let k = 0; k < want.length; k++) total += heightAt(k);
    assert.ok(Math.abs(scrollHeight - total) < 2, `${label}: list height ${scrollHeight}`);
  };
  try {
    await search(app, '关键');
    assert.deepEqual(await app.page.evaluate(() => window.__pellimo.list.currentVisibleIds), want);
    await frames();
    await check('top');
    for (const where of [0.5, 1]) {
      await app.page.evaluate((f) => {
        const list = /** @type {HTMLElement} */ (document.getElementById('fileList'));
        list.scrollTop = (list.scrollHeight - list.clientHeight) * f;
      }, where);
      await frames();
      await frames();
      await check(`scrolled to ${where}`);
    }
    // The last body match is reachable at the end.
    assert.ok((await listed(app)).includes(want[want.length - 1]));
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
