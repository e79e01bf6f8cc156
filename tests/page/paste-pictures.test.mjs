// Pasted pictures become picture blocks as the insert menu makes them: compressed, held as a
// data: URL, framed and with a menu, and still there after a restart. Three ways in: an image
// file on the clipboard (what Chromium offers), pictures of pasted HTML whose address is a blob:
// URL of this page, and a picture the engine inserted by itself with a blob: address (what
// WebKitGTK does with a pasted image).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, DATA_FILE } from './helpers/app.mjs';
import { openWithNotes, openNote } from './helpers/editor.mjs';
import { note, storedContent, storedWhen } from './helpers/fixtures.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/**
 * Gives the page `__makePng(w, h, name, opaque)`: a w × h PNG File with a transparent left half,
 * or with `opaque` white on the left, as a screen shot of text on a page.
 */
const installMakePng = (app) =>
  app.page.evaluate(() => {
    window.__makePng = async (w, h, name, opaque = false) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext('2d');
      if (opaque) {
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, w / 2, h);
      }
      ctx.fillStyle = '#c00';
      ctx.fillRect(w / 2, 0, w / 2, h);
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      return new File([blob], name, { type: 'image/png' });
    };
  });

/** The picture blocks of the body: [alt, media type of the data URL, natural size]. */
const blocks = (app) =>
  app.page.$$eval(
    '#contentEditor span.media-block[contenteditable="false"] > img.media-resizable',
    (imgs) =>
      imgs.map((img) => [
        img.alt,
        /^data:(image\/\w+);base64,/.exec(img.src)?.[1] ?? img.src.slice(0, 20),
        `${img.naturalWidth}x${img.naturalHeight}`,
      ])
  );

/** Waits until the body holds `n` picture blocks whose pictures have loaded. */
const waitForBlocks = (app, n) =>
  app.page.waitForFunction((n) => {
    const imgs = document.querySelectorAll(
      /** @type {'img'} */ ('#contentEditor span.media-block > img.media-resizable')
    );
    return imgs.length === n && [...imgs].every((i) => i.complete && i.naturalWidth > 0);
  }, n);

/** Puts the caret at the end of the body. */
const caretAtEnd = (app) =>
  app.page.evaluate(() => {
    const body = document.getElementById('contentEditor');
    body.focus();
    getSelection().selectAllChildren(body);
    getSelection().collapseToEnd();
  });

