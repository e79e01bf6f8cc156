// Import through the sidebar's file picker: how a file's text is recognised, what notes it
// makes, how hostile markup is cleaned, and a backup's round trip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openApp, DATA_FILE, ORIGIN } from './helpers/app.mjs';
import { canariesActed } from './helpers/waits.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const SEED = [
  {
    id: 'old',
    name: '旧记事',
    title: '旧记事',
    content: '<p>old</p>',
    updated: 1,
    category: '',
    trashed: false,
  },
];
const IMPORTED_FIELDS = ['id', 'name', 'title', 'content', 'updated'];

/** @param {string | Buffer} text */
const file = (name, text, mimeType = 'text/plain') => ({
  name,
  mimeType,
  buffer: Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8'),
});

/**
 * Picks files in the import picker and waits for the run's closing message.
 * @param {import('./helpers/app.mjs').App} app
 * @returns {Promise<string>} the message
 */
async function pick(app, files) {
  await app.page.evaluate(() => {
    /** @type {HTMLElement} */ (document.getElementById('toast')).textContent = '';
  });
  await app.page.setInputFiles('#filePicker', files);
  const handle = await app.page.waitForFunction(() => {
    const text = document.getElementById('toast')?.textContent ?? '';
    return /^(成功导入|未导入)/.test(text) && text;
  });
  await app.settle();
  return /** @type {string} */ (await handle.jsonValue());
}

/** The notes the Documents file holds right now (no wait for writes under way). */
const documentsNow = (app) => app.host.json(DATA_FILE);

test('recognition: what each file makes', async (t) => {
  const cases = [
    {
      name: 'a backup: its files become notes, the last first',
      file: file(
        'b.json',
        JSON.stringify({
          app: 'Pellimo',
          format: 'pellimo-backup',
          count: 9,
          files: [
            { name: 'n1', title: 't1', content: '<b>粗</b>', updated: 5 },
            { name: 'n2', title: '', content: '第一行\n第二行' },
          ],
        })
      ),
      want: [
        ['n2', 'n2', '第一行<br>第二行'],
        ['t1', 't1', '<b>粗</b>'],
      ],
    },
    {
      name: 'a bare array of objects: html, text, plain content, arrays; scalars skipped',
      file: file(
        'list.txt',
        JSON.stringify([
          { title: 'H', html: '<i>h</i>' },
          7,
          { name: 'T', text: 't\nu' },
          null,
          { content: '1 < 2 & 3' },
          true,
          [],
        ])
      ),
      want: [
        ['导入记事', '导入记事', ''],
        ['导入记事', '导入记事', '1 &lt; 2 &amp; 3'],
        ['T', 'T', 't\nu'],
        ['H', 'H', '<i>h</i>'],
      ],
    },
    {
      name: 'an array of strings: one empty note per string',
      file: file('s.json', '["甲", "", "乙"]'),
      want: [
        ['乙', '乙', ''],
        ['导入记事', '导入记事', ''],
        ['甲', '甲', ''],
      ],
    },
    { name: 'an empty array is text', file: file('e.json', '[]'), want: [['e', 'e', '[]']] },
    {
      name: 'an empty files array hides notes: text',
      file: file('h.json', '{"files":[],"notes":[{"title":"x"}]}'),
      // Stored as the import made it: escaped text (opening the note stores nothing back).
      want: [
        ['h', 'h', '{&quot;files&quot;:[],&quot;notes&quot;:[{&quot;title&quot;:&quot;x&quot;}]}'],
      ],
    },
    {
      name: 'a notes member when files is absent',
      file: file('n.json', '{"notes":[{"title":"x","content":"<p>y</p>"}]}'),
      want: [['x', 'x', '<p>y</p>']],
    },
    {
      name: 'numbers only: nothing',
      file: file('num.json', '[1, 2, 3]'),
      want: [],
      message: '未导入任何记事',
    },
    {
      name: 'not JSON after all: text',
      file: file('bad.json', '{oops'),
      want: [['bad', 'bad', '{oops']],
    },
    {
      name: 'an html start tag without doctype; the title decoded as text, never as markup',
      file: file(
        'x.htm',
        '<html><head><title>A &amp; B &lt;b&gt;粗&lt;/b&gt; &#x4e2d;&copy; <i>x</i></title></head><body><p>hi</p></body></html>'
      ),
      want: [['A & B <b>粗</b> 中© <i>x</i>', 'A & B <b>粗</b> 中© <i>x</i>', '<p>hi</p>']],
    },
    {
      name: 'a doctype in capitals; the title from the file name',
      file: file('Page.HTML', '<!DOCTYPE   HTML>\n<TITLE></TITLE><body><b>z</b></body>'),
      want: [['Page', 'Page', '<b>z</b>']],
    },
    {
      name: 'a comment opener after blanks: html',
      file: file('c.html', '  <!-- c -->\n<p>q</p>'),
      want: [['c', 'c', '<p>q</p>']],
    },
    {
      name: "the white space around a document body's content is not kept; inside it is",
      file: file('w.html', '<!doctype html><body>\n  <p>a</p>\n<pre> b\n</pre>\n\t</body>\n'),
      want: [['w', 'w', '<p>a</p>\n<pre> b\n</pre>']],
    },
    {
      name: 'html saved as .txt is html',
      file: file('h.txt', '<body>体</body>'),
      want: [['h.txt', 'h.txt', '体']],
    },
    {
      name: 'a byte-order mark is dropped',
      file: file(
        'bom.html',
        Buffer.concat([
          Buffer.from([0xef, 0xbb, 0xbf]),
          Buffer.from('<!doctype html><title>B</title><body>b</body>'),
        ])
      ),
      want: [['B', 'B', 'b']],
    },
    {
      name: 'a text heading is dropped; the name is the file name',
      file: file('notes.md.txt', 'Title\r\n =====\r\n \r\nline1\r\n\r\n  line3\t'),
      want: [['notes.md', 'notes.md', 'line1<br><br>  line3\t']],
    },
    {
      name: 'text without a heading stays whole and escaped',
      file: file('plain', 'a&b\r\n==\n\n<c> d\n'),
      want: [['plain', 'plain', 'a&amp;b<br>==<br><br>&lt;c&gt; d<br>']],
    },
    {
      name: '".txt" alone gives the default name',
      file: file('.txt', 'x'),
      want: [['导入记事', '导入记事', 'x']],
    },
    {
      name: 'an empty file: nothing',
      file: file('empty.txt', ''),
      want: [],
      message: '未导入任何记事',
    },
  ];
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(SEED) } });
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const before = documentsNow(app) ?? [];
        const start = Date.now();
        const message = await pick(app, [c.file]);
        assert.equal(message, c.message ?? `成功导入 ${c.want.length} 条记事`);
        const after = documentsNow(app);
        if (!c.want.length) {
          assert.deepEqual(after ?? [], before, 'nothing saved');
          return;
        }
        const made = after.slice(0, c.want.length);
        assert.deepEqual(
          made.map((f) => [f.name, f.title, f.content]),
          c.want
        );
        assert.deepEqual(after.slice(c.want.length), before, 'existing notes untouched');
        for (const f of made) {
          assert.deepEqual(Object.keys(f), IMPORTED_FIELDS);
          assert.ok(f.updated >= start && f.updated <= Date.now(), 'import time');
        }
        assert.equal(
          await app.page.inputValue('#titleInput'),
          c.want[0][1],
          'last imported is open'
        );
      });
    }
  } finally {
    await app.close();
  }
});

