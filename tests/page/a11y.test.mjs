// Accessibility: axe-core checks the page in each of its main states. Colour contrast is left
// out: the colours of the interface are fixed by its design.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser } from './helpers/app.mjs';
import { openWithNotes, openNote } from './helpers/editor.mjs';
import { note } from './helpers/fixtures.mjs';
import { animationsDone } from './helpers/waits.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const PICTURE =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const NOTES = [
  note('a', {
    content:
      '<p>Alpha text</p><p><span class="media-block" contenteditable="false" draggable="false"><img class="media-resizable" alt="图片" src="' +
      PICTURE +
      '"></span>\u200B</p>',
  }),
  note('b', { content: '<p>Beta</p>' }),
  note('t', { content: '<p>Old</p>', trashed: true, trashedAt: Date.now() }),
];

/** Violations that axe reports for the page as it is now, as "rule: target" lines. */
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  // Panels are checked as they stand once shown, not half-way through their transitions.
  await animationsDone(page);
  const result = await page.evaluate(() =>
    window.axe.run(document, {
      rules: { 'color-contrast': { enabled: false } },
      resultTypes: ['violations'],
    })
  );
  return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
}

/** The states to check: each starts from a fresh page with the notes above. */
const STATES = [
  { name: 'start-up, no note open', setup: async () => {} },
  { name: 'a note open', setup: (app) => openNote(app, 'a') },
  {
    name: 'a picture selected',
    setup: async (app) => {
      await openNote(app, 'a');
      await app.page.click('#contentEditor img');
    },
  },
  ...['fontToolBtn', 'paragraphToolBtn', 'searchToolBtn', 'insertToolBtn'].map((id) => ({
    name: `the panel of ${id} open`,
    setup: async (app) => {
      await openNote(app, 'a');
      await app.page.click('#' + id);
    },
  })),
  {
    name: 'the category dropdown open',
    setup: (app) => app.page.click('#categorySelectBtn'),
  },
  {
    name: 'the category popup open',
    setup: async (app) => {
      await openNote(app, 'a');
      await app.page.click('#categoryToggleBtn');
    },
  },
  {
    name: 'selection mode with its batch bar',
    setup: (app) => app.page.click('#fileList .file-item[data-id="a"]', { button: 'right' }),
  },
  {
    name: 'the trash view with a trashed note open',
    setup: async (app) => {
      await app.page.click('#categorySelectBtn');
      await app.page.click('.category-dropdown-item:has-text("废纸篓")');
      await openNote(app, 't');
    },
  },
  {
    name: 'a search with no match in the list',
    setup: (app) => app.page.fill('#searchInput', 'zzz'),
  },
  {
    // Only the rows around the view are in the document, with a spacer for the rest.
    name: 'a long list at its end, the last row focused by keys',
    notes: Array.from({ length: 600 }, (_, i) => note('n' + i)),
    setup: async (app) => {
      await app.page.focus('#fileList');
      await app.page.keyboard.press('End');
    },
  },
];

for (const state of STATES) {
  test(`axe finds nothing: ${state.name}`, async () => {
    const app = await openWithNotes(browser, state.notes ?? NOTES);
    try {
      await state.setup(app);
      assert.deepEqual(await violations(app.page), []);
    } finally {
      await app.close();
    }
  });
}

test('controls are announced for what they are and say their state', async () => {
  const app = await openWithNotes(browser, NOTES);
  const { page } = app;
  const count = (role, opts) => page.getByRole(role, opts).count();
  try {
    assert.equal(
      await count('button', { name: '+', exact: true }),
      0,
      'no button is announced as "+"'
    );
    assert.equal(await count('button', { name: '新建记事', exact: true }), 1);
    assert.equal(await count('button', { name: '插入图片', exact: true }), 1);
    assert.equal(await count('listbox', { name: '记事列表' }), 1);
    assert.equal(await count('status'), 1, 'the toast is a status region');

    await openNote(app, 'a');
    assert.equal(await count('option', { selected: true }), 1);
    assert.equal(
      await count('option', { selected: true, name: 'a', exact: true }),
      1,
      'the open note, by its name'
    );
    const body = page.getByRole('textbox', { name: '正文' });
    assert.equal(await body.getAttribute('aria-multiline'), 'true');

    const fontBtn = page.getByRole('button', { name: '字体', exact: true });
    assert.equal(await fontBtn.getAttribute('aria-expanded'), 'false');
    await fontBtn.click();
    assert.equal(await fontBtn.getAttribute('aria-expanded'), 'true');
    assert.equal(await count('slider', { name: '字号' }), 1);
    // Swatches by their colour names; the chosen one is pressed.
    assert.equal(await count('button', { name: '红色', exact: true }), 1);
    assert.equal(
      await page.getByRole('button', { name: '黑色', exact: true }).getAttribute('aria-pressed'),
      'true'
    );
    assert.equal(await count('button', { name: '#e53935' }), 0);

    // Less motion asked for: no slides and fades.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const durations = await page.evaluate(() =>
      ['#batchBar', '#toast', '#fontPanel', '#sidebar'].map(
        (s) =>
          getComputedStyle(/** @type {Element} */ (document.querySelector(s))).transitionDuration
      )
    );
    for (const d of durations) assert.match(d, /^0s(, 0s)*$/);
  } finally {
    await app.close();
  }
});
