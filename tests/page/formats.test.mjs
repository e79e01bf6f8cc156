// Store formats: identifiers and the filtering every loaded copy of the stores goes through.
// These modules use no DOM, so they run directly in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { genId, safeParse, normalizeRecords, normalizeCategories, displayName } from '../../app/store/formats.js';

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
  for (const [text, want] of cases) assert.deepEqual(safeParse(text), want, JSON.stringify(text));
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
      input: [{ id: 'a', pinned: true, extra: { deep: [1] }, category: 'c', trashed: true, trashedAt: 5 }],
      want: [{ id: 'a', pinned: true, extra: { deep: [1] }, category: 'c', trashed: true, trashedAt: 5 }],
    },
  ];
  for (const c of cases) {
    const got = normalizeRecords(structuredClone(c.input));
    assert.deepEqual(got, c.want, c.name);
    assert.equal(JSON.stringify(got), JSON.stringify(c.want), `${c.name}: member order`);
  }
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
