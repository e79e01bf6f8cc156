// The whole job by keyboard: the Tab order holds only controls that can be seen, the note list
// is one Tab stop with its own keys, the shortcuts, the category menus, and undo in text fields.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';
import { animationsDone } from './helpers/waits.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const NOTES = [
  note('a', { title: 'Alpha' }),
  note('b', { title: 'Beta' }),
  note('c', { title: 'Gamma' }),
];

/** Opens the app with the three notes; `extra` notes and categories may be added. */
function open(extra = [], categories = []) {
  return openApp(browser, { docs: docsOf([...NOTES, ...extra], categories) });
}

/**
 * Every Tab stop from the top of the page, in order, once round: each as its id (or class),
 * with whether it can be seen.
 */
async function tabStops(page) {
  /** @type {{name: string, visible: boolean}[]} */
  const stops = [];
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const r = el.getBoundingClientRect();
      const visible =
        r.width > 0 &&
        r.height > 0 &&
        el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
      return { name: el.id || String(el.className), visible };
    });
    // Past the last stop the focus leaves the page for a moment; round again from the top.
    if (!stop) continue;
    if (stops.some((s) => s.name === stop.name)) break;
    stops.push(stop);
  }
  return stops;
}

test('the Tab order holds only controls that can be seen, the list once; shown controls join it', async () => {
  const app = await open();
  await app.page.clock.install();
  try {
    const states = [
      {
        name: 'start-up',
        setup: async () => {},
        has: ['searchInput', 'fileList'],
        hasNot: ['findInput', 'selectAllBtn', 'contentEditor', 'titleInput'],
      },
      {
        name: 'a note open',
        setup: () => app.page.click('#fileList .file-item[data-id="a"]'),
        has: ['titleInput', 'contentEditor', 'fontToolBtn'],
        hasNot: ['fontSizeSlider', 'findInput', 'batchCancelBtn'],
      },
      {
        name: 'the font panel open',
        setup: () => app.page.click('#fontToolBtn'),
        has: ['fontSizeSlider'],
        hasNot: ['findInput'],
      },
      {
        name: 'selection mode',
        // A right click within 700 ms of the last tap on a row is taken as that tap's echo; the
        // page clock is moved past that, so that this one is a gesture of its own.
        setup: async () => {
          await app.page.clock.fastForward(750);
          await app.page.click('#fileList .file-item[data-id="b"]', { button: 'right' });
        },
        has: ['selectAllBtn', 'batchCancelBtn'],
        hasNot: [],
      },
    ];
    for (const s of states) {
      await s.setup();
      await animationsDone(app.page);
      const stops = await tabStops(app.page);
      const names = stops.map((x) => x.name);
      assert.deepEqual(
        stops.filter((x) => !x.visible),
        [],
        `${s.name}: no hidden Tab stop`
      );
      assert.equal(
        names.filter((n) => n === 'fileList' || /file-item/.test(n)).length,
        1,
        `${s.name}: the list is one stop in ${names}`
      );
      for (const n of s.has)
        assert.ok(names.includes(n), `${s.name}: ${n} is a Tab stop in ${names}`);
      for (const n of s.hasNot) assert.ok(!names.includes(n), `${s.name}: ${n} is no Tab stop`);
    }
  } finally {
    await app.close();
  }
});

/** The list's focused row (its active descendant) and the open note. */
function listState(page) {
  return page.evaluate(() => {
    const list = document.getElementById('fileList');
    const id = list?.getAttribute('aria-activedescendant');
    const row = id ? document.getElementById(id) : null;
    const marked = Array.from(document.querySelectorAll('#fileList .file-item.kbd-focus')).map(
      (r) => /** @type {HTMLElement} */ (r).dataset.id
    );
    return {
      focused: row?.dataset.id ?? null,
      marked,
      open:
        /** @type {HTMLElement | null} */ (document.querySelector('#fileList .file-item.active'))
          ?.dataset.id ?? null,
      listHasFocus: document.activeElement === list,
    };
  });
}

test('the list by keys: Up, Down, Home, End move, Enter opens, the mark follows', async () => {
  // Each case starts in the search box; Down enters the list at its first row.
  const cases = [
    { keys: ['ArrowDown'], focused: 'a', open: null },
    { keys: ['ArrowDown', 'ArrowDown', 'Enter'], focused: 'b', open: 'b' },
    { keys: ['ArrowDown', 'End', 'Enter'], focused: 'c', open: 'c' },
    { keys: ['ArrowDown', 'End', 'ArrowDown', 'ArrowDown'], focused: 'c', open: null },
    { keys: ['ArrowDown', 'End', 'Home', 'ArrowUp', ' '], focused: 'a', open: 'a' },
  ];
  for (const c of cases) {
    const app = await open();
    try {
      await app.page.focus('#searchInput');
      for (const k of c.keys) await app.page.keyboard.press(k);
      const s = await listState(app.page);
      assert.deepEqual(
        { focused: s.focused, marked: s.marked, open: s.open, listHasFocus: s.listHasFocus },
        { focused: c.focused, marked: [c.focused], open: c.open, listHasFocus: true },
        c.keys.join(' ')
      );
    } finally {
      await app.close();
    }
  }
});

