// The storage bridge over a stand-in host: start-up reads, the cache, write-through and the
// write outcome event.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser,
  openApp as openPage,
  bridgeOnlyHtml,
  DATA_FILE,
  CAT_FILE,
} from './helpers/app.mjs';

// The bridge alone, without the page's start-up (which writes the stores).
const openApp = async (browser, opts = {}) => {
  const app = await openPage(browser, { ...opts, html: bridgeOnlyHtml(), wait: false });
  await app.page.evaluate(() => storageReady);
  return app;
};

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const readBoth = (page) =>
  page.evaluate(
    ([d, c]) => storageReady.then(() => [hostStorage.readJSON(d), hostStorage.readJSON(c)]),
    [DATA_FILE, CAT_FILE]
  );

test('start-up reads: what each stored state gives readJSON', async (t) => {
  const cases = [
    { name: 'neither file exists', docs: {}, want: [null, null] },
    {
      name: 'empty files stay empty strings',
      docs: { [DATA_FILE]: '', [CAT_FILE]: '' },
      want: ['', ''],
    },
    {
      name: 'texts are returned raw, never parsed',
      docs: { [DATA_FILE]: '[{"id":"a"}] ', [CAT_FILE]: 'not json' },
      want: ['[{"id":"a"}] ', 'not json'],
    },
    { name: 'only the category file', docs: { [CAT_FILE]: '["x"]' }, want: [null, '["x"]'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, { docs: c.docs });
      try {
        assert.deepEqual(await readBoth(app.page), c.want);
        // Exactly two reads, the notes file first, both with the documents selector.
        assert.deepEqual(
          app.host.reads.map((r) => r.name),
          [DATA_FILE, CAT_FILE]
        );
      } finally {
        await app.close();
      }
    });
  }
});

test('readJSON answers null before the reads settle and for any other name', async () => {
  const app = await openPage(browser, {
    docs: { [DATA_FILE]: '[1]' },
    html: bridgeOnlyHtml(),
    wait: false,
    readDelayMs: 300,
  });
  try {
    const [early, late] = await app.page.evaluate(async (d) => {
      const first = hostStorage.readJSON(d);
      await storageReady;
      return [first, hostStorage.readJSON(d)];
    }, DATA_FILE);
    assert.deepEqual([early, late], [null, '[1]']);
    const others = await app.page.evaluate(() =>
      storageReady.then(() =>
        ['other.json', '../pellimo_data.json', 'constructor', '__proto__', ''].map((n) =>
          hostStorage.readJSON(n)
        )
      )
    );
    assert.deepEqual(others, [null, null, null, null, null]);
  } finally {
    await app.close();
  }
});

test('writeJSON: cache first, then through to the file, in call order', async (t) => {
  await t.test(
    'read-after-write gives the new text and the file holds the last write',
    async () => {
      const app = await openApp(browser, { docs: { [DATA_FILE]: 'old' } });
      app.host.writeDelayMs = 20;
      try {
        const seen = await app.page.evaluate((d) => {
          hostStorage.writeJSON(d, 'first');
          const a = hostStorage.readJSON(d);
          hostStorage.writeJSON(d, 'second');
          return [a, hostStorage.readJSON(d)];
        }, DATA_FILE);
        assert.deepEqual(seen, ['first', 'second']);
        await app.settle();
        assert.equal(app.host.files.get(DATA_FILE), 'second');
        assert.deepEqual(
          app.host.writes.map((w) => w.text),
          ['first', 'second']
        );
      } finally {
        await app.close();
      }
    }
  );

  await t.test('a refused write keeps the cache and is announced as failed', async () => {
    const app = await openApp(browser, { docs: { [CAT_FILE]: '[]' } });
    app.host.failWrites = true;
    try {
      const result = await app.page.evaluate((c) => {
        const events = [];
        // Resolves on the announcement, and a moment after it, so that a second one would show.
        const announced = new Promise((r) =>
          addEventListener(
            'hoststoragewrite',
            (e) => (events.push(/** @type {CustomEvent} */ (e).detail), setTimeout(r, 50))
          )
        );
        hostStorage.writeJSON(c, '["a"]');
        const cached = hostStorage.readJSON(c);
        return announced.then(() => ({ cached, events }));
      }, CAT_FILE);
      assert.equal(result.cached, '["a"]');
      assert.deepEqual(result.events, [{ name: CAT_FILE, ok: false }]);
      assert.equal(app.host.files.get(CAT_FILE), '[]');
    } finally {
      await app.close();
    }
  });

  await t.test('a write the host cannot even start does not throw into the caller', async () => {
    const app = await openApp(browser, { docs: {} });
    try {
      const result = await app.page.evaluate((d) => {
        const events = [];
        const announced = new Promise((r) =>
          addEventListener(
            'hoststoragewrite',
            (e) => (events.push(/** @type {CustomEvent} */ (e).detail.ok), setTimeout(r, 20))
          )
        );
        // The host refuses a body that is not text: its promise rejects before anything is written.
        let threw = false;
        try {
          hostStorage.writeJSON(d, /** @type {any} */ (42));
        } catch (_) {
          threw = true;
        }
        return announced.then(() => ({ threw, events, cached: hostStorage.readJSON(d) }));
      }, DATA_FILE);
      assert.deepEqual(result, { threw: false, events: [false], cached: null });
    } finally {
      await app.close();
    }
  });
});

test('the host object and the bridge interface are frozen', async () => {
  const app = await openApp(browser, { docs: {} });
  try {
    const frozen = await app.page.evaluate(() => [
      Object.isFrozen(window.pellimoHost),
      Object.isFrozen(window.pellimoHost.dirs),
      Object.isFrozen(hostStorage),
    ]);
    assert.deepEqual(frozen, [true, true, true]);
  } finally {
    await app.close();
  }
});
