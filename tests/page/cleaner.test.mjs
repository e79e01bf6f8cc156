// The one cleaner of foreign markup, on its own in a page WITHOUT any content policy: whatever it
// lets through would run, load or navigate here, so these checks do not lean on the app's policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { launchBrowser, ORIGIN } from './helpers/app.mjs';
import { HOSTILE, REMOTE, idClaims, findOffences } from './fixtures/hostile.mjs';
import { canariesActed, CANARY_PATH } from './helpers/waits.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** A bare page holding the cleaner as `window.cleaner`, and a hit counter for the corpus. */
function cleanerPage() {
  const out = esbuild.buildSync({
    stdin: {
      contents: `import * as c from ${JSON.stringify(resolve(root, 'app/util/cleaner.js'))}; window.cleaner = c;`,
      resolveDir: root,
      loader: 'js',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
  });
  const script = out.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    '<script>window.__hits = 0; window.__hit = () => window.__hits++;</script>' +
    `<script>${script}</script></head><body><div id="sidebar">side</div><div id="out"></div></body></html>`
  );
}

let browser;
let context;
let page;
/** Requests that left for anywhere but the page's own origin. */
const leaks = [];
/** Navigations of the main frame after the first load. */
let navigations = 0;

before(async () => {
  browser = await launchBrowser();
  context = await browser.newContext();
  const html = cleanerPage();
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === `${ORIGIN}/cleaner.html`)
      return route.fulfill({ contentType: 'text/html', body: html });
    if (!url.startsWith(`${ORIGIN}${CANARY_PATH}`)) leaks.push(url);
    return route.abort();
  });
  page = await context.newPage();
  await page.goto(`${ORIGIN}/cleaner.html`);
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) navigations++;
  });
});
after(() => browser?.close());

/** What no cleaned markup may hold, checked on the live tree built from it. */
const offences = (html) => page.evaluate(findOffences, html);

/**
 * Puts each markup into the live page, follows its links as clicks would (a web, mail or phone
 * link is handed elsewhere, as the host hands it to the system), lets it act, and reports what
 * happened.
 * @param {string[]} htmls
 */
async function showAndWatch(htmls) {
  const before = { leaks: leaks.length, navigations };
  await page.evaluate((htmls) => {
    const out = document.getElementById('out');
    out.replaceChildren();
    for (const html of htmls) {
      const box = document.createElement('div');
      box.innerHTML = html;
      out.append(box);
    }
    for (const a of out.querySelectorAll('a[href]')) {
      a.addEventListener('click', (e) => {
        if (/^(https?|mailto|tel):/i.test(a.getAttribute('href'))) e.preventDefault();
      });
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    }
  }, htmls);
  await canariesActed(page);
  const state = await page.evaluate(() => ({
    hits: window.__hits,
    sidebar:
      document.getElementById('sidebar') &&
      getComputedStyle(document.getElementById('sidebar')).display,
    sidebarById: document.getElementById('sidebar')?.textContent,
    url: location.href,
  }));
  return {
    ...state,
    leaks: leaks.slice(before.leaks),
    navigated: navigations - before.navigations,
  };
}

