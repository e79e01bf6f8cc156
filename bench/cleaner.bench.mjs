// Opening a large note: every stored body goes through the markup cleaner before it becomes the
// editor's DOM. Each figure is a ratio of two measurements taken in the same run:
//
//  - a whole note opening (a click on its row: cleaning, the write-back of the body, the list)
//    over the engine's plain parse of the same markup (innerHTML of a detached element);
//  - the cleaner on its own over that plain parse, in a bare page holding only the cleaner.
//
// Two bodies: 3000 formatted paragraphs (many small nodes) and 20 pictures of 300 KB each
// (few nodes, long attribute values).
//
// Usage: node bench/cleaner.bench.mjs   (after the page is built)
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { launchBrowser, openApp, DATA_FILE } from '../tests/page/helpers/app.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const paragraphs = Array.from(
  { length: 3000 },
  (_, i) =>
    `<p><span style="font-size: 20px;">段落 ${i} 的文字</span><b>粗体</b> and <i>more</i></p>`
).join('');
const picture = 'data:image/jpeg;base64,' + 'A'.repeat(300000);
const pictures = Array.from(
  { length: 20 },
  () =>
    `<span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="${picture}" alt="p.jpg"></span>\u200B`
).join('');
const BODIES = [
  ['3000 paragraphs', paragraphs],
  ['20 pictures of 300 KB', pictures],
];

async function opening(browser, content) {
  const notes = [
    { id: 'big', name: 'big', title: 'big', content, updated: 1 },
    { id: 'small', name: 'small', title: 'small', content: '<p>x</p>', updated: 1 },
  ];
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    return await app.page.evaluate(async (content) => {
      // Median ms of seven rounds after a warm-up; a round may return its own measurement.
      const median = async (run) => {
        await run();
        const t = [];
        for (let i = 0; i < 7; i++) {
          const t0 = performance.now();
          const v = await run();
          t.push(typeof v === 'number' ? v : performance.now() - t0);
        }
        return t.sort((a, b) => a - b)[3];
      };
      const parse = await median(() => {
        document.createElement('div').innerHTML = content;
      });
      const open = await median(() => {
        document.querySelector('#fileList .file-item[data-id="small"]').click();
        const t0 = performance.now();
        document.querySelector('#fileList .file-item[data-id="big"]').click();
        return performance.now() - t0;
      });
      return { parse, open };
    }, content);
  } finally {
    await app.close();
  }
}

async function cleanerAlone(browser, content) {
  const out = esbuild.buildSync({
    stdin: {
      contents: `import { cleanInto } from ${JSON.stringify(resolve(root, 'app/util/cleaner.js'))}; window.cleanInto = cleanInto;`,
      resolveDir: root,
      loader: 'js',
    },
    bundle: true,
    format: 'iife',
    write: false,
  });
  const page = await browser.newPage();
  try {
    await page.setContent(`<script>${out.outputFiles[0].text}</script>`);
    return await page.evaluate(async (content) => {
      const median = async (run) => {
        await run();
        const t = [];
        for (let i = 0; i < 7; i++) {
          const t0 = performance.now();
          await run();
          t.push(performance.now() - t0);
        }
        return t.sort((a, b) => a - b)[3];
      };
      const box = document.createElement('div');
      const parse = await median(() => {
        box.innerHTML = content;
      });
      const clean = await median(() => window.cleanInto(box, content));
      return { parse, clean };
    }, content);
  } finally {
    await page.close();
  }
}

const browser = await launchBrowser();
try {
  for (const [label, content] of BODIES) {
    const { parse, open } = await opening(browser, content);
    const alone = await cleanerAlone(browser, content);
    console.log(
      `${label}: note opening / plain parse ${(open / parse).toFixed(2)}; ` +
        `cleaner / plain parse ${(alone.clean / alone.parse).toFixed(2)}`
    );
  }
} finally {
  await browser.close();
}