test('hostile markup is cleaned, and what the note keeps stays', async (t) => {
  const cases = [
    {
      name: 'onerror',
      html: '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="window.__pw=1">',
      keep: /^<img src="data:image\/gif;base64,R0lGODlhAQABAAAAACw=">$/,
    },
    {
      name: 'javascript: URLs in disguise',
      html:
        '<a href="javascript:window.__pw=2">a</a><a href="  JaVaScRiPt:window.__pw=3">b</a>' +
        '<a href="java&#x09;scr&#10;ipt:window.__pw=4">c</a><a href="&#1;javascript:window.__pw=5">d</a>',
      keep: /^<a>a<\/a><a>b<\/a><a>c<\/a><a>d<\/a>$/,
    },
    {
      name: 'formaction and form action',
      html: '<form action="javascript:window.__pw=6"><button formaction="JAVASCRIPT:window.__pw=7">go</button></form>',
      // Forms and their controls go; the text they held stays.
      keep: /^go$/,
    },
    {
      name: 'svg with script and script links',
      html:
        '<svg><script>window.__pw=8</script><a xlink:href="javascript:window.__pw=9"><text y="9">t</text></a>' +
        '<a href=" javascript:window.__pw=10"><text>u</text></a><image href="x" onload="window.__pw=11"/></svg>',
      // SVG goes whole, with everything inside it.
      keep: /^$/,
    },
    { name: 'script', html: '<script>window.__pw=12</script><p>p</p>', keep: /^<p>p<\/p>$/ },
    {
      name: 'iframe',
      html: '<iframe srcdoc="<script>parent.__pw=13</script>"></iframe>f',
      keep: /^f$/,
    },
    {
      name: 'base, link, meta, object, embed',
      html:
        '<base href="http://evil.invalid/"><link rel="stylesheet" href="http://evil.invalid/s.css">' +
        '<meta http-equiv="refresh" content="0;url=javascript:window.__pw=14">' +
        '<object data="javascript:window.__pw=15"></object><embed src="javascript:window.__pw=16">o',
      keep: /^o$/,
    },
    {
      name: 'markup that the parser rebuilds on a second reading',
      html: '<form><math><mtext></form><form><mglyph><style></math><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="window.__pw=17">',
      // The picture ends up inside MathML, which goes whole.
      keep: /^$/,
    },
    {
      name: 'noscript, read as text where script runs',
      html: '<noscript><p title="</noscript><img src=z onerror=window.__pw=18>"></p></noscript>n',
      keep: /^n$/,
    },
    {
      name: 'inline styling and data images stay; style elements go',
      html:
        '<style>p{color:red}</style><p style="color:blue" class="k">s</p>' +
        '<img src="data:image/png;base64,iVBORw0KGgo=" width="3"><a href="https://example.com/x">l</a>',
      keep: /^<p style="color:blue" class="k">s<\/p><img src="data:image\/png;base64,iVBORw0KGgo=" width="3"><a href="https:\/\/example.com\/x">l<\/a>$/,
    },
  ];
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(SEED) } });
  try {
    // Each case comes in twice: as an HTML document and as a list element's markup.
    const files = cases.flatMap((c, i) => [
      file(
        `${i}.html`,
        `<!DOCTYPE html><html><head><title>doc ${i}</title></head><body>${c.html}</body></html>`
      ),
      file(`${i}.json`, JSON.stringify([{ title: `list ${i}`, html: c.html }])),
    ]);
    assert.equal(await pick(app, files), `成功导入 ${files.length} 条记事`);
    const notes = new Map(documentsNow(app).map((f) => [f.title, f.content]));
    cases.forEach((c, i) => {
      for (const title of [`doc ${i}`, `list ${i}`]) {
        const content = notes.get(title);
        t.diagnostic(`${title}: ${content}`);
        assert.doesNotMatch(
          content,
          /__pw|javascript|<script|<iframe|<base|<link|<meta|<object|<embed|<noscript|\son\w+=/i,
          `${c.name} (${title})`
        );
        assert.match(content, c.keep, `${c.name} (${title})`);
      }
    });
    assert.equal(await app.page.evaluate(() => window.__pw), undefined, 'nothing ran in the app');

    // The stored bodies in a page without the app's content policy, where anything left would
    // run: handlers fire on the failing image loads, links are followed.
    const bare = await app.context.newPage();
    try {
      await bare.goto(`${ORIGIN}/seed.html`);
      await bare.evaluate(
        (bodies) => {
          document.body.innerHTML = bodies.join('');
          for (const a of document.querySelectorAll('a')) {
            if (/^https?:/.test(a.getAttribute('href') ?? '')) continue;
            a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
          }
        },
        [...notes.values()]
      );
      await canariesActed(bare);
      assert.equal(await bare.evaluate(() => window.__pw), undefined, 'no payload ran');
    } finally {
      await bare.close();
    }
  } finally {
    await app.close();
  }
});

