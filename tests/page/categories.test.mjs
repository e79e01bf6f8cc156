// Categories as views and as a per-note setting: the dropdown's add/remove table with the stores
// checked after every step, the editor's popup, view changes closing the open note, outside
// clicks closing the menus, and names that collide with the view keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { note } from './helpers/fixtures.mjs';

const DAY = 24 * 60 * 60 * 1000;
const NOTES = () => [
  note('n1', { title: 'Alpha', content: '<p>Alpha</p>', updated: 1001, category: 'A' }),
  note('n2', {
    title: 'Beta',
    content: '<p>Beta</p>',
    updated: 1002,
    category: 'A',
    trashed: true,
    trashedAt: Date.now() - DAY,
  }),
  note('n3', { title: 'Gamma', content: '<p>Gamma</p>', updated: 1003, category: '' }),
  note('n4', { title: 'Delta', content: '<p>Delta</p>', updated: 1004, category: 'B' }),
];
const docs = (notes, cats) => ({
  [DATA_FILE]: JSON.stringify(notes),
  [CAT_FILE]: JSON.stringify(cats),
});

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

/** Answers the page's dialogs from a queue; each entry is a prompt answer, true/false, or null (dismiss). */
function dialogs(page) {
  const seen = [];
  const answers = [];
  page.on('dialog', (d) => {
    seen.push({ type: d.type(), message: d.message(), defaultValue: d.defaultValue() });
    const a = answers.shift();
    if (a === null || a === false || a === undefined) return d.dismiss();
    return typeof a === 'string' ? d.accept(a) : d.accept();
  });
  return { seen, answers };
}

/** What the user sees of the category controls and the list, and what the stores hold. */
async function snapshot(app) {
  await app.settle();
  const ui = await app.page.evaluate(() => {
    const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
    return {
      label: document.getElementById('categorySelectLabel').textContent,
      dropdownOpen: !document.getElementById('categoryDropdown').hidden,
      rows: [...document.querySelectorAll('#categoryDropdownList .category-dropdown-item')].map(
        (r) =>
          r.querySelector('.category-label').textContent +
          (r.classList.contains('active') ? '*' : '')
      ),
      list: texts('#fileList .file-item .file-name'),
      trashView: document.getElementById('app').classList.contains('trash-view'),
      noNote: document.getElementById('app').classList.contains('no-note'),
      toggle: document.getElementById('categoryToggleBtn').textContent,
      toast: document.getElementById('toast').textContent,
      localCats: JSON.parse(localStorage.getItem('pellimo_categories_v1') ?? 'null'),
      localFiles: JSON.parse(localStorage.getItem('pellimo_files_v4') ?? 'null'),
    };
  });
  ui.docCats = app.host.json(CAT_FILE);
  ui.docFiles = app.host.json(DATA_FILE);
  assert.deepEqual(ui.docCats, ui.localCats, 'both category stores agree');
  assert.deepEqual(ui.docFiles, ui.localFiles, 'both note stores agree');
  return ui;
}

const byId = (list, id) => list.find((f) => f.id === id);

async function chooseView(page, label) {
  await page.click('#categorySelectBtn');
  await page
    .locator('#categoryDropdownList .category-dropdown-item', { hasText: label })
    .first()
    .click();
}

async function openNote(page, name) {
  await page.locator('#fileList .file-item', { hasText: name }).click();
  await page.waitForFunction(() => !document.getElementById('app').classList.contains('no-note'));
}

