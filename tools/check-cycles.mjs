// Checks the page's import graph for circles. Modules belong to areas: the first folder under
// app/ (store, state, editor, sidebar, exchange, ui, util, bridge), or the file itself at the top.
// A circle through two areas fails the check: the layers import one way only. A circle inside one
// area is allowed while it stays small (at most MAX_LOCAL modules); each is printed, so that it
// stays visible. Usage: node tools/check-cycles.mjs
import { dirname, resolve, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const MAX_LOCAL = 3;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const result = await esbuild.build({
  entryPoints: [resolve(root, 'app/index.js')],
  bundle: true,
  write: false,
  metafile: true,
  format: 'esm',
  logLevel: 'silent',
});

/** @type {Map<string, string[]>} module → the modules it imports, paths relative to app/ */
const graph = new Map();
for (const [path, input] of Object.entries(result.metafile.inputs)) {
  const from = relative(resolve(root, 'app'), resolve(root, path)).split(sep).join('/');
  const to = input.imports
    .filter((i) => !i.external)
    .map((i) => relative(resolve(root, 'app'), resolve(root, i.path)).split(sep).join('/'));
  graph.set(from, to);
}

/** @param {string} module */
const areaOf = (module) => (module.includes('/') ? module.slice(0, module.indexOf('/')) : module);

// Tarjan's strongly connected components.
let index = 0;
/** @type {Map<string, number>} */
const indices = new Map();
/** @type {Map<string, number>} */
const low = new Map();
/** @type {string[]} */
const stack = [];
const onStack = new Set();
/** @type {string[][]} */
const components = [];

/** @param {string} v */
function visit(v) {
  indices.set(v, index);
  low.set(v, index);
  index++;
  stack.push(v);
  onStack.add(v);
  for (const w of graph.get(v) ?? []) {
    if (!indices.has(w)) {
      visit(w);
      low.set(v, Math.min(/** @type {number} */ (low.get(v)), /** @type {number} */ (low.get(w))));
    } else if (onStack.has(w)) {
      low.set(
        v,
        Math.min(/** @type {number} */ (low.get(v)), /** @type {number} */ (indices.get(w)))
      );
    }
  }
  if (low.get(v) === indices.get(v)) {
    /** @type {string[]} */
    const component = [];
    let w;
    do {
      w = /** @type {string} */ (stack.pop());
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1 || (graph.get(v) ?? []).includes(v)) components.push(component.sort());
  }
}
for (const v of graph.keys()) if (!indices.has(v)) visit(v);

let failed = false;
for (const component of components) {
  const areas = new Set(component.map(areaOf));
  if (areas.size > 1) {
    failed = true;
    console.error(`import circle across areas (${[...areas].join(', ')}): ${component.join(', ')}`);
  } else if (component.length > MAX_LOCAL) {
    failed = true;
    console.error(
      `import circle of ${component.length} modules inside ${[...areas][0]}: ${component.join(', ')}`
    );
  } else {
    console.log(`allowed circle inside ${[...areas][0]}: ${component.join(' <-> ')}`);
  }
}
console.log(`${graph.size} modules, ${components.length} circle(s)`);
process.exit(failed ? 1 : 0);