test('round trip: a backup of A, B, C comes back as C, B, A with new ids', async () => {
  const notes = ['A', 'B', 'C'].map((x, i) => ({
    id: 'id' + x,
    name: x,
    title: x,
    content: `<p>${x}</p>`,
    updated: 1000 + i,
    category: '类',
    trashed: false,
  }));
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    const [download] = await Promise.all([
      app.page.waitForEvent('download'),
      app.page.evaluate(() => window.pellimoExport.exportFiles(['idC', 'idA', 'idB'])),
    ]);
    const backup = readFileSync(await download.path());
    const start = Date.now();
    // Through the button: the picker is cleared each time, so the same file can come twice.
    for (const round of [1, 2]) {
      await app.page.evaluate(() => {
        /** @type {HTMLElement} */ (document.getElementById('toast')).textContent = '';
      });
      const [chooser] = await Promise.all([
        app.page.waitForEvent('filechooser'),
        app.page.click('#importBtn'),
      ]);
      assert.ok(chooser.isMultiple());
      await chooser.setFiles([
        { name: download.suggestedFilename(), mimeType: 'application/json', buffer: backup },
      ]);
      await app.page.waitForFunction(
        () => document.getElementById('toast')?.textContent === '成功导入 3 条记事'
      );
      await app.settle();
      const all = documentsNow(app);
      assert.equal(all.length, 3 + 3 * round);
      const made = all.slice(0, 3);
      assert.deepEqual(
        made.map((f) => [f.name, f.title, f.content]),
        [
          ['C', 'C', '<p>C</p>'],
          ['B', 'B', '<p>B</p>'],
          ['A', 'A', '<p>A</p>'],
        ]
      );
      for (const f of made) {
        assert.deepEqual(Object.keys(f), IMPORTED_FIELDS, 'no category, no trash state');
        assert.ok(!all.slice(3).some((g) => g.id === f.id), 'a new id');
        assert.ok(f.updated >= start, 'the import time, not the backup time');
      }
      assert.equal(new Set(all.map((f) => f.id)).size, all.length);
      assert.equal(await app.page.inputValue('#titleInput'), 'C');
    }
    assert.equal(
      await app.page.getAttribute('#filePicker', 'accept'),
      '.json,.txt,.html,.htm,application/json,text/plain,text/html'
    );
  } finally {
    await app.close();
  }
});

