// Waits on the page itself in place of fixed sleeps: for its transitions to end, and for markup
// just put into a page to have had its chance to act.

/**
 * Resolves once no transition or animation of the page is running or waiting to start (those
 * that repeat for ever are not waited for): a panel just opened or closed stands as shown.
 * @param {import('playwright-core').Page} page
 */
export function animationsDone(page) {
  return page.evaluate(async () => {
    for (;;) {
      // Reading the animations brings styles up to date, so a change just made has started its
      // transitions.
      const running = document
        .getAnimations()
        .filter(
          (a) =>
            a.playState !== 'finished' &&
            a.playState !== 'idle' &&
            a.effect?.getComputedTiming().iterations !== Infinity
        );
      if (running.length === 0) return;
      await Promise.all(running.map((a) => a.finished.catch(() => {})));
    }
  });
}

/** Requests of the canaries below; a test that counts requests leaves these out. */
export const CANARY_PATH = '/__canary';

/**
 * For a page WITHOUT a content policy: resolves once markup put into it just before has had its
 * chance to act. Canaries of the ways left-in markup acts are put in after it: a handler on a
 * picture that fails to load, a `javascript:` link followed, a script in a frame of its own; once
 * all of them have run and two frames have been drawn, whatever the earlier markup would have
 * run, loaded or followed has done so. Fails after `timeout` ms, and when the page navigated
 * away meanwhile. The canaries are removed again.
 * @param {import('playwright-core').Page} page
 * @param {number} [timeout]
 */
export async function canariesActed(page, timeout = 5000) {
  try {
    await putCanaries(page, timeout);
  } catch (e) {
    if (/context was destroyed|navigat/i.test(String(e))) {
      throw new Error(`the page navigated away from the markup: ${page.url()}`);
    }
    throw e;
  }
}

/** @param {import('playwright-core').Page} page @param {number} timeout */
async function putCanaries(page, timeout) {
  await page.evaluate((path) => {
    const w = /** @type {any} */ (window);
    w.__canaries = 0;
    const box = document.createElement('div');
    box.id = '__canaries';
    box.innerHTML =
      `<img src="${path}.png" onerror="window.__canaries++">` +
      `<a href="javascript:void window.__canaries++">c</a>` +
      `<iframe srcdoc="&lt;script&gt;parent.__canaries++&lt;/script&gt;"></iframe>`;
    document.body.append(box);
    box
      .querySelector('a')
      ?.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  }, CANARY_PATH);
  await page.waitForFunction(() => /** @type {any} */ (window).__canaries === 3, undefined, {
    timeout,
  });
  await page.evaluate(async () => {
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
    document.getElementById('__canaries')?.remove();
  });
}
