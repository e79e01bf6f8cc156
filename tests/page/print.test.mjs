// Printing: the print button and Ctrl+P print the open note (through the host's print dialog
// where it has one, else the engine's), and the print styles leave only its name and its body.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { docsOf, note } from './helpers/fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const PICTURE =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const DOCS = docsOf([
  note('a', {
    title: '季度报告',
    content:
      '<p>正文第一段</p><table><tbody><tr><td>格子</td></tr></tbody></table>' +
      `<p><img src="${PICTURE}" width="40" height="30"></p>`,
  }),
  note('b', { title: '只在列表里' }),
]);

/** Counts the engine's print calls instead of opening its dialog. */
async function countEnginePrints(page) {
  await page.evaluate(() => {
    window.__prints = 0;
    window.print = () => void window.__prints++;
  });
}

test('the button and Ctrl+P print the open note, and nothing with no note open', async () => {
  for (const prints of [false, true]) {
    const app = await openApp(browser, { docs: DOCS, prints });
    const { page } = app;
    await countEnginePrints(page);
    const printed = async () =>
      (await page.evaluate(() => window.__prints)) +
      app.host.events.filter((e) => e === 'print').length;

    await page.click('#printToolBtn', { force: true });
    await page.keyboard.press('Control+p');
    assert.equal(await printed(), 0, 'nothing is printed with no note open');

    await page.click('#fileList .file-item[data-id="a"]');
    await page.click('#printToolBtn');
    await page.locator('#contentEditor').focus();
    await page.keyboard.press('Control+p');
    await app.settle();
    assert.equal(await printed(), 2);
    // A host that prints is asked; the engine's dialog is only for a host without.
    assert.equal(await page.evaluate(() => window.__prints), prints ? 0 : 2);
    await app.close();
  }
});

test('the print styles leave the open note’s name as a heading and its body alone', async () => {
  const app = await openApp(browser, { docs: DOCS });
  const { page } = app;
  await page.click('#fileList .file-item[data-id="a"]');
  await page.emulateMedia({ media: 'print' });
  const shown = await page.evaluate(() => {
    /** Whether the element makes any box in the printout. */
    const drawn = (/** @type {Element} */ el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.display === 'none' || s.visibility === 'hidden') return false;
      }
      return el.getClientRects().length > 0;
    };
    const ids = ['printTitle', 'contentEditor', 'sidebar', 'fileList', 'titleInput', 'emptyState'];
    /** @type {Record<string, boolean | string>} */
    const out = Object.fromEntries(ids.map((id) => [id, drawn(document.getElementById(id))]));
    for (const sel of [
      '.bottom-bar',
      '.editor-top',
      '.collapse-btn',
      '#contentEditor table',
      '#contentEditor img',
    ])
      out[sel] = drawn(document.querySelector(sel));
    out.heading = document.getElementById('printTitle').textContent;
    out.editorScrolls = getComputedStyle(document.querySelector('.editor-area')).overflowY;
    return out;
  });
  assert.deepEqual(shown, {
    printTitle: true,
    contentEditor: true,
    sidebar: false,
    fileList: false,
    titleInput: false,
    emptyState: false,
    '.bottom-bar': false,
    '.editor-top': false,
    '.collapse-btn': false,
    '#contentEditor table': true,
    '#contentEditor img': true,
    heading: '季度报告',
    editorScrolls: 'visible',
  });

  // The heading follows a rename, and is not drawn on screen.
  await page.emulateMedia({ media: 'screen' });
  await page.fill('#titleInput', '改过的名字');
  assert.equal(await page.textContent('#printTitle'), '改过的名字');
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.getElementById('printTitle')).display),
    'none'
  );
  await app.close();
});
