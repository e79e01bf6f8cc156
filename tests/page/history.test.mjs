// The undo history on its own, over small bodies in a bare editable element: how positions
// survive the round trip through stored markup, how typing is grouped into steps, commands,
// and the limits. The page's wiring of the history is tested in undo.test.mjs.
/* global PellimoHistory */
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { launchBrowser } from './helpers/app.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

let browser;
let script;
before(async () => {
  browser = await launchBrowser();
  const out = await esbuild.build({
    entryPoints: [resolve(root, 'app/editor/history.js')],
    bundle: true,
    format: 'iife',
    globalName: 'PellimoHistory',
    write: false,
  });
  script = out.outputFiles[0].text;
});
after(() => browser?.close());

/**
 * A page with one editable body `ed` whose history is `window.h`, wired the way the page wires
 * it: `beforeinput` feeds typing, `input` marks where it ended. `window.clock` is its time.
 * `serialize` drops search marks like the stored body does.
 */
async function fixture(html, opts = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.setContent('<!doctype html><div id="ed" contenteditable="true"></div>');
  await page.addScriptTag({ content: script });
  await page.evaluate(
    ({ html, opts }) => {
      const ed = document.getElementById('ed');
      ed.innerHTML = html;
      window.clock = 1000;
      window.serialize = () => {
        const copy = /** @type {HTMLElement} */ (ed.cloneNode(true));
        for (const m of copy.querySelectorAll('mark.search-hit')) m.replaceWith(...m.childNodes);
        copy.normalize();
        return copy.innerHTML;
      };
      window.h = PellimoHistory.createHistory({
        root: () => ed,
        serialize: window.serialize,
        now: () => window.clock,
        ...opts,
      });
      ed.addEventListener('beforeinput', (e) => {
        const step = PellimoHistory.inputStep(e.inputType, e.isComposing);
        if (step === 'undo' || step === 'redo') {
          e.preventDefault();
          window.h[step]();
        } else {
          window.h.beforeTyping(step.kind, step.opts);
        }
      });
      ed.addEventListener('input', () => window.h.afterTyping());
    },
    { html, opts }
  );
  page.ed = () => page.$eval('#ed', (e) => e.innerHTML);
  page.caret = () =>
    page.evaluate(() => {
      const r = getSelection().getRangeAt(0);
      const ed = document.getElementById('ed');
      return PellimoHistory.rangeUnits(ed, r);
    });
  return page;
}

/** Puts the caret at `offset` in the first text node holding `text`. */
async function caretIn(page, text, offset) {
  await page.evaluate(
    ({ text, offset }) => {
      const ed = document.getElementById('ed');
      ed.focus();
      const walker = document.createTreeWalker(ed, NodeFilter.SHOW_TEXT);
      for (
        let n = /** @type {Text | null} */ (walker.nextNode());
        n;
        n = /** @type {Text | null} */ (walker.nextNode())
      ) {
        if (n.data.includes(text)) {
          const r = document.createRange();
          r.setStart(n, n.data.indexOf(text) + offset);
          getSelection().removeAllRanges();
          getSelection().addRange(r);
          return;
        }
      }
      throw new Error('no text ' + text);
    },
    { text, offset }
  );
}

test('a position keeps its place in the text through the stored markup', async () => {
  // Each case: live markup (built in the DOM, so a table may lack its tbody), where the caret
  // is, and the text (with | at the caret) around the caret after a reparse of the serialised
  // markup.
  const cases = [
    {
      name: 'inside a search mark',
      build: (ed) => (ed.innerHTML = '<p>ab<mark class="search-hit">cd</mark>ef</p>'),
      at: (ed) => [ed.querySelector('mark').firstChild, 1],
      want: 'abc|def',
    },
    {
      name: 'after a table built without tbody',
      build: (ed) => {
        const t = document.createElement('table');
        const tr = document.createElement('tr');
        const td = document.createElement('td');
        td.textContent = 'x';
        tr.append(td);
        t.append(tr);
        ed.replaceChildren(t, document.createTextNode('yz'));
      },
      at: (ed) => [ed.lastChild, 1],
      want: 'y|z',
    },
    {
      name: 'split and empty text nodes',
      build: (ed) =>
        ed.replaceChildren(
          document.createTextNode('ab'),
          document.createTextNode(''),
          document.createTextNode('cd')
        ),
      at: (ed) => [ed.lastChild, 1],
      want: 'abc|d',
    },
    {
      name: 'right after a picture block',
      build: (ed) =>
        (ed.innerHTML =
          '<p>a<span class="media-block" contenteditable="false"><img src="data:,"></span>b</p>'),
      at: (ed) => [ed.querySelector('p'), 2],
      want: '|b',
    },
    {
      name: 'start of the second paragraph',
      build: (ed) => (ed.innerHTML = '<p>one</p><p>two</p>'),
      at: (ed) => [ed.lastChild.firstChild, 0],
      want: '|two',
    },
  ];
  const page = await fixture('');
  for (const c of cases) {
    const got = await page.evaluate(
      ({ build, at }) => {
        const ed = document.getElementById('ed');
        new Function('ed', `(${build})(ed)`)(ed);
        const [node, offset] = new Function('ed', `return (${at})(ed)`)(ed);
        const units = PellimoHistory.unitsAt(ed, node, offset);
        ed.innerHTML = window.serialize();
        const [n2, o2] = PellimoHistory.positionAt(ed, units);
        if (n2.nodeType !== Node.TEXT_NODE) return `(${n2.nodeName} ${o2})`;
        const text = /** @type {Text} */ (n2).data;
        return text.slice(0, o2) + '|' + text.slice(o2);
      },
      { build: c.build.toString(), at: c.at.toString() }
    );
    assert.equal(got, c.want, c.name);
  }
  await page.context().close();
});

