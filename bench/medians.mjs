// The median of several runs of a benchmark, line by line: every figure line
// ("what: V unit | anchor: A unit | ratio R[ | note]") that occurs in the runs is printed once,
// with the median of its value, of its anchor and of its ratios (each run's ratio is to its own
// anchor), and every run's ratio after it. Other lines (counts, load averages) are printed with
// the runs' texts side by side.
//
// Usage: node bench/medians.mjs run1.log run2.log [...]
import { readFileSync } from 'node:fs';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node bench/medians.mjs run1.log run2.log [...]');
  process.exit(2);
}

const FIGURE = /^(.*?): (-?[\d.]+) (\S+) \| (.*?): (-?[\d.]+) \S+ \| ratio (-?[\d.]+)/;
const median = (a) => [...a].sort((x, y) => x - y)[(a.length - 1) >> 1];
const fmt = (x) => x.toFixed(1);

/** @type {Map<string, {unit: string, what: string, anchor: string, v: number[], a: number[], r: number[]} | {text: string[]}>} */
const lines = new Map();
for (const file of files) {
  const seen = new Map();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = FIGURE.exec(line);
    let key;
    if (m) key = `${m[1]} | ${m[4]}`;
    else if (/^\[|^==/.test(line)) key = line.replace(/[\d.]+/g, '#');
    else continue;
    // The same line twice in one run (a case run twice) counts as its own entry.
    const n = (seen.get(key) ?? 0) + 1;
    seen.set(key, n);
    key += `#${n}`;
    let entry = lines.get(key);
    if (m) {
      if (!entry) lines.set(key, (entry = { unit: m[3], what: m[1], anchor: m[4], v: [], a: [], r: [] }));
      entry.v.push(Number(m[2]));
      entry.a.push(Number(m[5]));
      entry.r.push(Number(m[6]));
    } else {
      if (!entry) lines.set(key, (entry = { text: [] }));
      entry.text.push(line);
    }
  }
}

console.log(`medians of ${files.length} runs (ratio: the median of the runs' own ratios)`);
for (const e of lines.values()) {
  if ('text' in e) {
    console.log(e.text.join('  //  '));
    continue;
  }
  const runs = e.r.map((r) => r.toFixed(2)).join(', ');
  console.log(
    `${e.what}: ${fmt(median(e.v))} ${e.unit} | ${e.anchor}: ${fmt(median(e.a))} ${e.unit} | ratio ${median(e.r).toFixed(2)} (runs ${runs})`
  );
}
