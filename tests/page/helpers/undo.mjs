// The undo tests' common steps: a note opened on a paused page clock, its stored body read once
// the body save has run, and one case of (command, Undo, Redo) checked end to end.
import assert from 'node:assert/strict';
import { openApp } from './app.mjs';
import { notesDocs } from './pictures.mjs';
import { storedContent } from './fixtures.mjs';
import { pauseClock, later } from './rows.mjs';

/** How long the page waits after an edit before it stores the body. */
export const SAVE_DELAY_MS = 400;

/**
 * Opens the app with one note `n` holding `body` (and another note `m`), opens n once its
 * pictures have loaded, and stops the page clock: the body save then runs only when a test lets
 * its time pass.
 * @param {import('playwright-core').Browser} browser
 * @param {string} body
 */
export async function openWith(browser, body) {
  const app = await openApp(browser, {
    docs: notesDocs([
      { id: 'n', title: 'N', content: body },
      { id: 'm', title: 'M', content: '<p>other</p>' },
    ]),
  });
  await app.page.click('#fileList .file-item[data-id="n"]');
  await app.page.waitForFunction(() =>
    Array.from(document.querySelectorAll('#contentEditor img')).every(
      (i) => /** @type {HTMLImageElement} */ (i).complete
    )
  );
  await pauseClock(app.page);
  return app;
}

/**
 * The stored body of note n once the body save's time has passed on the page clock and every
 * write arrived, as a reopened note shows it: parsed again (a table gets its tbody) and without
 * the body's zero-width caret anchors.
 * @param {import('./app.mjs').App} app
 */
export async function storedAfterSave(app) {
  await later(app.page, SAVE_DELAY_MS);
  const html = await storedContent(app, 'n');
  return app.page.evaluate((h) => {
    const t = document.createElement('template');
    t.innerHTML = h;
    return t.innerHTML.replace(/\u200B/g, '');
  }, html);
}

/** Clicks a panel item as a user does: the panel's tool button first when it is closed. */
export async function panelClick(page, toolBtn, item) {
  if (!(await page.$eval(toolBtn, (b) => b.classList.contains('active'))))
    await page.click(toolBtn);
  await page.click(item);
}

/**
 * One case of (command, then Undo, then Redo): starts from its body, runs the command, and the
 * stored body must go back to where it was after Ctrl+Z and forward again after redo.
 * @param {import('playwright-core').Browser} browser
 * @param {{body: string | (() => string), act: (app: import('./app.mjs').App) => Promise<unknown>}} c
 */
export async function checkUndoRedo(browser, c) {
  const app = await openWith(browser, typeof c.body === 'function' ? c.body() : c.body);
  try {
    const before = await storedAfterSave(app);
    await c.act(app);
    const changed = await storedAfterSave(app);
    assert.notEqual(changed, before, 'the command changed the stored body');
    await app.page.keyboard.press('Control+z');
    assert.equal(await storedAfterSave(app), before, 'Ctrl+Z stores the body as it was');
    const left = await app.page.evaluate(() => ({
      marks: document.querySelectorAll('#contentEditor mark').length,
      frame: document.getElementById('mediaResizer')?.classList.contains('active'),
      focus: document.activeElement?.id,
    }));
    assert.deepEqual(
      left,
      { marks: 0, frame: false, focus: 'contentEditor' },
      'no marks, no frame, the body focused'
    );
    await app.page.keyboard.press('Control+Shift+z');
    assert.equal(await storedAfterSave(app), changed, 'Ctrl+Shift+Z stores the change again');
    await app.page.keyboard.press('Control+z');
    await app.page.keyboard.press('Control+y');
    assert.equal(await storedAfterSave(app), changed, 'Ctrl+Y redoes too');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
}
