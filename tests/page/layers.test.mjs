// The import checker (tools/check-cycles.mjs) over small page trees: one that keeps the layer
// table passes; each tree that breaks one rule fails, naming the file, the import and the rule.
// And the table in docs/architecture.md is the checker's table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LAYERS, PACKAGES, SHARED, TOP } from '../../tools/check-cycles.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const checker = join(root, 'tools/check-cycles.mjs');

/** A page that keeps the table: every allowed kind of edge once, and a small circle in sidebar/. */
const GOOD = {
  'index.js': "import './sidebar/list.js';\nimport './shortcuts.js';\n",
  'shortcuts.js':
    "import './editor/editing.js';\nimport './sidebar/list.js';\nimport './ui/els.js';\n",
  'types.js': '/** @typedef {{id: string}} Note */\nexport {};\n',
  'sidebar/list.js':
    "import './selection.js';\nimport '../exchange/export.js';\nimport '../state/view.js';\n",
  'sidebar/selection.js': "import './list.js';\nimport '../editor/editing.js';\n",
  'exchange/export.js': "import '../editor/editing.js';\nimport '../util/text.js';\n",
  'editor/editing.js':
    "import '../store/ops.js';\nimport '../state/view.js';\nimport '../ui/els.js';\n" +
    "/** @typedef {import('../types.js').Note} Note */\n",
  'store/ops.js': "import './events.js';\nimport '../util/text.js';\n",
  'store/events.js': "import '../util/announcer.js';\n",
  'state/view.js':
    "import '../util/announcer.js';\n/** @type {import('../util/announcer.js').A} */\nexport let a;\n",
  'ui/els.js': 'export const els = {};\n',
  'util/text.js': "import './cleaner.js';\nexport const escape = (s) => s;\n",
  'util/announcer.js': 'export const announce = () => {};\n',
  'util/cleaner.js': "import DOMPurify from 'dompurify';\nexport const clean = DOMPurify;\n",
};

/** Writes the files (paths relative to the page's folder, `../` for beside it); returns it. */
function tree(files) {
  const dir = mkdtempSync(join(tmpdir(), 'pellimo-layers-'));
  const app = join(dir, 'app');
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(app, path)), { recursive: true });
    writeFileSync(join(app, path), text);
  }
  return { dir, app };
}

function check(files) {
  const { dir, app } = tree(files);
  try {
    return spawnSync(process.execPath, [checker, app], { encoding: 'utf8' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('a page that keeps the layer table passes; its small circle is shown', () => {
  const run = check(GOOD);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '');
  assert.match(
    run.stdout,
    /allowed circle inside sidebar\/: sidebar\/list\.js <-> sidebar\/selection\.js/
  );
});

test('an import against the table fails, naming the file, the import and the rule', async (t) => {
  /** @type {{name: string, files: Record<string, string>, error: RegExp}[]} */
  const cases = [
    {
      name: 'ui/ reaching up into the editor',
      files: { 'ui/els.js': "import '../editor/editing.js';\n" },
      error:
        /^app\/ui\/els\.js imports app\/editor\/editing\.js: against the layer table, ui\/ may import nothing outside itself$/m,
    },
    {
      name: 'state/ importing the store beside it',
      files: { 'state/view.js': "import '../store/ops.js';\n" },
      error:
        /^app\/state\/view\.js imports app\/store\/ops\.js: against the layer table, state\/ may import only util\/$/m,
    },
    {
      name: 'a type import only, in a JSDoc comment',
      files: { 'store/ops.js': "/** @type {import('../editor/editing.js').X} */\nexport let x;\n" },
      error:
        /^app\/store\/ops\.js imports the types of app\/editor\/editing\.js: against the layer table, store\/ may import only util\/$/m,
    },
    {
      name: 'an area importing the top',
      files: { 'editor/editing.js': "import '../shortcuts.js';\n" },
      error:
        /^app\/editor\/editing\.js imports app\/shortcuts\.js: against the layer table, editor\/ may import only store\/, state\/, ui\/, util\/$/m,
    },
    {
      name: 'a package from an area it is not allowed to',
      files: { 'editor/editing.js': "import 'dompurify';\n" },
      error:
        /^app\/editor\/editing\.js imports dompurify: against the layer table, the package dompurify may be imported only from util\/$/m,
    },
    {
      name: 'a package the table does not name',
      files: { 'util/text.js': "import 'left-pad/index.js';\n" },
      error:
        /^app\/util\/text\.js imports left-pad: against the layer table, the package left-pad is allowed to no area$/m,
    },
    {
      name: 'a folder that is no area',
      files: { 'index.js': "import './widgets/w.js';\n", 'widgets/w.js': '' },
      error:
        /^app\/index\.js imports app\/widgets\/w\.js: against the layer table, widgets\/ is no area of the layer table$/m,
    },
    {
      name: 'a module outside the page',
      files: { 'util/text.js': "import '../../outside.js';\n", '../outside.js': '' },
      error:
        /^app\/util\/text\.js imports app\/\.\.\/outside\.js: against the layer table, a page module imports nothing outside app\/$/m,
    },
    {
      name: 'a circle of four modules inside one area',
      files: {
        'sidebar/selection.js': "import './drag.js';\n",
        'sidebar/drag.js': "import './trash.js';\n",
        'sidebar/trash.js': "import './list.js';\n",
      },
      error:
        /^import circle of 4 modules inside sidebar\/: sidebar\/drag\.js, sidebar\/list\.js, sidebar\/selection\.js, sidebar\/trash\.js$/m,
    },
  ];
  for (const { name, files, error } of cases) {
    await t.test(name, () => {
      const run = check({ ...GOOD, ...files });
      assert.equal(run.status, 1, `${run.stdout}${run.stderr}`);
      assert.match(run.stderr, error);
    });
  }
});

/** The cell's `code` names. */
const codes = (cell) => [...cell.matchAll(/`([^`]+)`/g)].map((m) => m[1]);

test('the layer table of docs/architecture.md is the checker’s table', () => {
  const doc = readFileSync(join(root, 'docs/architecture.md'), 'utf8');
  const lines = doc.split('\n');
  const head = lines.findIndex((l) => l.startsWith('| area | may import |'));
  assert.ok(head >= 0, 'the page modules table');
  /** @type {Record<string, string[]>} */
  const layers = {};
  /** @type {Record<string, string[]>} */
  const packages = {};
  let topFiles = [];
  for (const line of lines.slice(head + 2)) {
    if (!line.startsWith('|')) break;
    const [who, may] = line.split('|').slice(1, 3);
    const names = codes(who);
    const area = names[0].includes('/') ? names[0].slice(0, names[0].indexOf('/')) : TOP;
    if (area === TOP) topFiles = names;
    layers[area] = codes(may)
      .filter((n) => n.endsWith('/'))
      .map((n) => n.slice(0, -1));
    for (const pkg of codes(may).filter((n) => !n.endsWith('/'))) {
      (packages[pkg] ??= []).push(area);
    }
  }
  assert.deepEqual(layers, LAYERS);
  assert.deepEqual(packages, PACKAGES);
  // The top row names every module at the top of app/.
  const top = readdirSync(join(root, 'app')).filter(
    (f) => f.endsWith('.js') && !SHARED.includes(f)
  );
  assert.deepEqual(topFiles.sort(), top.sort());
});