test('the focused row survives redraws of the list, and the selected state is announced', async () => {
  const app = await open();
  try {
    await app.page.click('#fileList .file-item[data-id="b"]');
    await app.page.focus('#fileList');
    await app.page.keyboard.press('ArrowDown');
    assert.equal((await listState(app.page)).focused, 'c');
    // Typing in the title redraws the list's row names.
    await app.page.fill('#titleInput', 'Beta 2');
    await app.page.focus('#fileList');
    const s = await listState(app.page);
    assert.equal(s.focused, 'c');
    const aria = await app.page.$$eval('#fileList .file-item', (rows) =>
      rows.map((r) => [r.getAttribute('role'), r.getAttribute('aria-selected')])
    );
    assert.deepEqual(aria, [
      ['option', 'false'],
      ['option', 'true'],
      ['option', 'false'],
    ]);
    assert.equal(await app.page.getAttribute('#fileList', 'role'), 'listbox');
  } finally {
    await app.close();
  }
});

test('Delete moves the focused note to the trash; in the trash view it deletes for good after the question', async () => {
  const app = await open([note('t', { title: 'Old', trashed: true, trashedAt: Date.now() })]);
  try {
    await app.page.focus('#fileList');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Delete');
    assert.deepEqual(await app.listNames(), ['Alpha', 'Gamma']);
    await app.settle();
    assert.equal(app.host.json(DATA_FILE).find((n) => n.id === 'b').trashed, true);
    assert.equal((await listState(app.page)).focused, 'a', 'the focus goes on in the list');
    assert.equal(
      await app.page.evaluate(() => document.getElementById('app').classList.contains('selecting')),
      false
    );

    // The trash view: a declined question keeps the note, an accepted one deletes it.
    await app.page.click('#categorySelectBtn');
    await app.page.click('.category-dropdown-item:has-text("废纸篓")');
    await app.page.focus('#fileList');
    for (const [answer, want] of [
      [false, ['Beta', 'Old']],
      [true, ['Old']],
    ]) {
      app.page.once('dialog', (d) => (answer ? d.accept() : d.dismiss()));
      await app.page.keyboard.press('Home');
      await app.page.keyboard.press('Delete');
      assert.deepEqual(await app.listNames(), want, `answer ${answer}`);
      assert.equal(
        await app.page.evaluate(() =>
          document.getElementById('app').classList.contains('selecting')
        ),
        false
      );
    }
  } finally {
    await app.close();
  }
});

test('selection mode by keys: Shift+F10 starts it, Space toggles, the batch bar is reachable, Escape leaves', async () => {
  const app = await open();
  try {
    await app.page.focus('#fileList');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Shift+F10');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press(' ');
    assert.equal(await app.page.textContent('#batchCount'), '已选 2 项');
    assert.equal(await app.page.getAttribute('#fileList', 'aria-multiselectable'), 'true');
    // The batch bar's buttons take the focus; Enter on Cancel would leave, Escape does too.
    await app.page.focus('#selectAllBtn');
    assert.equal(await app.page.evaluate(() => document.activeElement?.id), 'selectAllBtn');
    await app.page.keyboard.press('Escape');
    assert.equal(
      await app.page.evaluate(() => document.getElementById('app').classList.contains('selecting')),
      false
    );
  } finally {
    await app.close();
  }
});

test('shortcuts: Ctrl+N, Enter in the title, Ctrl+F, Ctrl+K and Ctrl+L, Ctrl+S', async () => {
  const app = await open();
  try {
    const focused = () => app.page.evaluate(() => document.activeElement?.id);
    await app.page.keyboard.press('Control+n');
    assert.equal(await focused(), 'titleInput');
    await app.page.keyboard.type('Plan');
    await app.page.keyboard.press('Enter');
    assert.equal(await focused(), 'contentEditor');
    await app.page.keyboard.type('milk');
    assert.deepEqual((await app.listNames())[0], 'Plan');

    await app.page.keyboard.press('Control+f');
    assert.equal(await focused(), 'findInput');
    assert.equal(
      await app.page.$eval('#searchPanel', (p) => p.classList.contains('visible')),
      true
    );
    await app.page.keyboard.type('milk');
    assert.equal(await app.page.textContent('#searchCount'), '1/1');
    // Ctrl+F again keeps the panel open and selects the field's text.
    await app.page.keyboard.press('Control+f');
    assert.equal(
      await app.page.$eval('#searchPanel', (p) => p.classList.contains('visible')),
      true
    );

    for (const key of ['Control+k', 'Control+l']) {
      await app.page.focus('#contentEditor');
      await app.page.keyboard.press(key);
      assert.equal(await focused(), 'searchInput', key);
    }
    // Ctrl+S: the pending body save is carried out, nothing else changes.
    await app.page.focus('#contentEditor');
    await app.page.keyboard.type('!');
    const writes = app.host.writes.length;
    await app.page.keyboard.press('Control+s');
    await app.settle();
    assert.ok(app.host.writes.length > writes, 'the pending save was written');
    assert.match(app.host.json(DATA_FILE)[0].content, /!/);
  } finally {
    await app.close();
  }
});