test('round trip: a note exported as its own document comes back with the same body', async () => {
  const content =
    '<p>第一行</p><p><b>粗</b> 与 <span style="color: rgb(229, 57, 53);">红</span></p>';
  const notes = [{ id: 'one', name: '单篇', title: '单篇', content, updated: 1, trashed: false }];
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    const [download] = await Promise.all([
      app.page.waitForEvent('download'),
      app.page.evaluate(() => window.pellimoExport.exportFiles(['one'])),
    ]);
    const doc = readFileSync(await download.path());
    assert.equal(
      await pick(app, [file(download.suggestedFilename(), doc, 'text/html')]),
      '成功导入 1 条记事'
    );
    const [made] = documentsNow(app);
    assert.deepEqual([made.title, made.content], ['单篇', content]);
    // The body shown starts with the first line, not with a blank one.
    assert.equal(
      await app.page.$eval(
        '#contentEditor',
        (b) => /** @type {HTMLElement} */ (b).innerText.split('\n')[0]
      ),
      '第一行'
    );
  } finally {
    await app.close();
  }
});

test('many files: progress while the run reads, the page keeps its turns, unreadable files named', async () => {
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(SEED) } });
  const dir = mkdtempSync(join(tmpdir(), 'pellimo-import-'));
  try {
    // Files on disk, so that the picked ones are the engine's file-backed kind: one removed
    // after it was picked cannot be read any more.
    const names = Array.from({ length: 12 }, (_, i) => `第${i + 1}篇.txt`);
    const paths = names.map((name, i) => {
      const path = join(dir, name);
      writeFileSync(path, `正文 ${i + 1}`);
      return path;
    });
    const gone = [1, 5, 7, 9].map((i) => names[i]);
    // The picker's change is held back until those files are gone, then let through.
    await app.page.evaluate(() => {
      const w = /** @type {any} */ (window);
      w.__messages = [];
      const toast = /** @type {HTMLElement} */ (document.getElementById('toast'));
      new MutationObserver(() => {
        w.__messages.push(toast.textContent);
        // A task queued while the run shows its progress gets its turn while the run goes on.
        if (toast.textContent === '正在导入 2/12')
          setTimeout(() => (w.__shownAtTurn = toast.textContent), 0);
      }).observe(toast, {
        childList: true,
        characterData: true,
        subtree: true,
      });
      window.addEventListener(
        'change',
        (event) => {
          if (!w.__released) event.stopImmediatePropagation();
        },
        { capture: true }
      );
    });
    await app.page.setInputFiles('#filePicker', paths);
    for (const name of gone) rmSync(join(dir, name));
    await app.page.evaluate(() => {
      const w = /** @type {any} */ (window);
      w.__released = true;
      document.getElementById('filePicker')?.dispatchEvent(new Event('change'));
    });
    const done = await app.page.waitForFunction(() => {
      const text = document.getElementById('toast')?.textContent ?? '';
      return /^成功导入/.test(text) && text;
    });
    assert.equal(
      await done.jsonValue(),
      '成功导入 8 条记事\n无法读取：第2篇.txt、第6篇.txt、第8篇.txt 等 4 个文件'
    );
    const { messages, shownAtTurn } = await app.page.evaluate(() => ({
      messages: /** @type {any} */ (window).__messages,
      shownAtTurn: /** @type {any} */ (window).__shownAtTurn,
    }));
    assert.deepEqual(
      messages.filter((m) => m.startsWith('正在导入')),
      names.map((_, i) => `正在导入 ${i + 1}/12`)
    );
    assert.match(shownAtTurn, /^正在导入 \d+\/12$/);
    await app.settle();
    const made = documentsNow(app)
      .slice(0, 8)
      .map((f) => f.name);
    assert.deepEqual(made, [
      '第12篇',
      '第11篇',
      '第9篇',
      '第7篇',
      '第5篇',
      '第4篇',
      '第3篇',
      '第1篇',
    ]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});
