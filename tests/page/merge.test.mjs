// The three-way merge of the notes and the categories, as a table: each row is one note's story
// on both sides since the base, and what the merged store holds of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mergeNotes, mergeCategories, CONFLICT_SUFFIX } from '../../app/store/merge.js';

const text = (/** @type {any} */ n) => JSON.stringify(n);
const note = (id, title, extra = {}) => ({
  id,
  name: title,
  title,
  content: '',
  updated: 1,
  ...extra,
});
const ids = () => {
  let n = 0;
  return () => `new${++n}`;
};

const B = note('x', 'base');
const HERE = note('x', 'here');
const THERE = note('x', 'there');
const TRASHED_HERE = note('x', 'base', { trashed: true, trashedAt: 5 });
const TRASHED_THERE = note('x', 'base', { trashed: true, trashedAt: 6 });

test('each note follows the side that changed it; changed on both sides gives a conflict copy', () => {
  // [what, base, here, there, merged titles (x's versions, in order), counts]
  /** @type {[string, any, any, any, string[], Record<string, number>][]} */
  const rows = [
    ['unchanged on both sides', B, B, B, ['base'], {}],
    ['changed only outside: taken', B, B, THERE, ['there'], { updated: 1 }],
    ['changed only here: kept', B, HERE, B, ['here'], {}],
    ['changed alike on both sides', B, HERE, HERE, ['here'], {}],
    [
      'changed differently on both sides',
      B,
      HERE,
      THERE,
      ['here', 'there' + CONFLICT_SUFFIX],
      { conflicts: 1 },
    ],
    ['trashed outside, unchanged here: trashed', B, B, TRASHED_THERE, ['base'], { updated: 1 }],
    ['trashed here, unchanged outside: stays trashed', B, TRASHED_HERE, B, ['base'], {}],
    [
      'trashed here, changed outside: both kept',
      B,
      TRASHED_HERE,
      THERE,
      ['base', 'there' + CONFLICT_SUFFIX],
      { conflicts: 1 },
    ],
    ['deleted outside, unchanged here: deleted', B, B, null, [], { removed: 1 }],
    ['deleted outside, changed here: kept', B, HERE, null, ['here'], {}],
    ['deleted here, unchanged outside: stays deleted', B, null, B, [], {}],
    ['deleted here, changed outside: kept', B, null, THERE, ['there'], { added: 1 }],
    ['new outside: added', null, null, THERE, ['there'], { added: 1 }],
    ['new here: kept', null, HERE, null, ['here'], {}],
    [
      'no base, differing: conflict copy',
      null,
      HERE,
      THERE,
      ['here', 'there' + CONFLICT_SUFFIX],
      { conflicts: 1 },
    ],
  ];
  for (const [what, base, here, there, titles, counts] of rows) {
    const others = [note('o', 'other')];
    const merged = mergeNotes(
      new Set([...(base ? [text(base)] : []), text(others[0])]),
      [...others, ...(here ? [here] : [])],
      [...others, ...(there ? [there] : [])],
      text,
      ids()
    );
    assert.deepEqual(
      merged.files.slice(1).map((n) => n.title),
      titles,
      what
    );
    assert.equal(merged.files[0].id, 'o', what);
    for (const key of ['added', 'updated', 'conflicts', 'removed']) {
      assert.equal(merged[key], counts[key] ?? 0, `${what}: ${key}`);
    }
    const copy = merged.files.find((n) => n.title.endsWith(CONFLICT_SUFFIX));
    if (copy) {
      assert.equal(copy.id, 'new1', what);
      assert.equal(copy.content, there.content, what);
    }
    const sameAsOutside =
      merged.files.length === (there ? 2 : 1) && (!there || text(merged.files[1]) === text(there));
    assert.equal(
      merged.sameAsOutside,
      sameAsOutside && !counts.conflicts,
      `${what}: sameAsOutside`
    );
  }
});

test('new outside notes land after the note they follow outside, in the outside order', () => {
  const [a, b, c, d] = ['a', 'b', 'c', 'd'].map((id) => note(id, id));
  const base = new Set([a, b, c].map(text));
  const here = [c, a, b]; // reordered here
  const there = [
    note('n0', 'n0'),
    a,
    note('n1', 'n1'),
    note('n2', 'n2'),
    b,
    c,
    note('n3', 'n3'),
    d,
  ];
  const merged = mergeNotes(base, here, there, text, ids());
  assert.deepEqual(
    merged.files.map((n) => n.id),
    ['n0', 'c', 'n3', 'd', 'a', 'n1', 'n2', 'b']
  );
  assert.equal(merged.added, 5);
  assert.equal(merged.sameAsOutside, false);
});

test('the outside list taken as it is needs no write', () => {
  const [a, b] = ['a', 'b'].map((id) => note(id, id));
  const merged = mergeNotes(new Set([a, b].map(text)), [a, b], [b, note('a', 'a2')], text, ids());
  // This side's order is kept: an order changed only outside is not taken.
  assert.deepEqual(
    merged.files.map((n) => n.title),
    ['a2', 'b']
  );
  assert.equal(merged.sameAsOutside, false);
  const same = mergeNotes(new Set([a, b].map(text)), [a, b], [a, note('b', 'b2')], text, ids());
  assert.equal(same.sameAsOutside, true);
  assert.deepEqual([...same.taken], ['b']);
});

test('category names: added on either side kept, removed on one side go if the other kept them', () => {
  /** @type {[string, string[] | null, string[], string[], string[]][]} */
  const rows = [
    ['added on both sides', ['a'], ['a', 'h'], ['a', 't'], ['a', 'h', 't']],
    ['removed outside', ['a', 'b'], ['a', 'b'], ['a'], ['a']],
    ['removed here', ['a', 'b'], ['a'], ['a', 'b'], ['a']],
    ['removed on both sides', ['a', 'b'], ['a'], ['a'], ['a']],
    ['no base: the union', null, ['a', 'h'], ['t', 'a'], ['a', 'h', 't']],
  ];
  for (const [what, base, here, there, want] of rows) {
    const merged = mergeCategories(base, here, there);
    assert.deepEqual(merged.categories, want, what);
    assert.equal(merged.sameAsOutside, JSON.stringify(want) === JSON.stringify(there), what);
  }
});
