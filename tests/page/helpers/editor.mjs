// Helpers for tests that work inside the note body: open notes, place a selection the way a
// mouse release leaves it, read the body and the toast, paste.
import { openApp, DATA_FILE } from './app.mjs';

/**
 * Opens the app with these notes in the Documents file.
 * @param {import('playwright-core').Browser} browser
 * @param {object[]} notes
 * @param {object} [opts]  further options of openApp
 */
export function openWithNotes(browser, notes, opts = {}) {
  return openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) }, ...opts });
}

/**
 * Opens a note by clicking its row in the list.
 * @param {import('./app.mjs').App} app
 * @param {string} id
 */
export async function openNote(app, id) {
  await app.page.click(`#fileList .file-item[data-id="${id}"]`);
  await app.page.waitForFunction(
    () => !document.getElementById('app')?.classList.contains('no-note')
  );
}

/** The body's markup. */
export const bodyHTML = (app) => app.page.$eval('#contentEditor', (b) => b.innerHTML);

/**
 * Selects `text` (its `occurrence`-th appearance inside one text node of the body), or puts a
 * caret `at` characters into it when `caret` is a number, then releases the mouse in the body so
 * that the page keeps the selection, as after a drag.
 * @param {import('./app.mjs').App} app
 * @param {string} text
 * @param {{caret?: number, occurrence?: number}} [opts]
 */
export async function selectText(app, text, opts = {}) {
  const ok = await app.page.evaluate(
    ({ text, caret, occurrence }) => {
      const body = document.getElementById('contentEditor');
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      let seen = 0;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = /** @type {Text} */ (n).data.indexOf(text);
        if (at < 0) continue;
        if (seen++ < occurrence) continue;
        body.focus();
        const range = document.createRange();
        if (typeof caret === 'number') {
          range.setStart(n, at + caret);
          range.collapse(true);
        } else {
          range.setStart(n, at);
          range.setEnd(n, at + text.length);
        }
        const sel = getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
        body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
        return true;
      }
      return false;
    },
    { text, caret: opts.caret, occurrence: opts.occurrence ?? 0 }
  );
  if (!ok) throw new Error(`text not in the body: ${text}`);
}

/** The live selection's text. */
export const selectionText = (app) => app.page.evaluate(() => String(getSelection()));

/** The toast's current text. */
export const toastText = (app) => app.page.$eval('#toast', (t) => t.textContent);

/** The toast's text while it shows, else null. */
export const shownToastText = (app) =>
  app.page.$eval('#toast', (t) => (t.classList.contains('show') ? t.textContent : null));

/**
 * Dispatches a paste event whose clipboard carries the given items; returns whether the page
 * cancelled the engine's own paste.
 * @param {import('./app.mjs').App} app
 * @param {Record<string, string>} items  type → text
 */
export function paste(app, items) {
  return app.page.evaluate((items) => {
    const data = new DataTransfer();
    for (const [type, value] of Object.entries(items)) data.setData(type, value);
    const event = new ClipboardEvent('paste', {
      clipboardData: data,
      bubbles: true,
      cancelable: true,
    });
    document.getElementById('contentEditor').dispatchEvent(event);
    return event.defaultPrevented;
  }, items);
}
