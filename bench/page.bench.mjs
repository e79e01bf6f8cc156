// Page benchmarks in headless Chromium with the stand-in host. Each figure is a ratio of two
// measurements taken in the same run, so the machine's speed cancels out.
//
//  1. Search: the list is rebuilt in full on every keystroke in the search box. The cost of a
//     keystroke with 2000 notes over the cost with 200 shows how it scales (10 is linear).
//  2. Saving: a title keystroke rewrites the whole store to local storage and both Documents
//     files. Its cost with a 4 MB store (pictures inline) over one bare JSON.stringify of that
//     store shows the overhead of the write-through beyond the serialisation itself.
//
// Usage: node bench/page.bench.mjs   (after the page is built)
import { launchBrowser, openApp, DATA_FILE } from '../tests/page/helpers/app.mjs';

const notes = (n, bodySize = 200) =>
  Array.from({ length: n }, (_, i) => ({
    id: `f_${i}`,
    name: `记事 ${i} note`,
    title: i % 3 ? `标题 ${i} title` : '',
    content: 'x'.repeat(bodySize),
    updated: 1700000000000 + i,
    category: '',
    trashed: false,
  }));

/** Median ms of `rounds` search keystrokes. */
async function searchKeystroke(browser, count) {
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes(count)) } });
  try {
    return await app.page.evaluate(() => {
      const box = /** @type {HTMLInputElement} */ (document.getElementById('searchInput'));
      const times = [];
      for (let i = 0; i < 40; i++) {
        const t0 = performance.now();
        box.value = i % 2 ? 'note 1' : 'title';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        void document.getElementById('fileList')?.offsetHeight; // include the layout
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return times[times.length >> 1];
    });
  } finally {
    await app.close();
  }
}

/** Median ms of a title keystroke and of one JSON.stringify, with a store of `mb` megabytes. */
async function saveKeystroke(browser, mb) {
  const big = notes(40, Math.floor((mb * 1024 * 1024) / 40));
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(big) } });
  try {
    await app.page.click('#newFileBtn');
    return await app.page.evaluate(() => {
      const title = /** @type {HTMLInputElement} */ (document.getElementById('titleInput'));
      const save = [];
      const stringify = [];
      for (let i = 0; i < 15; i++) {
        let t0 = performance.now();
        title.value = 'T' + i;
        title.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        save.push(performance.now() - t0);
        const store = JSON.parse(localStorage.getItem('pellimo_files_v4') || '[]');
        t0 = performance.now();
        JSON.stringify(store);
        stringify.push(performance.now() - t0);
      }
      const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
      return { save: median(save), stringify: median(stringify) };
    });
  } finally {
    await app.close();
  }
}

const browser = await launchBrowser();
try {
  const small = await searchKeystroke(browser, 200);
  const large = await searchKeystroke(browser, 2000);
  console.log(`search keystroke, 2000 notes / 200 notes: ${(large / small).toFixed(2)} (10 = linear)`);
  const { save, stringify } = await saveKeystroke(browser, 4);
  console.log(`title keystroke save / one JSON.stringify, 4 MB store: ${(save / stringify).toFixed(2)}`);
} finally {
  await browser.close();
}
