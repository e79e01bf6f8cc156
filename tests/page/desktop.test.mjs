// What the page needs from a desktop: its title, which the host shows as the window's (the open
// note's name followed by " – Pellimo", or "Pellimo" when no note is open), and icons that are
// drawn, so that a system without an emoji font shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { hooksHtml } from './helpers/hooks.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';
import { rowSel } from './helpers/rows.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

test('the title follows the open note, its renames and its closing', async () => {
  const notes = [
    note('a1', { title: '购物清单' }),
    note('b1', { title: '', name: 'Kept name' }),
    note('c1', { title: '', name: '' }),
  ];
  const app = await openApp(browser, { docs: docsOf(notes), html: hooksHtml() });
  const { page } = app;
  // Nothing is open after start-up.
  assert.equal(await page.title(), 'Pellimo');

  // Opening a note shows its display name: the title, else the name, else "未命名".
  for (const [id, want] of [
    ['a1', '购物清单 – Pellimo'],
    ['b1', 'Kept name – Pellimo'],
    ['c1', '未命名 – Pellimo'],
  ]) {
    await page.locator(rowSel(id)).click();
    assert.equal(await page.title(), want, id);
  }

  // Typing a title renames the window at once; emptied, the title falls back to the name the
  // note kept, the one its row shows.
  await page.locator(rowSel('b1')).click();
  await page.locator('#titleInput').fill('周末计划');
  assert.equal(await page.title(), '周末计划 – Pellimo');
  await page.locator('#titleInput').fill('');
  assert.equal(await page.locator(`${rowSel('b1')} .file-name`).textContent(), '周末计划');
  assert.equal(await page.title(), '周末计划 – Pellimo');

  // A new note is open under its name.
  await page.locator('#newFileBtn').click();
  assert.equal(await page.title(), '新记事 – Pellimo');

  // The open note deleted for good: no note is open any more.
  await page.evaluate(() => {
    const p = /** @type {any} */ (window).__pellimo;
    p.operations.doDelete([p.editing.currentFileId]);
  });
  assert.equal(await page.title(), 'Pellimo');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test("a row's document icon is drawn, and needs no emoji font", async () => {
  const app = await openApp(browser, { docs: docsOf([note('a1'), note('b1')]) });
  const icons = await app.page.$$eval('#fileList .file-item .file-icon', (els) =>
    els.map((el) => {
      const svg = el.querySelector('svg');
      const box = svg?.getBoundingClientRect();
      return {
        text: el.textContent,
        paths: el.querySelectorAll('svg path').length,
        size: box && [box.width, box.height],
      };
    })
  );
  const drawn = { text: '', paths: 3, size: [14, 14] };
  assert.deepEqual(icons, [drawn, drawn]);
  await app.close();
});
