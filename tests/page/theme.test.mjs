// The dark theme: with the desktop preferring dark (prefers-color-scheme), every surface and
// text of the interface turns dark with text kept readable, the light theme stays the design's,
// and colours stored inside a note stay as stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openApp } from './helpers/app.mjs';
import { docsOf, note } from './helpers/fixtures.mjs';
import { rightClick } from './helpers/rows.mjs';
import { enterTrashView } from './helpers/pictures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const DOCS = docsOf(
  [
    note('a', {
      title: '有颜色的记事',
      content: '<p>默认的字</p><p><span style="color: rgb(229, 57, 53);">红字</span></p>',
      category: '工作',
    }),
    note('b', { title: '第二条' }),
    note('t', { title: '在废纸篓', trashed: true, trashedAt: Date.now() }),
  ],
  ['工作']
);

/**
 * Every text drawn now whose contrast with what is behind it is below 4.5:1: the element, its
 * text, its colour, the colour behind it and the ratio. Placeholders count as text; disabled
 * controls and text under a dimming opacity (a note in selection mode) do not.
 * @param {import('playwright-core').Page} page
 */
function lowContrast(page) {
  return page.evaluate(() => {
    /** @param {string} c @returns {number[]} r, g, b, a */
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]*)\)/);
      if (!m) return [0, 0, 0, 0];
      const p = m[1]
        .split(/[\s,/]+/)
        .filter(Boolean)
        .map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (/** @type {number[]} */ top, /** @type {number[]} */ under) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
    };
    const luminance = (/** @type {number[]} */ c) => {
      const ch = (/** @type {number} */ v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2]);
    };
    const canvas = parse(getComputedStyle(document.documentElement).backgroundColor);
    /** What is behind the element: its backgrounds and its ancestors', composed. */
    const behind = (/** @type {Element} */ el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) {
        const bg = parse(getComputedStyle(e).backgroundColor);
        if (bg[3] > 0) layers.push(bg);
        if (bg[3] === 1) break;
      }
      let c = canvas[3] === 1 ? canvas : [255, 255, 255, 1];
      if (matchMedia('(prefers-color-scheme: dark)').matches && canvas[3] !== 1)
        c = [18, 18, 18, 1];
      for (const layer of layers.reverse()) c = over(layer, c);
      return c;
    };
    const dimmed = (/** @type {Element} */ el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (Number(s.opacity) < 1) return true;
      }
      return false;
    };
    const shown = (/** @type {Element} */ el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.display === 'none' || s.visibility === 'hidden') return false;
      }
      const r = el.getBoundingClientRect();
      return (
        r.width > 0 &&
        r.height > 0 &&
        r.bottom > 0 &&
        r.right > 0 &&
        r.top < innerHeight &&
        r.left < innerWidth
      );
    };
    const out = [];
    /** @param {Element} el @param {string} text @param {string} color */
    const check = (el, text, color) => {
      const fg = parse(color);
      const bg = behind(el);
      const f = over(fg, bg);
      const [hi, lo] = [luminance(f), luminance(bg)].sort((x, y) => y - x);
      const ratio = (hi + 0.05) / (lo + 0.05);
      if (ratio < 4.5)
        out.push(
          `${el.id || el.className || el.tagName} "${text.slice(0, 20)}" ${color} on rgb(${bg.slice(0, 3).map(Math.round)}) ${ratio.toFixed(2)}`
        );
    };
    for (const el of document.querySelectorAll('body *')) {
      if (!shown(el) || dimmed(el) || /** @type {any} */ (el).disabled) continue;
      if (el.closest('#contentEditor [style*="color"]')) continue;
      const own = [...el.childNodes]
        .filter((n) => n.nodeType === 3 && n.textContent.trim())
        .map((n) => n.textContent.trim())
        .join(' ');
      if (own) check(el, own, getComputedStyle(el).color);
      if (
        (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) &&
        !el.value &&
        el.placeholder
      )
        check(el, el.placeholder, getComputedStyle(el, '::placeholder').color);
    }
    return out;
  });
}

/**
 * The interface's states to look at, each reached from the one before.
 * @type {[string, (page: import('playwright-core').Page) => Promise<unknown>][]}
 */
