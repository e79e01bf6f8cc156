// The stored form of the note body: search marks and the caret anchors the text no longer needs
// are taken out of what is stored, while the live body keeps them. Runs on the module alone in a
// bare page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { launchBrowser } from './helpers/app.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

let browser;
let page;
before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  const out = esbuild.buildSync({
    stdin: {
      contents: `import { storedBodyHTML } from ${JSON.stringify(resolve(root, 'app/editor/stored-body.js'))}; window.storedBodyHTML = storedBodyHTML;`,
      resolveDir: root,
      loader: 'js',
    },
    bundle: true,
    format: 'iife',
    write: false,
  });
  await page.setContent(
    `<div id="contentEditor" contenteditable="true"></div><script>${out.outputFiles[0].text}</script>`
  );
});
after(() => browser?.close());

const Z = '\u200B';
const PIC =
  '<span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="p"></span>';
const TABLE =
  '<table class="media-block" style="width:100%;"><tbody><tr><td>1</td></tr></tbody></table>';

test('stray caret anchors and search marks leave the stored body; needed anchors stay', async () => {
  // `nodes`: the body's children, markup strings parsed one by one, so that neighbouring text
  // nodes stay separate as the editor can leave them.
  const cases = [
    { name: 'typed into a focused empty body', nodes: [`hello${Z}`], want: 'hello' },
    { name: 'a focused empty body', nodes: [Z], want: '' },
    { name: 'behind a picture, alone', nodes: [PIC, Z], want: PIC + Z },
    { name: 'behind a picture, typed after', nodes: [PIC, `${Z}abc`], want: PIC + 'abc' },
    { name: 'behind a picture, text in its own node', nodes: [PIC, Z, 'abc'], want: PIC + 'abc' },
    { name: 'behind a table, before a break', nodes: [TABLE, Z, '<br>'], want: TABLE + Z + '<br>' },
    {
      name: 'two pictures, each with its anchor',
      nodes: [PIC, Z, PIC, Z],
      want: PIC + Z + PIC + Z,
    },
    {
      name: 'a new list item, alone',
      nodes: [`<ul><li>a</li><li>${Z}</li></ul>`],
      want: `<ul><li>a</li><li>${Z}</li></ul>`,
    },
    {
      name: 'a list item typed into',
      nodes: [`<ul><li>${Z}b</li></ul>`],
      want: '<ul><li>b</li></ul>',
    },
    {
      name: 'a list item with a break',
      nodes: [`<ul><li>${Z}<br></li></ul>`],
      want: '<ul><li><br></li></ul>',
    },
    {
      name: 'a size change at the caret, unused',
      nodes: [`a<span style="font-size: 20px;">${Z}</span>`],
      want: 'a<span style="font-size: 20px;"></span>',
    },
    {
      name: 'a size change at the caret, typed into',
      nodes: [`<span style="font-size: 20px;">${Z}big</span>`],
      want: '<span style="font-size: 20px;">big</span>',
    },
    {
      name: 'search marks',
      nodes: ['a<mark class="search-hit"><b>b</b></mark>c'],
      want: 'a<b>b</b>c',
    },
    {
      name: 'a search mark beside an anchor',
      nodes: [PIC, `${Z}x<mark class="search-hit">y</mark>`],
      want: PIC + 'xy',
    },
    { name: 'nothing to take out', nodes: ['<p>plain</p>', PIC], want: '<p>plain</p>' + PIC },
  ];
  for (const c of cases) {
    const [stored, live, liveAfter] = await page.evaluate((nodes) => {
      const body = document.getElementById('contentEditor');
      body.replaceChildren();
      for (const markup of nodes) {
        const t = document.createElement('template');
        t.innerHTML = markup;
        body.append(t.content);
      }
      const live = body.innerHTML;
      return [window.storedBodyHTML(body), live, body.innerHTML];
    }, c.nodes);
    assert.equal(stored, c.want, c.name);
    assert.equal(liveAfter, live, `${c.name}: the live body is left as it was`);
  }
});