test('dropdown: add, add a duplicate, blanks, cancel, reserved names, remove the viewed category', async () => {
  const app = await openApp(browser, { docs: docs(NOTES(), ['A', 'B']) });
  const { page } = app;
  const { seen, answers } = dialogs(page);
  try {
    let s = await snapshot(app);
    assert.deepEqual(s.rows, ['所有*', 'A', 'B', '废纸篓']);
    assert.equal(s.label, '所有');

    const add = async (answer) => {
      answers.push(answer);
      await page.click('#categorySelectBtn');
      await page.click('#categoryDropdownAdd');
      return snapshot(app);
    };
    const steps = [
      { answer: 'C', cats: ['A', 'B', 'C'], label: 'C', list: [] },
      { answer: '  A  ', cats: ['A', 'B', 'C'], label: 'A', list: ['Alpha'] },
      { answer: '   ', cats: ['A', 'B', 'C'], label: 'A', list: ['Alpha'] },
      { answer: null, cats: ['A', 'B', 'C'], label: 'A', list: ['Alpha'] },
      // A view key as a name is refused with a message; the view stays as it was.
      {
        answer: ' __trash__ ',
        cats: ['A', 'B', 'C'],
        label: 'A',
        list: ['Alpha'],
        toast: /保留名称/,
      },
      { answer: '__all__', cats: ['A', 'B', 'C'], label: 'A', list: ['Alpha'], toast: /保留名称/ },
    ];
    for (const step of steps) {
      const before = app.host.writes.length;
      s = await add(step.answer);
      const what = `answer ${JSON.stringify(step.answer)}`;
      assert.deepEqual(s.docCats, step.cats, what);
      assert.equal(s.label, step.label, what);
      assert.deepEqual(s.list, step.list, what);
      assert.equal(s.dropdownOpen, false, what);
      assert.equal(s.trashView, false, what);
      if (step.toast) assert.match(s.toast, step.toast, what);
      // Only a new name writes the stores.
      assert.equal(app.host.writes.length > before, step.answer === 'C', what);
    }
    assert.deepEqual(seen.at(-1), { type: 'prompt', message: '请输入分类名称', defaultValue: '' });

    // Declining the confirmation changes nothing and keeps the dropdown open.
    answers.push(false);
    await page.click('#categorySelectBtn');
    await page
      .locator('.category-dropdown-item', { hasText: 'A' })
      .locator('.category-remove')
      .click();
    s = await snapshot(app);
    assert.equal(seen.at(-1).message, '删除分类「A」？该分类下的记事将变为未分类。');
    assert.deepEqual(s.docCats, ['A', 'B', 'C']);
    assert.equal(s.dropdownOpen, true);

    // Removing the viewed category: all notes shown; its notes, the trashed one too, uncategorised
    // with their modification times kept.
    answers.push(true);
    await page
      .locator('.category-dropdown-item', { hasText: 'A' })
      .locator('.category-remove')
      .click();
    s = await snapshot(app);
    assert.deepEqual(s.docCats, ['B', 'C']);
    assert.equal(s.label, '所有');
    assert.deepEqual(s.rows, ['所有*', 'B', 'C', '废纸篓']);
    assert.deepEqual(s.list, ['Alpha', 'Gamma', 'Delta']);
    for (const [id, category, updated] of /** @type {[string, string, number][]} */ ([
      ['n1', '', 1001],
      ['n2', '', 1002],
      ['n4', 'B', 1004],
    ])) {
      assert.deepEqual(
        { category: byId(s.docFiles, id).category, updated: byId(s.docFiles, id).updated },
        { category, updated },
        id
      );
    }

    // Everything is there after a restart.
    await app.restart();
    s = await snapshot(app);
    assert.deepEqual(s.rows, ['所有*', 'B', 'C', '废纸篓']);
    assert.equal(byId(s.docFiles, 'n2').category, '');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('popup: moves the open note out of the viewed category, creates categories, keeps the view', async () => {
  const app = await openApp(browser, { docs: docs(NOTES(), ['A', 'B']) });
  const { page } = app;
  const { seen, answers } = dialogs(page);
  try {
    await chooseView(page, 'A');
    await openNote(page, 'Alpha');
    let s = await snapshot(app);
    assert.equal(s.toggle, 'A ▾');

    await page.click('#categoryToggleBtn');
    const items = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('#categoryList .category-item')].map(
          (i) => i.textContent + (i.classList.contains('selected') ? '*' : '')
        )
      );
    assert.deepEqual(await items(), ['未分类', 'A*', 'B', '＋ 新建分类']);
    await page.locator('#categoryList .category-item', { hasText: 'B' }).click();
    s = await snapshot(app);
    assert.deepEqual(s.list, [], 'the row left the view');
    assert.equal(s.noNote, false, 'the note stays open');
    assert.equal(await page.inputValue('#titleInput'), 'Alpha');
    assert.equal(s.toggle, 'B ▾');
    assert.equal(s.label, 'A');
    assert.equal(byId(s.docFiles, 'n1').category, 'B');
    assert.ok(byId(s.docFiles, 'n1').updated > 1001);
    assert.equal(await page.isHidden('#categoryPopup'), true);

    const popupAdd = async (answer) => {
      answers.push(answer);
      if (await page.isHidden('#categoryPopup')) await page.click('#categoryToggleBtn');
      await page.locator('#categoryList .add-new').click();
      return snapshot(app);
    };
    const steps = [
      { answer: ' 新类 ', cats: ['A', 'B', '新类'], category: '新类', open: false },
      { answer: 'B', cats: ['A', 'B', '新类'], category: 'B', open: false },
      // Blanks only: no category added, the note becomes uncategorised.
      { answer: '   ', cats: ['A', 'B', '新类'], category: '', open: false },
      // Cancelled: nothing changes and the popup stays open.
      { answer: null, cats: ['A', 'B', '新类'], category: '', open: true },
      {
        answer: '__trash__',
        cats: ['A', 'B', '新类'],
        category: '',
        open: true,
        toast: /保留名称/,
      },
    ];
    for (const step of steps) {
      s = await popupAdd(step.answer);
      const what = `answer ${JSON.stringify(step.answer)}`;
      assert.deepEqual(s.docCats, step.cats, what);
      assert.equal(byId(s.docFiles, 'n1').category, step.category, what);
      assert.equal(await page.isVisible('#categoryPopup'), step.open, what);
      assert.equal(s.label, 'A', `${what}: the view does not change`);
      assert.equal(s.toggle, `${step.category || '未分类'} ▾`, what);
      if (step.toast) assert.match(s.toast, step.toast, what);
    }
    assert.deepEqual(seen.at(-1), { type: 'prompt', message: '请输入分类名称', defaultValue: '' });
    // A click outside closes the popup.
    await page.click('#contentEditor');
    assert.equal(await page.isHidden('#categoryPopup'), true);
    // The dropdown lists the popup's new category last, before the trash.
    await page.click('#categorySelectBtn');
    s = await snapshot(app);
    assert.deepEqual(s.rows, ['所有', 'A*', 'B', '新类', '废纸篓']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('changing the view closes the open note; the trash view; menus close on outside clicks', async () => {
  const nearlyExpired = note('n5', {
    title: 'Old',
    content: '<p>Old</p>',
    updated: 1005,
    category: '',
    trashed: true,
    trashedAt: Date.now() - 10 * DAY + 3000,
  });
  const app = await openApp(browser, { docs: docs([...NOTES(), nearlyExpired], ['A', 'B']) });
  const { page } = app;
  const { answers } = dialogs(page);
  try {
    await openNote(page, 'Gamma');
    // Choosing the view already shown still closes the note.
    await chooseView(page, '所有');
    let s = await snapshot(app);
    assert.equal(s.noNote, true);
    assert.equal(await page.isVisible('#emptyState'), true);
    assert.equal(await page.textContent('#wordCount'), '共 0 字');

    // The select button toggles the dropdown; outside clicks close it; a remove mark keeps it.
    await page.click('#categorySelectBtn');
    assert.equal((await snapshot(app)).dropdownOpen, true);
    await page.click('#categorySelectBtn');
    assert.equal((await snapshot(app)).dropdownOpen, false);
    await page.click('#categorySelectBtn');
    await page.click('#emptyState');
    assert.equal((await snapshot(app)).dropdownOpen, false);
    await page.click('#categorySelectBtn');
    answers.push(false);
    await page
      .locator('.category-dropdown-item', { hasText: 'B' })
      .locator('.category-remove')
      .click();
    assert.equal((await snapshot(app)).dropdownOpen, true);
    // The collapse button keeps its click to itself: the dropdown stays open.
    await page.click('#collapseBtn');
    assert.equal((await snapshot(app)).dropdownOpen, true);
    await page.click('#collapseBtn');
    await page.click('#categorySelectBtn');

    // Entering the trash purges what has expired meanwhile.
    await page.waitForFunction(
      (t) => Date.now() > t,
      /** @type {any} */ (nearlyExpired).trashedAt + 10 * DAY + 50
    );
    await chooseView(page, '废纸篓');
    s = await snapshot(app);
    assert.equal(s.trashView, true);
    assert.equal(s.label, '废纸篓');
    assert.deepEqual(s.list, ['Beta']);
    assert.equal(byId(s.docFiles, 'n5'), undefined, 'the expired note was purged');

    // Adding a category from the trash view leaves it; the trashed note open there is closed,
    // since outside the trash nothing may be edited.
    await openNote(page, 'Beta');
    assert.equal(
      await page.isHidden('#categoryToggleBtn'),
      true,
      'no category button on a trashed note'
    );
    answers.push('D');
    await page.click('#categorySelectBtn');
    await page.click('#categoryDropdownAdd');
    s = await snapshot(app);
    assert.equal(s.trashView, false);
    assert.equal(s.label, 'D');
    assert.equal(s.noNote, true);
    assert.deepEqual(s.docCats, ['A', 'B', 'D']);
    assert.equal(await page.getAttribute('#contentEditor', 'contenteditable'), 'true');

    // Choosing a category after the trash shows only its notes outside the trash.
    await chooseView(page, '废纸篓');
    await chooseView(page, 'A');
    s = await snapshot(app);
    assert.equal(s.trashView, false);
    assert.deepEqual(s.list, ['Alpha']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a stored category named like a view key is listed for removal but never becomes a view', async () => {
  const app = await openApp(browser, { docs: docs(NOTES(), ['__trash__', 'A']) });
  const { page } = app;
  const { answers } = dialogs(page);
  try {
    await page.click('#categorySelectBtn');
    await page.locator('.category-dropdown-item.reserved', { hasText: '__trash__' }).click();
    let s = await snapshot(app);
    assert.equal(s.trashView, false);
    assert.equal(s.label, '所有');
    assert.deepEqual(s.rows, ['所有*', '__trash__', 'A', '废纸篓']);
    assert.deepEqual(s.list, ['Alpha', 'Gamma', 'Delta']);
    answers.push(true);
    await page
      .locator('.category-dropdown-item', { hasText: '__trash__' })
      .locator('.category-remove')
      .click();
    s = await snapshot(app);
    assert.deepEqual(s.docCats, ['A']);
    assert.deepEqual(s.rows, ['所有*', 'A', '废纸篓']);
  } finally {
    await app.close();
  }
});

test('the category bar and button are drawn again only when what they show changed', async () => {
  const app = await openApp(browser, { docs: docs(NOTES(), ['A', 'B']) });
  const { page } = app;
  const { answers } = dialogs(page);
  try {
    await openNote(page, 'Alpha');
    // Every change below the bar (its rows and label) and the button is recorded.
    await page.evaluate(() => {
      const seen = { bar: false, button: false };
      const watch = (part, ...ids) => {
        const observer = new MutationObserver(() => (seen[part] = true));
        const options = { childList: true, subtree: true, attributes: true, characterData: true };
        for (const id of ids) observer.observe(document.getElementById(id), options);
        return observer;
      };
      const observers = {
        bar: watch('bar', 'categoryDropdownList', 'categorySelectLabel'),
        button: watch('button', 'categoryToggleBtn'),
      };
      // What was drawn since the last call; records not yet delivered count too.
      window.__drawn = () => {
        const drawn = {
          bar: seen.bar || observers.bar.takeRecords().length > 0,
          button: seen.button || observers.button.takeRecords().length > 0,
        };
        seen.bar = seen.button = false;
        return drawn;
      };
    });
    const drawn = async () => {
      await app.settle();
      return page.evaluate(() => window.__drawn());
    };
    const steps = [
      {
        name: 'title keys',
        bar: false,
        button: false,
        run: async () => {
          await page.click('#titleInput');
          await page.keyboard.type('xy');
        },
      },
      {
        name: 'body keys, saved at once',
        bar: false,
        button: false,
        run: async () => {
          await page.click('#contentEditor');
          await page.keyboard.type('z');
          await page.keyboard.press('Control+s');
        },
      },
      {
        name: 'the open note moved to another category',
        bar: false,
        button: true,
        run: async () => {
          await page.click('#categoryToggleBtn');
          await page.locator('#categoryList .category-item', { hasText: 'B' }).click();
        },
      },
      {
        name: 'a category added',
        bar: true,
        button: false,
        run: async () => {
          answers.push('C');
          await page.click('#categorySelectBtn');
          await page.click('#categoryDropdownAdd');
        },
      },
    ];
    for (const { name, run, ...expected } of steps) {
      await drawn();
      await run();
      assert.deepEqual(await drawn(), expected, name);
    }
    const s = await snapshot(app);
    assert.equal(byId(s.docFiles, 'n1').title, 'Alphaxy');
    assert.match(byId(s.docFiles, 'n1').content, /z/);
    assert.equal(s.toggle, 'B ▾');
    assert.deepEqual(s.docCats, ['A', 'B', 'C']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
