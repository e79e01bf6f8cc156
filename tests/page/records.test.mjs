// Records of the wrong shape in the Documents store at start-up: the page keeps working, keeps
// the notes, and can write the store again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const DEPTH = 200000;
const NOW = Date.UTC(2026, 0, 10);

test('malformed records at start-up: search, trash expiry and saving all keep working', async () => {
  // Written as text: a field nested this deep cannot be made by JSON.stringify.
  const deepField = '{"a":'.repeat(DEPTH) + '{}' + '}'.repeat(DEPTH);
  const records = [
    '{"id":"num","name":"n","title":12345,"content":"<p>x</p>","updated":1}',
    '{"id":"arr","name":"arr","title":["a","b"],"content":7,"updated":"yesterday"}',
    '{"id":"obj","name":{"first":"o"},"title":null,"content":null,"updated":1}',
    '{"id":"strtime","name":"trashed","title":"trashed","content":"","updated":1,"trashed":true,"trashedAt":"1"}',
    `{"id":"deep","name":"deep","title":"deep","content":"d","updated":1,"extra":${deepField}}`,
    '{"id":42,"name":"numeric id","title":"numeric id","content":"","updated":1}',
  ];
  const app = await openApp(browser, { docs: { [DATA_FILE]: `[${records.join(',')}]` }, now: NOW });
  try {
    assert.deepEqual(app.errors, []);
    assert.deepEqual(await app.listNames(), ['12345', 'arr', '未命名', 'deep', 'numeric id']);
    for (const [kw, want] of /** @type {[string, string[]][]} */ ([
      ['123', ['12345']],
      ['ar', ['arr']],
      ['numeric', ['numeric id']],
    ])) {
      await app.page.locator('#searchInput').fill(kw);
      assert.deepEqual(await app.listNames(), want, kw);
    }
    await app.page.locator('#searchInput').fill('');
    assert.deepEqual(app.errors, []);

    // An edit writes the store; every record is written, the deep one without its field.
    await app.page.click('#fileList .file-item[data-id="deep"]');
    await app.page.locator('#titleInput').press('End');
    await app.page.locator('#titleInput').press('x');
    for (let i = 0; i < 100 && app.host.json(DATA_FILE)[4].title !== 'deepx'; i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
    await app.settle();
    const saved = app.host.json(DATA_FILE);
    assert.deepEqual(
      saved.map((f) => f.id),
      ['num', 'arr', 'obj', 'strtime', 'deep', '42']
    );
    const byId = Object.fromEntries(saved.map((f) => [f.id, f]));
    assert.equal(byId.deep.extra, undefined);
    assert.equal(byId.num.title, '12345');
    assert.equal(byId.arr.updated, undefined);
    assert.equal(
      byId.strtime.trashedAt,
      NOW,
      'the trashed note starts its ten days at this start-up'
    );
    const toast = await app.page.$eval('#toast', (t) => t.textContent);
    assert.notEqual(toast, '存储空间不足，保存失败');
    assert.ok((await app.local()).pellimo_files_v4.includes('"id":"deep"'));
  } finally {
    await app.close();
  }
});