test('hostile markup comes out of every entry point harmless', async () => {
  const corpus = [
    ...HOSTILE,
    ...idClaims(['sidebar', 'out', 'contentEditor', 'wordCount', 'toast']),
  ];
  for (const path of ['cleanMarkup', 'cleanDocumentBody', 'cleanInto']) {
    const outputs = [];
    for (const entry of corpus) {
      const html = await page.evaluate(
        ({ path, html }) => {
          const c = window.cleaner;
          if (path === 'cleanMarkup') return c.cleanMarkup(html);
          if (path === 'cleanDocumentBody') {
            return c.cleanDocumentBody(
              `<!doctype html><html><head>${html}</head><body>${html}</body></html>`
            );
          }
          const box = document.createElement('div');
          c.cleanInto(box, html);
          return box.innerHTML;
        },
        { path, html: entry.html }
      );
      assert.deepEqual(await offences(html), [], `${entry.name} via ${path}: ${html}`);
      outputs.push(html);
    }
    const seen = await showAndWatch(outputs);
    const where = `${path}: ${outputs.join('\n')}`;
    assert.equal(seen.hits, 0, where);
    assert.deepEqual(seen.leaks, [], where);
    assert.equal(seen.navigated, 0, where);
    assert.equal(seen.url, `${ORIGIN}/cleaner.html`, where);
    assert.equal(seen.sidebar, 'block', where);
    assert.equal(seen.sidebarById, 'side', where);
  }
  assert.equal(
    await page.evaluate(() => document.querySelectorAll('#out [id], #out [name]').length),
    0
  );
});

test('the text of hostile markup stays; what the app makes reads back unchanged', async () => {
  const cases = [
    // Markup this app's own editing produces.
    '<span class="media-block" contenteditable="false" draggable="false" style="width: 320px; height: 240px;"><img class="media-resizable" draggable="false" src="data:image/png;base64,iVBORw0KGgo=" alt="a.png"></span>\u200B',
    '<table class="media-block" style="width:100%;"><tr><td>1</td><td>2</td></tr></table>\u200B',
    '<table class="media-block" style="width: 480px" border="1" cellpadding="2"><colgroup><col width="80"></colgroup><thead><tr><th colspan="2" bgcolor="#eeeeee">h</th></tr></thead><tbody><tr><td rowspan="2" class="xl65" style="color:red">a</td><td><b>b</b></td></tr></tbody></table>',
    '<h2 style="text-align: center;">标题</h2><p><span style="font-size: 20px;">大</span><font face="SimSun" color="#ff0000">红</font></p>',
    '<ul><li>\u200B</li><li>二</li></ul><ol><li><i>一</i></li></ol><div><br></div><blockquote>q</blockquote>',
    '<a href="https://example.org/a?b=1&amp;c=2">链接</a> <a href="mailto:a@b.c">m</a>',
    'plain text &amp; &lt;tags&gt; kept as text',
  ];
  for (const html of cases) {
    // Identical to what the parser alone makes of it (a table gains its tbody either way).
    const [cleaned, parsed] = await page.evaluate((h) => {
      const t = document.createElement('template');
      t.innerHTML = h;
      return [window.cleaner.cleanMarkup(h), t.innerHTML];
    }, html);
    assert.equal(cleaned, parsed);
  }
  const table = [
    { html: `<img src="${REMOTE}/p.png" alt="远程">`, out: `<a href="${REMOTE}/p.png">远程</a>` },
    { html: `<img src="${REMOTE}/p.png">`, out: `<a href="${REMOTE}/p.png">图片</a>` },
    { html: '<img src="blob:http://pellimo.test/1" alt="粘贴">x', out: '粘贴x' },
    { html: '<img src="file:///home/u/a.png">x', out: 'x' },
    { html: '<form><input value="v"><button>发送</button></form>', out: '发送' },
    {
      html: '<span contenteditable="true">e</span><span contenteditable="false">f</span>',
      out: '<span>e</span><span contenteditable="false">f</span>',
    },
    { html: '<style>p{}</style><template>t</template><p>留</p>', out: '<p>留</p>' },
    {
      html: `<div style="color: red; background: url(&quot;${REMOTE}/x.png&quot;);">c</div>`,
      out: '<div style="color: red;">c</div>',
    },
    {
      html: '<div style="background-image: url(&quot;data:image/png;base64,AAAA&quot;);">d</div>',
      out: '<div style="background-image: url(&quot;data:image/png;base64,AAAA&quot;);">d</div>',
    },
  ];
  for (const c of table) {
    assert.equal(await page.evaluate((h) => window.cleaner.cleanMarkup(h), c.html), c.out, c.html);
  }
});
