// The store's JSON text made from each note's kept text must be exactly what JSON.stringify
// gives, also after notes change in place, are added, removed, reordered or replaced; and a
// note's hash made without its text must be the hash of that text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notePieces, piecesText, noteChanged } from '../../app/store/serial.js';
import { mergeHash, mergeText, textHash } from '../../app/store/base.js';

/** The whole text of a list as a save makes it while the texts are kept. @param {unknown[]} list */
const serializeNotes = (list) => piecesText(notePieces(list, { keepTexts: true }));
/** The length a save measures. @param {unknown[]} list */
const serializedLength = (list) => notePieces(list).length;

/** @returns {Record<string, any>} @param {number} i @param {object} [extra] */
const note = (i, extra = {}) => ({
  id: `f_${i}`,
  name: `记事 ${i}`,
  title: i % 2 ? `标题 "${i}" \\ \n\u2028` : '',
  content: `<div>正文 ${i}</div><img src="data:image/png;base64,AAAA">\u200b`,
  updated: 1700000000000 + i,
  category: '',
  trashed: false,
  ...extra,
});

test('serialised store equals JSON.stringify for unusual lists', () => {
  /** @type {unknown[]} */
  const withHole = [null, 7, 'text', [1, 2], undefined];
  withHole[6] = note(8); // index 5 stays a hole
  const proto = Object.create(null);
  proto.id = 'f_null_proto';
  const cases = [
    { name: 'empty', list: [] },
    { name: 'plain notes', list: [note(1), note(2)] },
    {
      name: 'lone surrogate and control characters',
      list: [note(3, { title: '\ud800x\u0000\u001f' })],
    },
    {
      name: 'undefined, NaN, infinity and -0 fields',
      list: [note(4, { trashedAt: undefined, updated: NaN, x: -Infinity, y: -0 })],
    },
    {
      name: 'extra object and array fields',
      list: [note(5, { meta: { a: [1, { b: 2 }] }, tags: ['x'] })],
    },
    {
      name: 'a function field and a toJSON field',
      list: [note(6, { f() {}, toJSON: () => ({ replaced: true }) })],
    },
    { name: 'numeric keys come first', list: [{ b: 1, 2: 'two', a: 3, 1: 'one' }] },
    {
      name: 'holes, null, numbers and arrays as elements',
      list: withHole,
    },
    { name: 'null-prototype record', list: [proto] },
  ];
  for (const c of cases) {
    assert.equal(serializeNotes(c.list), JSON.stringify(c.list), c.name);
    // A second time from the kept texts.
    assert.equal(serializeNotes(c.list), JSON.stringify(c.list), c.name + ' (again)');
    assert.equal(serializedLength(c.list), JSON.stringify(c.list).length, c.name + ' (length)');
  }
});

test('serialised store follows every change in place', () => {
  const list = Array.from({ length: 30 }, (_, i) => note(i));
  /** @type {[string, () => unknown][]} */
  const steps = [
    ['title typed', () => Object.assign(list[3], { title: list[3].title + 'a', name: 'x' })],
    ['a short field changed at the same length', () => (list[11].name = '记事 ⅹ1')],
    [
      'a long body changed at the same length, announced as the store does',
      () => {
        list[12].content = '<p>' + '字'.repeat(200) + '</p>';
        serializeNotes(list);
        list[12].content = '<p>' + '文'.repeat(200) + '</p>';
        noteChanged(list[12]);
      },
    ],
    [
      'content replaced by an equal but new string',
      () => (list[4].content = list[4].content.split('').join('')),
    ],
    ['field removed', () => delete list[5].category],
    ['field added', () => (list[6].trashedAt = 1700000000999)],
    ['trashed flag toggled', () => (list[7].trashed = true)],
    [
      'key order changed by delete and re-add',
      () => {
        const t = list[8].name;
        delete list[8].name;
        list[8].name = t;
      },
    ],
    [
      'nested object changed inside',
      () => {
        list[9].meta = { n: 1 };
        serializeNotes(list);
        list[9].meta.n = 2;
      },
    ],
    ['note added at the front', () => list.unshift(note(100))],
    ['notes removed', () => list.splice(10, 3)],
    ['notes reordered', () => list.reverse()],
    ['a note replaced by a copy', () => (list[0] = { ...list[0], title: 'copy' })],
    ['the same note twice', () => list.push(list[1])],
    [
      'a field set to an object and back',
      () => {
        list[2].category = /** @type {any} */ ({ v: 1 });
        serializeNotes(list);
        list[2].category = '工作';
      },
    ],
  ];
  serializeNotes(list);
  for (const [name, change] of steps) {
    change();
    assert.equal(serializedLength(list), JSON.stringify(list).length, name + ' (length)');
    assert.equal(serializeNotes(list), JSON.stringify(list), name);
  }
});

test("a note's merge hash is the hash of its merge text, made without the text", () => {
  const long = '<p>' + '正文 "引号" \\ '.repeat(300) + '<img src="data:image/png;base64,AAAA"></p>';
  const cases = [
    { what: 'a plain note', note: note(1) },
    { what: 'a long body with quotes and backslashes', note: note(2, { content: long }) },
    {
      what: 'control characters, line and paragraph separators',
      note: note(3, { title: 'a\u0000b\u0008\t\n\u000b\u000c\r\u001f\u007f\u2028\u2029' }),
    },
    {
      what: 'surrogate pairs and lone surrogates',
      note: note(4, { title: '😀x\ud800y\udc00\udbff\ud83d', name: '\ude00' }),
    },
    {
      what: 'numbers of every kind and undefined fields',
      note: note(5, { updated: -0, trashedAt: undefined, x: NaN, y: -Infinity, z: 1e21, w: 0.1 }),
    },
    { what: 'numeric field names, which come first', note: { 2: 'b', id: 'f_6', 1: 'a' } },
    { what: 'without the fields a load adds', note: { id: 'f_7', name: 'n', content: 'c' } },
    { what: 'a nested value (made as text)', note: note(8, { meta: { a: [1, '"'] } }) },
  ];
  for (const c of cases) {
    const record = /** @type {any} */ (c.note);
    assert.equal(mergeHash(record), textHash(mergeText(record)), c.what);
  }
});