test('image files on the clipboard become picture blocks that survive a restart, framed when clicked', async () => {
  const app = await openWithNotes(browser, [note('n', { content: '<p>开头</p>' })]);
  try {
    await openNote(app, 'n');
    await caretAtEnd(app);
    await installMakePng(app);
    const cancelled = await app.page.evaluate(async () => {
      const make = window.__makePng;
      const data = new DataTransfer();
      data.items.add(await make(40, 30, 'shot.png', true));
      data.items.add(await make(3200, 100, ''));
      const event = new ClipboardEvent('paste', {
        clipboardData: data,
        bubbles: true,
        cancelable: true,
      });
      document.getElementById('contentEditor').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(cancelled, true);
    await waitForBlocks(app, 2);
    // In order; a PNG stays a PNG; the wide one is scaled to 1600 px; a nameless file gets "图片".
    assert.deepEqual(await blocks(app), [
      ['shot.png', 'image/png', '40x30'],
      ['图片', 'image/png', '1600x50'],
    ]);
    const content = await storedContent(app, 'n');
    assert.match(
      content,
      /^<p>开头<\/p><span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="data:image\/png;base64,[^"]+" alt="shot.png"><\/span>\u200B<span class="media-block"/
    );
    assert.doesNotMatch(content, /blob:/);

    await app.restart();
    await openNote(app, 'n');
    await waitForBlocks(app, 2);
    assert.deepEqual(
      (await blocks(app)).map((b) => b[2]),
      ['40x30', '1600x50']
    );
    await app.page.click('#contentEditor .media-block img');
    await app.page.waitForFunction(() =>
      document.getElementById('mediaResizer').classList.contains('active')
    );
  } finally {
    await app.close();
  }
});

test('pasted HTML: blob: pictures become picture blocks, web pictures links, local files their text', async () => {
  const app = await openWithNotes(browser, [note('n')]);
  try {
    await openNote(app, 'n');
    await caretAtEnd(app);
    await installMakePng(app);
    await app.page.evaluate(async () => {
      const url = URL.createObjectURL(await window.__makePng(20, 10, 'x.png'));
      const html =
        `<p>前</p><img src="${url}" alt="粘贴图"><p>中 <img src="https://example.org/p.png" alt="网图">` +
        ` <img src="file:///home/u/a.png" alt="本地"></p><p>后</p>`;
      const data = new DataTransfer();
      data.setData('text/html', html);
      data.setData('text/plain', '前 中 后');
      document
        .getElementById('contentEditor')
        .dispatchEvent(
          new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
        );
    });
    await waitForBlocks(app, 1);
    assert.deepEqual(await blocks(app), [['粘贴图', 'image/png', '20x10']]);
    const body = await app.page.$eval('#contentEditor', (b) => b.innerHTML);
    assert.match(
      body,
      /前[\s\S]*<a href="https:\/\/example.org\/p.png">网图<\/a>[\s\S]*本地[\s\S]*后/
    );
    assert.doesNotMatch(body, /blob:|file:|<img(?![^>]*src="data:)/);
  } finally {
    await app.close();
  }
});

test('a picture the engine pasted with a blob: address becomes a picture block in its place, a screen shot a PNG', async () => {
  const app = await openWithNotes(browser, [note('n', { content: '<p>甲乙</p>' })]);
  try {
    await openNote(app, 'n');
    await installMakePng(app);
    await app.page.evaluate(async () => {
      // Opaque, as a screen shot is: it stays PNG all the same.
      const url = URL.createObjectURL(await window.__makePng(30, 30, 'e.png', true));
      const body = document.getElementById('contentEditor');
      body.focus();
      const text = body.querySelector('p').firstChild;
      getSelection().setBaseAndExtent(text, 1, text, 1);
      // As WebKitGTK's own paste of an image leaves it: an img with a page-lifetime address.
      document.execCommand('insertHTML', false, `<img src="${url}">`);
    });
    await waitForBlocks(app, 1);
    const body = await app.page.$eval('#contentEditor', (b) => b.innerHTML);
    assert.match(
      body,
      /^<p>甲<span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="data:image\/png;base64,[^"]+" alt="图片"><\/span>\u200B乙<\/p>$/
    );
    await app.page.waitForFunction(() =>
      document.getElementById('mediaResizer').classList.contains('active')
    );
    assert.doesNotMatch(await storedContent(app, 'n'), /blob:/);
    assert.equal((await app.host.json(DATA_FILE)).length, 1);
  } finally {
    await app.close();
  }
});

test('a picture the engine pasted is kept in its note when the note is left before it is read, and a picture that cannot be read leaves no dead address', async () => {
  const BLOCK =
    '<span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" draggable="false" src="data:image/png;base64,[^"]+" alt="图片"></span>';
  const scenarios = [
    {
      name: 'another note opened before the picture is read: it is stored in its note, in its place',
      picture: true,
      open: ['b'],
      stored: new RegExp(`^<p>甲${BLOCK}乙</p>$`),
      shown: /^<p>别的<\/p>$/,
    },
    {
      name: 'another note and then its own again: the picture is in the body shown, in its place',
      picture: true,
      open: ['b', 'a'],
      stored: new RegExp(`^<p>甲${BLOCK}乙</p>$`),
      shown: new RegExp(`^<p>甲${BLOCK}\u200B乙</p>$`),
    },
    {
      name: 'a picture that cannot be read, another note opened meanwhile: nothing of it stored',
      picture: false,
      open: ['b'],
      stored: /^<p>甲乙<\/p>$/,
      shown: /^<p>别的<\/p>$/,
    },
    {
      name: 'a picture that cannot be read in the note shown: it goes from the body',
      picture: false,
      open: [],
      stored: /^<p>甲乙<\/p>$/,
      shown: /^<p>甲乙<\/p>$/,
    },
  ];
  for (const s of scenarios) {
    const app = await openWithNotes(browser, [
      note('a', { content: '<p>甲乙</p>' }),
      note('b', { content: '<p>别的</p>' }),
    ]);
    try {
      // Rows are clicked without a pointer, as HTMLElement.click() does, so that no click of
      // the test counts as the echo of a pointer gesture before it.
      await app.page.evaluate(() =>
        /** @type {HTMLElement} */ (
          document.querySelector('#fileList .file-item[data-id="a"]')
        ).click()
      );
      await installMakePng(app);
      // The paste and the notes opened after it run in one task: the picture's address cannot
      // have been read before the note is left.
      await app.page.evaluate(
        async ({ picture, open }) => {
          const file = picture
            ? await window.__makePng(30, 30, 'e.png', true)
            : new File(['not a picture'], 'e.png', { type: 'image/png' });
          const url = URL.createObjectURL(file);
          const body = document.getElementById('contentEditor');
          body.focus();
          const text = body.querySelector('p').firstChild;
          getSelection().setBaseAndExtent(text, 1, text, 1);
          document.execCommand('insertHTML', false, `<img src="${url}">`);
          for (const id of open)
            /** @type {HTMLElement} */ (
              document.querySelector(`#fileList .file-item[data-id="${id}"]`)
            ).click();
        },
        { picture: s.picture, open: s.open }
      );
      if (s.picture) {
        await storedWhen(app, (notes) =>
          /data:image/.test(notes.find((n) => n.id === 'a')?.content ?? '')
        );
      } else {
        await app.page.waitForFunction(
          () => document.getElementById('toast')?.textContent === '读取文件失败'
        );
      }
      await app.settle();
      const stored = await storedContent(app, 'a');
      assert.doesNotMatch(stored, /blob:/, s.name);
      assert.match(stored, s.stored, s.name);
      assert.equal(await storedContent(app, 'b'), '<p>别的</p>', s.name);
      assert.match(await app.page.$eval('#contentEditor', (b) => b.innerHTML), s.shown, s.name);
      assert.deepEqual(app.errors, [], s.name);
    } finally {
      await app.close();
    }
  }
});
