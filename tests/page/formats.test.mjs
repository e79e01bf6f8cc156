// Store formats: identifiers and the filtering every loaded copy of the stores goes through.
// These modules use no DOM, so they run directly in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  genId,
  safeParse,
  normalizeRecords,
  normalizeCategories,
  displayName,
} from '../../app/store/formats.js';

test('genId: "f_", the time, "_", up to five base-36 characters', (t) => {
  const realNow = Date.now;
  const realRandom = Math.random;
  t.after(() => {
    Date.now = realNow;
    Math.random = realRandom;
  });
  Date.now = () => 1700000000123;
  const cases = [
    { random: 0.123456789, want: /^f_1700000000123_[0-9a-z]{5}$/ },
    { random: 0.5, want: /^f_1700000000123_i$/ }, // 0.5 is "0.i" in base 36: fewer characters
    { random: 0, want: /^f_1700000000123_$/ },
  ];
  for (const c of cases) {
    Math.random = () => c.random;
    assert.match(genId(), c.want, `random ${c.random}`);
  }
  Math.random = realRandom;
  const [a, b] = [genId(), genId()];
  assert.equal(a.split('_')[1], b.split('_')[1], 'same millisecond, same time part');
});

test('safeParse yields null for anything that is not JSON text', () => {
  const cases = [
    ['[1,2]', [1, 2]],
    ['null', null],
    ['', null],
    ['{"a":', null],
    ['\ufeff[]', null],
    [null, null],
    [undefined, null],
  ];
  for (const [text, want] of /** @type {[any, unknown][]} */ (cases))
    assert.deepEqual(safeParse(text), want, JSON.stringify(text));
});

test('normalizeRecords drops records without an id and fills category and trashed', () => {
  const cases = [
    { name: 'not an array', input: { id: 'a' }, want: [] },
    { name: 'null', input: null, want: [] },
    {
      name: 'non-objects and id-less records are dropped',
      input: [1, 'x', null, [], { id: '' }, { id: 0 }, { name: 'no id' }, { id: 'keep' }],
      want: [{ id: 'keep', category: '', trashed: false }],
    },
    {
      name: 'category must be a string, trashed becomes strictly boolean',
      input: [
        { id: 'a', category: 5, trashed: 'yes' },
        { id: 'b', category: 'Work', trashed: 0 },
      ],
      want: [
        { id: 'a', category: '', trashed: true },
        { id: 'b', category: 'Work', trashed: false },
      ],
    },
    {
      name: 'unknown fields survive in their place',
      input: [
        { id: 'a', pinned: true, extra: { deep: [1] }, category: 'c', trashed: true, trashedAt: 5 },
      ],
      want: [
        { id: 'a', pinned: true, extra: { deep: [1] }, category: 'c', trashed: true, trashedAt: 5 },
      ],
    },
  ];
  for (const c of cases) {
    const got = normalizeRecords(structuredClone(c.input));
    assert.deepEqual(got, c.want, c.name);
    assert.equal(JSON.stringify(got), JSON.stringify(c.want), `${c.name}: member order`);
  }
});

test('normalizeRecords gives records of the wrong shape the shape the page relies on', () => {
  const NOW = 1700000000000;
  /** An object nested `n` levels deep, built without recursion. */
  const deep = (n) => {
    let v = {};
    for (let i = 0; i < n; i++) v = { a: v };
    return v;
  };
  const cases = [
    {
      name: 'text fields of other kinds become text',
      input: { id: 'a', name: 5, title: ['x'], content: { html: 1 }, category: '' },
      want: { id: 'a', name: '5', title: '', content: '', category: '', trashed: false },
    },
    {
      name: 'null and booleans',
      input: { id: 'a', name: null, title: true, content: false },
      want: { id: 'a', name: '', title: 'true', content: 'false', category: '', trashed: false },
    },
    {
      name: 'a numeric id becomes text',
      input: { id: 7 },
      want: { id: '7', category: '', trashed: false },
    },
    {
      name: 'a time that is text counts as missing: not trashed, removed',
      input: { id: 'a', updated: '1', trashedAt: '1' },
      want: { id: 'a', category: '', trashed: false },
    },
    {
      name: 'a trashed note with a time that is not a number starts its ten days now',
      input: { id: 'a', trashed: true, trashedAt: '1', updated: null },
      want: { id: 'a', trashed: true, trashedAt: NOW, category: '' },
    },
    {
      name: 'infinite and NaN-like times',
      // eslint-disable-next-line no-loss-of-precision -- 1e400 reads as Infinity, on purpose
      input: { id: 'a', updated: 1e400, trashed: true, trashedAt: {} },
      want: { id: 'a', trashed: true, trashedAt: NOW, category: '' },
    },
    {
      name: 'a trashed note without trashedAt keeps none (it never expires)',
      input: { id: 'a', trashed: true, updated: 5 },
      want: { id: 'a', trashed: true, updated: 5, category: '' },
    },
    {
      name: 'unknown fields nested too deep: only known fields stay',
      input: { id: 'a', x: deep(200000), title: 't', y: 1 },
      want: { id: 'a', title: 't', category: '', trashed: false },
    },
    {
      name: 'unknown fields of ordinary depth stay',
      input: { id: 'a', x: deep(50) },
      want: { id: 'a', x: deep(50), category: '', trashed: false },
    },
  ];
  for (const c of cases) {
    // Parsed from text, as the stores are: JSON.parse reads any depth.
    const text = c.name.startsWith('unknown fields nested')
      ? `[{"id":"a","x":${'{"a":'.repeat(200000)}{}${'}'.repeat(200000)},"title":"t","y":1}]`
      : JSON.stringify([c.input]);
    const got = normalizeRecords(JSON.parse(text), NOW);
    assert.deepEqual(got, [c.want], c.name);
    assert.doesNotThrow(() => JSON.stringify(got), c.name);
  }
  const id = normalizeRecords([{ id: { not: 'text' } }])[0].id;
  assert.match(id, /^f_\d+_/, 'an id of another kind is replaced by a new one');
});

test('normalizeCategories keeps non-empty strings as they are', () => {
  assert.deepEqual(normalizeCategories(['a', '', ' b ', 'a', 3, null, ['x']]), ['a', ' b ', 'a']);
  assert.deepEqual(normalizeCategories('a'), []);
});

test('displayName falls back from title to name to "未命名"', () => {
  assert.equal(displayName({ title: 'T', name: 'N' }), 'T');
  assert.equal(displayName({ title: '', name: 'N' }), 'N');
  assert.equal(displayName({ title: '', name: '' }), '未命名');
});