test('the category dropdown and the category popup by keys', async () => {
  const app = await open([note('d', { title: 'Delta', category: 'Work' })], ['Work']);
  try {
    await app.page.focus('#categorySelectBtn');
    await app.page.keyboard.press('Enter');
    assert.equal(await app.page.getAttribute('#categorySelectBtn', 'aria-expanded'), 'true');
    assert.equal(await app.page.evaluate(() => document.activeElement?.textContent), '所有');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Enter');
    assert.equal(await app.page.textContent('#categorySelectLabel'), 'Work');
    assert.deepEqual(await app.listNames(), ['Delta']);
    assert.equal(await app.page.evaluate(() => document.activeElement?.id), 'categorySelectBtn');

    // The note's category popup: open Delta, move it to no category.
    await app.page.focus('#fileList');
    await app.page.keyboard.press('Enter');
    await app.page.focus('#categoryToggleBtn');
    await app.page.keyboard.press('Enter');
    await app.page.keyboard.press('Home');
    await app.page.keyboard.press('Enter');
    await app.settle();
    assert.equal(app.host.json(DATA_FILE).find((n) => n.id === 'd').category, '');
    // Tab out of an open menu closes it.
    await app.page.focus('#categorySelectBtn');
    await app.page.keyboard.press('Enter');
    await app.page.keyboard.press('Tab');
    assert.equal(
      await app.page.$eval('#categoryDropdown', (d) => /** @type {HTMLElement} */ (d).hidden),
      true
    );
  } finally {
    await app.close();
  }
});

test('text fields have their own undo: the title is stored after Ctrl+Z, the search box searches again', async () => {
  const app = await open();
  try {
    await app.page.click('#fileList .file-item[data-id="a"]');
    await app.page.focus('#titleInput');
    await app.page.keyboard.press('End');
    await app.page.keyboard.type(' one');
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.inputValue('#titleInput'), 'Alpha');
    await app.settle();
    assert.equal(app.host.json(DATA_FILE).find((n) => n.id === 'a').title, 'Alpha');
    await app.page.keyboard.press('Control+y');
    assert.equal(await app.page.inputValue('#titleInput'), 'Alpha one');

    await app.page.focus('#searchInput');
    await app.page.keyboard.type('Gam');
    assert.deepEqual(await app.listNames(), ['Gamma']);
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.inputValue('#searchInput'), '');
    assert.deepEqual(await app.listNames(), ['Alpha one', 'Beta', 'Gamma']);
    // Another note's title: its history starts afresh; Ctrl+Z changes nothing.
    await app.page.click('#fileList .file-item[data-id="b"]');
    await app.page.focus('#titleInput');
    await app.page.keyboard.press('Control+z');
    assert.equal(await app.page.inputValue('#titleInput'), 'Beta');
  } finally {
    await app.close();
  }
});

test('each note keeps its own title history, also where two notes show the same title', async () => {
  const app = await openApp(browser, {
    docs: docsOf([note('a', { title: '新记事' }), note('b', { title: '新记事' })]),
  });
  const title = () => app.page.inputValue('#titleInput');
  const stored = (id) => app.host.json(DATA_FILE).find((n) => n.id === id).title;
  try {
    // In A: a letter typed, then taken back by Backspace; the field shows "新记事" again.
    await app.page.click('#fileList .file-item[data-id="a"]');
    await app.page.focus('#titleInput');
    await app.page.keyboard.press('End');
    await app.page.keyboard.type('x');
    await app.page.keyboard.press('Backspace');
    assert.equal(await title(), '新记事');

    // B shows the same text, but none of A's steps is B's to undo or redo.
    await app.page.click('#fileList .file-item[data-id="b"]');
    await app.page.focus('#titleInput');
    for (const key of ['Control+z', 'Control+y']) {
      await app.page.keyboard.press(key);
      assert.equal(await title(), '新记事', key);
    }

    // Back in A, its own history is still there.
    await app.page.click('#fileList .file-item[data-id="a"]');
    await app.page.focus('#titleInput');
    await app.page.keyboard.press('Control+z');
    assert.equal(await title(), '新记事x');
    // A title edit is stored once typing pauses, or at once when another note opens.
    await app.page.click('#fileList .file-item[data-id="b"]');
    await app.settle();
    assert.deepEqual([stored('a'), stored('b')], ['新记事x', '新记事']);
  } finally {
    await app.close();
  }
});
