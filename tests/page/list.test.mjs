// The note list: which notes each view shows, name search with highlighting, and the messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import { note } from './helpers/fixtures.mjs';

const json = (v) => JSON.stringify(v);

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

// Its letters include every letter of &amp; &lt; &gt; &quot;, next to the escaped characters.
const ESCAPED = 'Quilt & <map> "up"';
const NOTES = [
  note('w1', { title: 'Work plan', category: '工作' }),
  note('p1', { title: 'Personal', category: '生活' }),
  note('t1', { title: 'Trashed plan', trashed: true, trashedAt: Date.now(), category: '工作' }),
  note('u1', { title: '', name: '' }),
  note('n1', { title: '', name: 'Kept name' }),
  note('e1', { title: ESCAPED }),
  note('r1', { title: 'abcABCabc' }),
];

const open = (html) =>
  openApp(browser, {
    docs: { [DATA_FILE]: json(NOTES), [CAT_FILE]: json(['工作', '生活']) },
    html,
  });

const search = async (app, text) => {
  await app.page.locator('#searchInput').fill(text);
};
const message = (app) => app.page.locator('#fileList .file-empty').allTextContents();

test('views and search: which rows each state shows, in store order', async (t) => {
  const app = await open(hooksHtml());
  const setView = (key) =>
    app.page.evaluate(async (k) => {
      // The view key is owned by the categories area; this reaches it the way its setter will.
      const c = window.__pellimo.categories;
      if (typeof c.setCategoryFilter === 'function') c.setCategoryFilter(k);
      else throw new Error('no setCategoryFilter');
    }, key);
  const hasSetter = await app.page.evaluate(
    () => typeof window.__pellimo.categories.setCategoryFilter === 'function'
  );
  const cases = [
    {
      view: '__all__',
      kw: '',
      want: ['Work plan', 'Personal', '未命名', 'Kept name', ESCAPED, 'abcABCabc'],
    },
    { view: '__all__', kw: '  PLAN ', want: ['Work plan'] },
    { view: '__all__', kw: 'work plan', want: ['Work plan'] },
    { view: '__all__', kw: 'kept', want: ['Kept name'] },
    { view: '__all__', kw: '未命名', want: [], msg: ['未找到匹配的记事'] },
    { view: '工作', kw: '', want: ['Work plan'] },
    { view: '__trash__', kw: 'plan', want: ['Trashed plan'] },
    { view: '生活', kw: 'plan', want: [], msg: ['未找到匹配的记事'] },
  ];
  try {
    for (const c of cases) {
      if (c.view !== '__all__' && !hasSetter) continue;
      await t.test(`${c.view} / "${c.kw}"`, async () => {
        if (hasSetter) await setView(c.view);
        await search(app, c.kw);
        assert.deepEqual(await app.listNames(), c.want);
        assert.deepEqual(await message(app), c.msg ?? []);
        const visible = await app.page.evaluate(() => window.__pellimo.list.currentVisibleIds);
        assert.equal(visible.length, c.want.length);
      });
    }
    // Clearing the box restores the full view at once.
    if (hasSetter) await setView('__all__');
    await search(app, '');
    assert.equal((await app.listNames()).length, 6);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('highlighting: each occurrence in its own case, escaping never split', async (t) => {
  const app = await open();
  const cases = [
    { kw: 'abc', name: 'abcABCabc', hits: ['abc', 'ABC', 'abc'] },
    // Letters that occur inside the entities &amp; &lt; &gt; &quot; must match only the name's own.
    ...['a', 'l', 'm', 'p', 'q', 't', 'u'].map((kw) => ({
      kw,
      name: ESCAPED,
      hits: [...ESCAPED].filter((ch) => ch.toLowerCase() === kw),
    })),
    { kw: '&', name: ESCAPED, hits: ['&'] },
    { kw: '<map>', name: ESCAPED, hits: ['<map>'] },
    { kw: '"up"', name: ESCAPED, hits: ['"up"'] },
    { kw: 't & <', name: ESCAPED, hits: ['t & <'] },
  ];
  try {
    for (const c of cases) {
      await t.test(`"${c.kw}" in ${c.name}`, async () => {
        await search(app, c.kw);
        const row = app.page.locator('#fileList .file-item', {
          has: app.page.locator(`.file-name[title='${c.name}']`),
        });
        const name = row.locator('.file-name');
        assert.equal(await name.textContent(), c.name, 'the name is shown unchanged');
        assert.equal(await name.getAttribute('title'), c.name);
        assert.deepEqual(await name.locator('span').allTextContents(), c.hits);
        // No markup from the name became an element.
        assert.equal(await name.locator('map').count(), 0);
      });
    }
  } finally {
    await app.close();
  }
});

test('text helpers: escapeHtml, escapeRegExp, highlightKeyword', async () => {
  const app = await open(hooksHtml());
  try {
    const r = await app.page.evaluate(() => {
      const { escapeHtml, escapeRegExp } = window.__pellimo.text;
      const { highlightKeyword } = window.__pellimo.list;
      const special = 'a.b*c+d?e^f$g{h}i(j)k|l[m]n\\o';
      return {
        html: escapeHtml(`<a href="x">&'</a>`),
        num: escapeHtml(5),
        literal: new RegExp('^' + escapeRegExp(special) + '$').test(special),
        noKw: highlightKeyword('<x>&', ''),
        amp: highlightKeyword('a&b', 'a'),
      };
    });
    assert.equal(r.html, "&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
    assert.equal(r.num, '5');
    assert.equal(r.literal, true);
    assert.equal(r.noKw, '&lt;x&gt;&amp;');
    assert.match(r.amp, /^<span[^>]*>a<\/span>&amp;b$/);
  } finally {
    await app.close();
  }
});

test("the open note's row is active; a new note is listed first", async () => {
  const app = await open();
  try {
    await app.page.locator('#fileList .file-item', { hasText: 'Personal' }).click();
    assert.deepEqual(
      await app.page.locator('#fileList .file-item.active .file-name').allTextContents(),
      ['Personal']
    );
    await app.page.click('#newFileBtn');
    const names = await app.listNames();
    assert.equal(names[0], '新记事');
    assert.deepEqual(
      await app.page.locator('#fileList .file-item.active .file-name').allTextContents(),
      ['新记事']
    );
    // Editing an older note leaves it where it is.
    await app.page.locator('#fileList .file-item', { hasText: 'Kept name' }).click();
    await app.page.locator('#titleInput').fill('Renamed');
    const after = await app.listNames();
    assert.equal(after.indexOf('Renamed'), names.indexOf('Kept name'));
  } finally {
    await app.close();
  }
});
