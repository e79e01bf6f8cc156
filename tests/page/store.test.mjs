// The note store in Node, without a page: the storage bridge over the stand-in host, a local
// storage in memory, and the store's operations with their announcements.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { FakeHost, installHost, HOST_CONTRACT, DATA_FILE, CAT_FILE } from './helpers/app.mjs';
import { note, docsOf } from './helpers/fixtures.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const LOCAL_KEY = 'pellimo_files_v4';
const LOCAL_CATS = 'pellimo_categories_v1';

/** A local storage in memory; `full` makes every write fail as a full storage does. */
class MemoryStorage {
  constructor() {
    /** @type {Map<string, string>} */
    this.items = new Map();
    this.full = false;
  }
  /** @param {string} key */
  getItem(key) {
    return this.items.has(key) ? /** @type {string} */ (this.items.get(key)) : null;
  }
  /** @param {string} key @param {string} value */
  setItem(key, value) {
    if (this.full) throw new Error('QuotaExceededError');
    this.items.set(key, String(value));
  }
  /** @param {string} key */
  removeItem(key) {
    this.items.delete(key);
  }
}

const host = new FakeHost(
  docsOf([note('a', { title: 'A', category: '工作' }), note('b', { title: 'B' })], ['工作', '生活'])
);
const local = new MemoryStorage();
/** @type {any} */
let store;
/** @type {any[]} */
const heard = [];

/** Lets every started host call settle. */
async function settle() {
  for (let i = 0; i < 20 && /** @type {any} */ (globalThis).window.__pellimoHostPending > 0; i++) {
    await new Promise((r) => setTimeout(r, 1));
  }
}

/** What the three copies hold: in memory, in local storage, in the Documents file (ids). */
async function copies() {
  await settle();
  const ids = (/** @type {any[]} */ list) => list.map((f) => f.id);
  return {
    memory: ids(store.persistence.files),
    local: ids(JSON.parse(local.getItem(LOCAL_KEY) ?? '[]')),
    documents: ids(host.json(DATA_FILE) ?? []),
  };
}

before(async () => {
  const g = /** @type {any} */ (globalThis);
  // The page's globals: `window` with the host, local storage, and the bridge's classic script.
  g.window = new EventTarget();
  g.localStorage = local;
  g.CustomEvent ??= class extends Event {
    /** @param {string} type @param {{detail?: unknown}} [init] */
    constructor(type, init) {
      super(type);
      this.detail = init?.detail;
    }
  };
  installHost(g.window, (message) => host.answer(message), HOST_CONTRACT.plain);
  vm.runInThisContext(readFileSync(resolve(root, 'app/bridge/storage-bridge.js'), 'utf8'));
  store = {
    persistence: await import('../../app/store/persistence.js'),
    operations: await import('../../app/store/operations.js'),
    events: await import('../../app/store/events.js'),
  };
  store.persistence.initPersistence();
  store.events.subscribe((/** @type {any} */ change) => heard.push(change));
});

