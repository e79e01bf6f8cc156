// Real mouse gestures on list rows. Timed gestures run on a paused page clock
// (Playwright's clock API), so a 450 ms hold is exactly 450 ms of page time however busy the
// machine is, and animation frames are drawn only when the test lets time pass.
/** Stops the page's clock: from here on, time passes only through `later`. */
export async function pauseClock(page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
}

/** Lets `ms` of page time pass, firing due timers and animation frames. */
export function later(page, ms) {
  return page.clock.runFor(ms);
}

/** One drawn frame of page time. */
export const FRAME = 20;

/**
 * Presses a row, moves 13 px to start the drag, then moves to each y in `ys` (window
 * coordinates) with a drawn frame after every move. Leaves the button down; returns where the
 * press was.
 * @param {import('playwright-core').Page} page
 * @param {string} id
 * @param {number[]} ys
 */
export async function dragThrough(page, id, ys) {
  const at = await rowCenter(page, id);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x, at.y + 13);
  await later(page, FRAME);
  for (const y of ys) {
    await page.mouse.move(at.x, y);
    await later(page, FRAME);
  }
  return at;
}

export const rowSel = (id) => `#fileList .file-item[data-id="${id}"]`;

/** The centre of a note's row in window coordinates. */
export async function rowCenter(page, id) {
  const box = await page.locator(rowSel(id)).boundingBox();
  if (!box) throw new Error(`no row for ${id}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Ids of the list's rows, top to bottom. */
export function listedIds(page) {
  return page.$$eval('#fileList .file-item', (rows) =>
    rows.map((r) => /** @type {HTMLElement} */ (r).dataset.id)
  );
}

/**
 * Presses the primary button on a row and plays a script of steps: `[dx, dy]` moves to that
 * offset from the start, a number lets that many ms pass, and the release ends it.
 * @param {import('playwright-core').Page} page
 * @param {string} id
 * @param {Array<number | [number, number]>} steps
 * @param {{release?: boolean}} [opts]
 */
export async function press(page, id, steps = [], opts = {}) {
  const at = await rowCenter(page, id);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  for (const step of steps) {
    if (typeof step === 'number') await later(page, step);
    else await page.mouse.move(at.x + step[0], at.y + step[1]);
  }
  if (opts.release ?? true) await page.mouse.up();
}

/** A right click on a row. */
export async function rightClick(page, id) {
  const at = await rowCenter(page, id);
  await page.mouse.click(at.x, at.y, { button: 'right' });
}

/** The interface state the gesture tests look at. */
export function uiState(page) {
  return page.evaluate(() => {
    const app = /** @type {HTMLElement} */ (document.getElementById('app'));
    const bar = /** @type {HTMLElement} */ (document.getElementById('batchBar'));
    return {
      selecting: app.classList.contains('selecting'),
      barVisible: bar.classList.contains('visible'),
      count: document.querySelector('#batchCount b')?.textContent ?? null,
      selected: Array.from(document.querySelectorAll('#fileList .file-item.selected')).map(
        (r) => /** @type {HTMLElement} */ (r).dataset.id
      ),
      open: document.querySelector('#fileList .file-item.active')?.getAttribute('data-id') ?? null,
      noNote: app.classList.contains('no-note'),
      selectAll: document.getElementById('selectAllBtn')?.textContent ?? null,
    };
  });
}
