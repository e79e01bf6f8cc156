// The page's Content-Security-Policy: markup that reaches the page, whether written into its
// source or inserted later as a note body, cannot run script or load anything remote.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openApp, PAGE_HTML } from './helpers/app.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

test('inline handlers, injected scripts and remote loads are refused', async () => {
  // A handler written straight into the page's own markup, as if a build had let one through.
  const html = readFileSync(PAGE_HTML, 'utf8').replace(
    '<div id="app"',
    '<button id="trap" onclick="window.__ran = (window.__ran || 0) + 1">x</button><div id="app"'
  );
  const app = await openApp(browser, { html });
  // Anything that got past the policy would reach this route.
  const requests = [];
  await app.context.route(/^(?!http:\/\/pellimo\.test\/)/, (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  try {
    await app.page.click('#trap');
    // Each refusal is reported as a violation; once all of them have been, nothing of it can
    // run or load any more, so no time is given for it to act.
    const { ran, refused } = await app.page.evaluate(async () => {
      /** @type {string[]} */
      const refused = [];
      /** @type {(value?: unknown) => void} */
      let reported = () => {};
      document.addEventListener('securitypolicyviolation', (e) => {
        refused.push(`${e.effectiveDirective} ${e.blockedURI}`);
        reported();
      });
      const box = document.createElement('div');
      box.innerHTML =
        '<img src="x" onerror="window.__ran=(window.__ran||0)+1">' +
        '<img src="http://example.invalid/p.png">' +
        '<svg><script>window.__ran=(window.__ran||0)+1</script></svg>' +
        '<a id="js" href="javascript:window.__ran=(window.__ran||0)+1">j</a>';
      document.body.append(box);
      const s = document.createElement('script');
      s.textContent = 'window.__ran=(window.__ran||0)+1';
      document.body.append(s);
      /** @type {HTMLAnchorElement} */ (document.getElementById('js')).click();
      const limit = Date.now() + 5000;
      while (refused.length < 5 && Date.now() < limit) {
        await new Promise((r) => {
          reported = r;
          setTimeout(r, 100);
        });
      }
      return { ran: window.__ran ?? 0, refused: refused.sort() };
    });
    assert.deepEqual(refused, [
      'img-src http://example.invalid/p.png',
      'img-src http://pellimo.test/x',
      'script-src-attr inline',
      'script-src-elem inline',
      'script-src-elem inline',
    ]);
    assert.equal(ran, 0);
    const policy = await app.page.getAttribute(
      'meta[http-equiv="Content-Security-Policy"]',
      'content'
    );
    assert.match(policy, /script-src 'sha256-[^']+' 'sha256-[^']+'(;|$)/);
    assert.doesNotMatch(policy, /unsafe-eval|unsafe-inline'[^;]*script|\*/);
    assert.deepEqual(requests, []);
    // The page's own scripts did run.
    assert.equal(await app.page.evaluate(() => typeof hostStorage.readJSON), 'function');
  } finally {
    await app.close();
  }
});