const STATES = [
  ['no note open', async () => {}],
  ['a note open', (page) => page.click('#fileList .file-item[data-id="a"]')],
  ['the font panel', (page) => page.click('#fontToolBtn')],
  ['the paragraph panel', (page) => page.click('#paragraphToolBtn')],
  ['the find panel', (page) => page.click('#searchToolBtn')],
  ['the insert menu', (page) => page.click('#insertToolBtn')],
  [
    'the category popup',
    async (page) => {
      await page.click('#insertToolBtn');
      await page.click('#categoryToggleBtn');
    },
  ],
  [
    'the category dropdown',
    async (page) => {
      await page.keyboard.press('Escape');
      await page.click('#categorySelectBtn');
    },
  ],
  [
    'selection mode',
    async (page) => {
      await page.click('#categorySelectBtn');
      // A right click soon after another click is taken for its echo.
      await page.waitForTimeout(800);
      await rightClick(page, 'b');
    },
  ],
  [
    'a toast',
    async (page) => {
      await page.click('#batchCancelBtn');
      await page.evaluate(() => {
        const t = /** @type {HTMLElement} */ (document.getElementById('toast'));
        t.textContent = '已保存';
        t.classList.add('show');
      });
    },
  ],
  ['the trash', (page) => enterTrashView(page)],
  ['a note in the trash', (page) => page.click('#fileList .file-item[data-id="t"]')],
];

test('under a dark preference every text of the interface keeps 4.5:1 in each state', async () => {
  const app = await openApp(browser, { docs: DOCS });
  const { page } = app;
  await page.emulateMedia({ colorScheme: 'dark' });
  const problems = [];
  for (const [name, reach] of STATES) {
    await reach(page);
    // Measured once every transition into the state has ended.
    await page.waitForFunction(() => document.getAnimations().length === 0);
    for (const p of await lowContrast(page)) problems.push(`${name}: ${p}`);
  }
  assert.deepEqual(problems, []);
  await app.close();
});

test('the theme follows the preference, and a note keeps the colours stored in it', async () => {
  const app = await openApp(browser, { docs: DOCS });
  const { page } = app;
  await page.click('#fileList .file-item[data-id="a"]');
  const colours = () =>
    page.evaluate(() => {
      const of = (/** @type {string} */ sel) => getComputedStyle(document.querySelector(sel));
      return {
        body: of('body').backgroundColor,
        editor: of('.editor-area').backgroundColor,
        sidebar: of('#sidebar').backgroundColor,
        text: of('#contentEditor').color,
        stored: of('#contentEditor span[style]').color,
      };
    });
  const light = await colours();
  assert.deepEqual(light, {
    body: 'rgb(245, 245, 245)',
    editor: 'rgb(253, 251, 245)',
    sidebar: light.sidebar,
    text: 'rgb(51, 51, 51)',
    stored: 'rgb(229, 57, 53)',
  });
  await page.emulateMedia({ colorScheme: 'dark' });
  const dark = await colours();
  assert.notEqual(dark.body, light.body);
  assert.equal(dark.editor, 'rgb(28, 27, 25)');
  assert.notEqual(dark.sidebar, light.sidebar);
  assert.notEqual(dark.text, light.text);
  assert.equal(dark.stored, 'rgb(229, 57, 53)', 'a colour stored in the note stays');
  // And back, while the page runs.
  await page.emulateMedia({ colorScheme: 'light' });
  assert.deepEqual(await colours(), light);
  await app.close();
});

test('the style sheets name every colour through the theme, which gives each a dark value', () => {
  const dir = fileURLToPath(new URL('../../app/styles/', import.meta.url));
  const literal = /#[0-9a-f]{3,8}\b|\brgba?\(|\bhsla?\(|:\s*(?:white|black)\b/i;
  const found = [];
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.css'))) {
    // The theme holds the values; a printout is black on white whatever the screen shows.
    if (file === 'theme.css' || file === 'print.css') continue;
    const text = readFileSync(dir + file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    text.split('\n').forEach((line, i) => {
      // Declarations only: a selector may name a colour value of the markup.
      const value = line.match(/^\s*[a-z-]+\s*:(.*)$/)?.[1];
      if (value && literal.test(value)) found.push(`${file}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
  const theme = readFileSync(dir + 'theme.css', 'utf8');
  const [light, dark] = theme.split('@media (prefers-color-scheme: dark)');
  const names = (/** @type {string} */ part) =>
    [...part.matchAll(/(--[a-z0-9-]+):/g)].map((m) => m[1]).sort();
  assert.ok(names(light).length > 0);
  assert.deepEqual(names(dark), names(light), 'every colour has a dark value');
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.css') && f !== 'theme.css')) {
    for (const [, name] of readFileSync(dir + file, 'utf8').matchAll(
      /var\((--(?:bg|text|line|shadow)-[a-z0-9-]+)\)/g
    ))
      assert.ok(
        names(light).includes(name),
        `${file} uses ${name}, which the theme does not define`
      );
  }
});
