// Generated note stores for the benchmarks: a given number of notes and a given total size, the
// size made up of pictures held inline as data URLs, the way the editor stores them. Everything is
// derived from a fixed seed, so every run measures the same bytes.
//
// As a program: node bench/stores.mjs <dir> writes the stores the benchmarks use into <dir>
// (skipping those already there) and prints their names.
import { deflateSync } from 'node:zlib';
import { existsSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** A small deterministic random source (xorshift32). @param {number} seed */
function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x;
  };
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

/** @param {Buffer} buf */
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/**
 * A valid PNG of noise (which does not compress, so the size is predictable) of about
 * `bytes` bytes, as a data URL.
 * @param {number} bytes
 * @param {number} seed
 */
export function noisePicture(bytes, seed) {
  const width = 256;
  const height = Math.max(8, Math.round(bytes / (width * 3)));
  const next = random(seed);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    raw[row] = 0; // no filter
    for (let i = 1; i <= width * 3; i += 4) {
      const v = next();
      raw[row + i] = v & 0xff;
      if (i + 1 <= width * 3) raw[row + i + 1] = (v >>> 8) & 0xff;
      if (i + 2 <= width * 3) raw[row + i + 2] = (v >>> 16) & 0xff;
      if (i + 3 <= width * 3) raw[row + i + 3] = (v >>> 24) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return 'data:image/png;base64,' + png.toString('base64');
}

/** A picture block as the editor stores it. @param {string} src */
export function pictureBlock(src) {
  return (
    '<span class="media-block" contenteditable="false" draggable="false">' +
    `<img class="media-resizable" draggable="false" src="${src}" style="width: 320px;"></span>\u200b`
  );
}

const WORDS = ['记事', '会议', '计划', 'note', 'draft', '周报', 'idea', '清单', 'travel', '读书'];

/**
 * A paragraph of mixed Chinese and Latin text with some formatting.
 * @param {() => number} next
 * @param {number} i
 */
function paragraph(next, i) {
  let text = '';
  for (let w = 0; w < 24; w++) text += WORDS[next() % WORDS.length] + (w % 5 === 4 ? '，' : ' ');
  return `<div>${text}<b>第 ${i} 段</b> <span style="color: rgb(216, 67, 21);">重点</span></div>`;
}

/**
 * A note store as the page keeps it: `count` notes of about `totalMB` megabytes (UTF-8) in all.
 * Notes 0 and 1 hold `picturesEach` pictures each (the pair the switching benchmark opens); the
 * rest of the size is spread as one picture per note over the following notes.
 * @param {{count: number, totalMB: number, picturesEach?: number, paragraphs?: number, seed?: number}} opts
 * @returns {object[]}
 */
export function makeNotes({ count, totalMB, picturesEach = 10, paragraphs = 3, seed = 7 }) {
  const next = random(seed);
  const pictureBytes = 150 * 1024; // PNG bytes; about 200 KB once in base64
  /** @type {object[]} */
  const notes = [];
  for (let i = 0; i < count; i++) {
    let content = '';
    for (let p = 0; p < paragraphs; p++) content += paragraph(next, p);
    notes.push({
      id: `f_${1700000000000 + i}_${(i * 7919).toString(36).slice(0, 5)}`,
      name: `${WORDS[i % WORDS.length]} ${i} note`,
      title: i % 4 === 0 ? '' : `${WORDS[(i + 3) % WORDS.length]} ${i} 标题`,
      content,
      updated: 1700000000000 + i * 1000,
      category: i % 7 === 0 ? '工作' : '',
      trashed: false,
    });
  }
  const size = () => Buffer.byteLength(JSON.stringify(notes));
  const target = totalMB * 1024 * 1024;
  // The switching pair first, then one picture per note until the size is reached.
  let seedN = 1000;
  for (const i of [0, 1]) {
    if (i >= count) break;
    for (let p = 0; p < picturesEach; p++) {
      notes[i].content += pictureBlock(noisePicture(pictureBytes, seedN++)) + paragraph(next, p);
    }
  }
  let current = size();
  const perPicture = Math.ceil((pictureBytes * 4) / 3) + 200;
  for (let i = 2; current + perPicture <= target; i = i + 1 < count ? i + 1 : 2) {
    notes[i].content += pictureBlock(noisePicture(pictureBytes, seedN++));
    current += perPicture;
  }
  return notes;
}

/** The stores the benchmarks use, by file name. */
export const STORES = {
  // The small store every store-size figure is set against: two notes shaped like the ones the
  // typing cases open in the big stores (three paragraphs, no pictures).
  'notes2.json': { count: 2, totalMB: 0, picturesEach: 0 },
  'notes1k-10mb.json': { count: 1000, totalMB: 10 },
  'notes1k-50mb.json': { count: 1000, totalMB: 50 },
  'notes10k-10mb.json': { count: 10000, totalMB: 10, paragraphs: 1 },
  // The body search's pair: the same notes at 10,000 with 50 MB of pictures, and at 100.
  'notes10k-50mb.json': { count: 10000, totalMB: 50, paragraphs: 1 },
  'notes100.json': { count: 100, totalMB: 0, picturesEach: 0, paragraphs: 1 },
};

/**
 * A backup of `count` notes with formatted bodies and no pictures, as the export writes it.
 * @param {number} count
 */
export function makeBackup(count) {
  const notes = makeNotes({ count, totalMB: 0, picturesEach: 0, seed: 11 });
  return JSON.stringify(
    {
      app: 'Pellimo',
      version: '2.0',
      format: 'pellimo-backup',
      exportedAt: '2026-01-01T00:00:00.000Z',
      count: notes.length,
      files: notes.map((n) => ({ title: n.title || n.name, content: n.content })),
    },
    null,
    2
  );
}

/**
 * `count` plain-text files as a user keeps them outside the program, for a many-file import:
 * a first line, a rule of "=" and an empty line (the heading the import takes off), then some
 * paragraphs of mixed text. Names are `第<n>篇.txt`.
 * @param {number} count
 * @returns {{name: string, text: string}[]}
 */
export function makeTexts(count) {
  const next = random(23);
  const out = [];
  for (let i = 1; i <= count; i++) {
    const lines = [`第${i}篇`, '===', ''];
    for (let p = 0; p < 6; p++) {
      let line = '';
      for (let w = 0; w < 30; w++) line += WORDS[next() % WORDS.length] + (w % 6 === 5 ? '，' : ' ');
      lines.push(line, '');
    }
    out.push({ name: `第${i}篇.txt`, text: lines.join('\n') });
  }
  return out;
}

/** The folder of text files `makeTexts` makes, by name, and how many it holds. */
export const TEXTS = { 'texts200': 200 };

/**
 * Writes the stores, the backup and the text folders into `dir`, skipping those that exist. A
 * text folder is written beside its name and renamed into place, so that a half-written one is
 * never taken for complete.
 * @param {string} dir
 */
export function writeStores(dir) {
  mkdirSync(dir, { recursive: true });
  for (const [name, opts] of Object.entries(STORES)) {
    const path = join(dir, name);
    if (!existsSync(path)) writeFileSync(path, JSON.stringify(makeNotes(opts)));
  }
  const backup = join(dir, 'backup1k.json');
  if (!existsSync(backup)) writeFileSync(backup, makeBackup(1000));
  for (const [name, count] of Object.entries(TEXTS)) {
    const path = join(dir, name);
    if (existsSync(path)) continue;
    const part = `${path}.part-${process.pid}`;
    mkdirSync(part, { recursive: true });
    for (const t of makeTexts(count)) writeFileSync(join(part, t.name), t.text);
    renameSync(part, path);
  }
  return dir;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node bench/stores.mjs <dir>');
    process.exit(2);
  }
  writeStores(dir);
  const names = [...Object.keys(STORES), 'backup1k.json', ...Object.keys(TEXTS).map((t) => t + '/')];
  console.log(`stores in ${dir}: ${names.join(', ')}`);
}