test('the store in Node: refused until loaded, then every change saved everywhere and announced', async (t) => {
  const { persistence, operations: ops } = store;

  await t.test('before the stores are loaded, every operation does nothing', async () => {
    assert.equal(persistence.storesReady(), false);
    assert.equal(ops.createNote('x', ''), undefined);
    assert.deepEqual(ops.addNotes([{ name: 'i', title: 'i', content: '', updated: 1 }]), []);
    ops.updateNote('a', { title: 'changed' });
    ops.moveToTrash(['a']);
    ops.deleteNotes(['a']);
    ops.addCategory('新');
    ops.reorderNotes(['b', 'a']);
    await settle();
    assert.deepEqual(persistence.files, []);
    assert.deepEqual(heard, []);
    assert.equal(local.items.size, 0);
    assert.deepEqual(host.writes, []);
  });

  await t.test('loading takes the Documents copy', async () => {
    await /** @type {any} */ (globalThis).storageReady;
    persistence.loadCategories();
    persistence.loadFiles();
    assert.equal(persistence.storesReady(), true);
    assert.deepEqual(await copies(), {
      memory: ['a', 'b'],
      local: ['a', 'b'],
      documents: ['a', 'b'],
    });
    assert.deepEqual(persistence.categories, ['工作', '生活']);
  });

  const cases = [
    {
      name: 'create puts the note first, in the given category',
      run: () => ops.createNote('新记事', '生活'),
      order: ['new', 'a', 'b'],
      heard: [{ kind: 'notes' }],
    },
    {
      name: 'update copies fields and names them and the note in the announcement',
      run: () => ops.updateNote('a', { title: 'A2', name: 'A2' }),
      order: ['new', 'a', 'b'],
      heard: [{ kind: 'notes', fields: ['title', 'name'], ids: ['a'] }],
      check: () => assert.equal(persistence.files[1].title, 'A2'),
    },
    {
      name: 'an update of an unknown id changes and announces nothing',
      run: () => ops.updateNote('nope', { title: 'x' }),
      order: ['new', 'a', 'b'],
      heard: [],
    },
    {
      name: 'trash and restore keep the place and stamp the trash time',
      run: () => {
        ops.moveToTrash(['b']);
        assert.equal(persistence.files[2].trashed, true);
        assert.equal(typeof persistence.files[2].trashedAt, 'number');
        ops.restoreFromTrash(['b']);
      },
      order: ['new', 'a', 'b'],
      heard: [
        { kind: 'notes', fields: ['trashed', 'trashedAt'] },
        { kind: 'notes', fields: ['trashed'] },
      ],
      check: () => assert.equal(persistence.files[2].trashed, false),
    },
    {
      name: 'reorder puts the named notes first and keeps the rest in order',
      run: () => ops.reorderNotes(['b', 'nope', 'b']),
      order: ['b', 'new', 'a'],
      heard: [{ kind: 'notes' }],
    },
    {
      name: 'removing a category uncategorises its notes',
      run: () => {
        ops.addCategory('生活');
        ops.removeCategory('工作');
      },
      order: ['b', 'new', 'a'],
      heard: [{ kind: 'categories' }, { kind: 'notes', fields: ['category'] }],
      check: async () => {
        await settle();
        assert.deepEqual(host.json(CAT_FILE), ['生活']);
        assert.deepEqual(JSON.parse(local.getItem(LOCAL_CATS) ?? ''), ['生活']);
        assert.equal(persistence.files.find((/** @type {any} */ f) => f.id === 'a').category, '');
      },
    },
    {
      name: 'imported notes go first, the last one given at the very front',
      run: () =>
        ops.addNotes([
          { name: 'i1', title: 'i1', content: '', updated: 1 },
          { name: 'i2', title: 'i2', content: '', updated: 1 },
        ]),
      order: ['i2', 'i1', 'b', 'new', 'a'],
      heard: [{ kind: 'notes' }],
    },
    {
      name: 'delete removes for good',
      run: (/** @type {(name: string) => string} */ id) =>
        ops.deleteNotes([id('new'), id('i1'), id('i2')]),
      order: ['b', 'a'],
      heard: [{ kind: 'notes' }],
    },
  ];
  /** @type {Record<string, string>} */
  const alias = {};
  for (const c of cases) {
    await t.test(c.name, async () => {
      heard.length = 0;
      const result = c.run(
        (/** @type {string} */ name) => Object.keys(alias).find((k) => alias[k] === name) ?? name
      );
      if (typeof result === 'string') alias[result] = 'new';
      if (Array.isArray(result)) result.forEach((id, i) => (alias[id] = `i${i + 1}`));
      const named = (/** @type {string[]} */ ids) => ids.map((id) => alias[id] ?? id);
      const now = await copies();
      assert.deepEqual(
        { memory: named(now.memory), local: named(now.local), documents: named(now.documents) },
        { memory: c.order, local: c.order, documents: c.order }
      );
      assert.deepEqual(heard, c.heard);
      await c.check?.();
    });
  }

  await t.test('failed saves are announced once per run of failures', async () => {
    heard.length = 0;
    host.failWrites = true;
    local.full = true;
    ops.updateNote('a', { content: 'one' });
    await settle();
    ops.updateNote('a', { content: 'two' });
    await settle();
    const problems = heard.filter((c) => c.kind === 'problem').map((c) => c.message);
    assert.deepEqual(problems, [persistence.MSG_LOCAL_FULL, persistence.MSG_DOCUMENTS_FAILED]);
    // Once writes succeed again, the next failure is announced again.
    host.failWrites = false;
    local.full = false;
    ops.updateNote('a', { content: 'three' });
    await settle();
    heard.length = 0;
    host.failWrites = true;
    ops.updateNote('a', { content: 'four' });
    await settle();
    assert.deepEqual(
      heard.filter((c) => c.kind === 'problem').map((c) => c.message),
      [persistence.MSG_DOCUMENTS_FAILED]
    );
  });
});