test('typing is grouped into steps the way editors group it', async () => {
  // Each case types `first`, then does `between`, then types `second`; `steps` is how many
  // undos bring the body back to where it started.
  const cases = [
    { name: 'one run of typing is one step', between: async () => {}, steps: 1 },
    {
      name: 'a pause of a second starts a step',
      between: (p) => p.evaluate(() => (window.clock += 1000)),
      steps: 2,
    },
    {
      name: 'a short pause does not',
      between: (p) => p.evaluate(() => (window.clock += 900)),
      steps: 1,
    },
    { name: 'moving the caret starts a step', between: (p) => caretIn(p, 'start', 0), steps: 2 },
    {
      name: 'deleting after typing is a step of its own',
      between: (p) => p.keyboard.press('Backspace'),
      steps: 3,
    },
    {
      name: 'Enter starts a step that the typing after it joins',
      between: (p) => p.keyboard.press('Enter'),
      steps: 2,
    },
  ];
  for (const c of cases) {
    const page = await fixture('<p>start</p>');
    await caretIn(page, 'start', 5);
    await page.keyboard.type('abc');
    await c.between(page);
    await page.keyboard.type('de');
    let n = 0;
    while (await page.evaluate(() => !!window.h.undo())) n++;
    assert.equal(n, c.steps, c.name);
    assert.equal(await page.ed(), '<p>start</p>', c.name + ': back to the start');
    await page.context().close();
  }
});

test("undo puts the caret where the change was, redo after it; the engine's own history never runs", async () => {
  const page = await fixture('<p>one two</p>');
  await caretIn(page, 'one', 3);
  await page.keyboard.type(' and');
  assert.equal(await page.ed(), '<p>one and two</p>');
  // The engine's own undo key arrives as a beforeinput historyUndo, which the history takes over.
  await page.keyboard.press('Control+z');
  assert.equal(await page.ed(), '<p>one two</p>');
  assert.equal(await page.evaluate(() => window.h.canUndo()), false);
  assert.deepEqual(await page.caret(), { start: 4, end: 4 }, 'caret after "one"');
  // The engine offers its redo only while its own history has something to redo, which it
  // never has here; the page's keys call the history directly.
  await page.evaluate(() => window.h.redo());
  assert.equal(await page.ed(), '<p>one and two</p>');
  assert.deepEqual(await page.caret(), { start: 8, end: 8 }, 'caret after "and"');
  // Typing goes on at the restored caret and is a new step; redo is gone.
  await page.keyboard.type('!');
  assert.equal(await page.ed(), '<p>one and! two</p>');
  assert.equal(await page.evaluate(() => window.h.canRedo()), false);
  await page.context().close();
});

test('commands: a checkpoint before, a commit after; a command that changes nothing leaves no step', async () => {
  const page = await fixture('<p>alpha beta</p>');
  const result = await page.evaluate(() => {
    const ed = document.getElementById('ed');
    const out = [];
    // A command that wraps "beta" in a bold span.
    const text = ed.querySelector('p').firstChild;
    const r = document.createRange();
    r.setStart(text, 6);
    r.setEnd(text, 10);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    window.h.checkpoint();
    const b = document.createElement('b');
    b.append(r.extractContents());
    r.insertNode(b);
    r.selectNodeContents(b);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    window.h.commit();
    out.push(window.h.size().undo);
    // A command that leaves the markup as it was.
    window.h.checkpoint();
    ed.querySelector('b').setAttribute('x', '1');
    ed.querySelector('b').removeAttribute('x');
    window.h.commit();
    out.push(window.h.size().undo);
    window.h.undo();
    out.push(ed.innerHTML, JSON.stringify(PellimoHistory.selectionUnits(ed)));
    window.h.redo();
    out.push(ed.innerHTML, JSON.stringify(PellimoHistory.selectionUnits(ed)));
    return out;
  });
  assert.deepEqual(result, [
    1,
    1,
    '<p>alpha beta</p>',
    JSON.stringify({ start: 7, end: 11 }),
    '<p>alpha <b>beta</b></p>',
    JSON.stringify({ start: 8, end: 12 }),
  ]);
  await page.context().close();
});

test('limits: the oldest steps go beyond the step count and the size of the kept markup', async () => {
  const cases = [
    { name: 'step count', opts: { maxSteps: 3 }, pushes: 5, want: 3 },
    // Each snapshot holds about 100 characters; at most 350 keep three of them.
    { name: 'size', opts: { maxChars: 350 }, pushes: 5, want: 3 },
    {
      name: 'one step stays even when it is larger than the limit',
      opts: { maxChars: 10 },
      pushes: 3,
      want: 1,
    },
  ];
  for (const c of cases) {
    const page = await fixture('<p>' + 'x'.repeat(93) + '</p>', c.opts);
    const got = await page.evaluate((pushes) => {
      const text = () => /** @type {Text} */ (document.querySelector('#ed p')?.firstChild);
      for (let i = 0; i < pushes; i++) {
        window.h.checkpoint();
        text().data = String(i) + text().data.slice(1);
        window.h.commit();
      }
      const size = window.h.size().undo;
      while (window.h.undo());
      return { size, first: text().data[0] };
    }, c.pushes);
    assert.equal(got.size, c.want, c.name);
    // Undoing everything kept ends at the state before the oldest kept step.
    assert.equal(got.first, c.pushes - c.want === 0 ? 'x' : String(c.pushes - c.want - 1), c.name);
    await page.context().close();
  }
});
