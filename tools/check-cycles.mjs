// Checks the page's imports against its layers. Every module belongs to an area: the first folder
// under app/ (store, state, editor, sidebar, exchange, ui, util), or the top (index.js and the
// files beside it). Each import must go to the module's own area or to one that LAYERS lets it
// import; a package only from the areas PACKAGES names; a module in no area of the table, or
// outside the page, fails. Both the imports esbuild bundles and the type imports of the JSDoc
// comments (`import('…')`) are checked. LAYERS is the table of docs/architecture.md, "Page
// modules", as data: the two change together.
//
// Circles: the layers import one way only, so a circle through two areas is also reported as
// such. A circle inside one area is allowed while it stays small (at most MAX_LOCAL modules);
// each is printed, so that it stays visible.
//
// Usage: node tools/check-cycles.mjs [app folder]  (default: the project's app/, entry index.js)
// Exits 1, naming each file, its import and the rule it breaks, when anything is against the table.
import { readFileSync } from 'node:fs';
import { dirname, resolve, relative, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';

/** The top: the entry point and the start-up wiring beside it. */
export const TOP = '';

/**
 * Each area and the areas its modules may import besides their own. Every area of the page is
 * listed; a folder that is not cannot hold a module.
 * @type {Readonly<Record<string, readonly string[]>>}
 */
export const LAYERS = {
  [TOP]: ['sidebar', 'exchange', 'editor', 'state', 'store', 'ui', 'util'],
  sidebar: ['exchange', 'editor', 'store', 'state', 'ui', 'util'],
  exchange: ['editor', 'store', 'state', 'ui', 'util'],
  editor: ['store', 'state', 'ui', 'util'],
  store: ['util'],
  state: ['util'],
  ui: [],
  util: [],
};

/**
 * Packages and the areas that may import them.
 * @type {Readonly<Record<string, readonly string[]>>}
 */
export const PACKAGES = { dompurify: ['util'] };

/** Modules of shared record types (JSDoc only) that every area may import. */
export const SHARED = ['types.js'];

const MAX_LOCAL = 3;

/** @param {string} area */
export const areaName = (area) =>
  area === TOP ? 'the top (index.js and the files beside it)' : `${area}/`;

/** @param {string} module a path relative to app/ */
const areaOf = (module) => (module.includes('/') ? module.slice(0, module.indexOf('/')) : TOP);

/** @param {string} specifier a bare import specifier */
const packageOf = (specifier) =>
  specifier
    .split('/')
    .slice(0, specifier.startsWith('@') ? 2 : 1)
    .join('/');

/**
 * Why `from` may not import `to` (paths relative to app/, or a package), or null when it may.
 * @param {string} from
 * @param {{module: string} | {package: string}} to
 */
function breach(from, to) {
  const area = areaOf(from);
  if (!(area in LAYERS)) return `${area}/ is no area of the layer table`;
  if ('package' in to) {
    const allowed = PACKAGES[to.package];
    if (!allowed) return `the package ${to.package} is allowed to no area`;
    return allowed.includes(area)
      ? null
      : `the package ${to.package} may be imported only from ${allowed.map(areaName).join(', ')}`;
  }
  if (to.module.startsWith('../')) return 'a page module imports nothing outside app/';
  if (SHARED.includes(to.module)) return null;
  const target = areaOf(to.module);
  if (!(target in LAYERS)) return `${target}/ is no area of the layer table`;
  if (target === area) return null;
  const allowed = LAYERS[area];
  if (allowed.includes(target)) return null;
  return allowed.length
    ? `${areaName(area)} may import only ${allowed.map(areaName).join(', ')}`
    : `${areaName(area)} may import nothing outside itself`;
}

/** The layers themselves import one way only: a circle in the table is reported. */
function tableCircles() {
  /** @type {string[]} */
  const problems = [];
  /** @type {Map<string, 'open' | 'done'>} */
  const state = new Map();
  /** @param {string} area @param {string[]} path */
  const walk = (area, path) => {
    if (state.get(area) === 'done') return;
    if (state.get(area) === 'open') {
      problems.push(`the layer table has a circle: ${[...path, area].map(areaName).join(' → ')}`);
      return;
    }
    state.set(area, 'open');
    for (const next of LAYERS[area] ?? []) walk(next, [...path, area]);
    state.set(area, 'done');
  };
  for (const area of Object.keys(LAYERS)) walk(area, []);
  return problems;
}

/**
 * The imports of the page under `appDir`, starting at its index.js, checked against the table.
 * @param {string} appDir
 * @returns {Promise<{problems: string[], notes: string[]}>} what breaks the table, and what is
 *   merely shown (allowed circles, the count)
 */
export async function checkImports(appDir) {
  const result = await esbuild.build({
    entryPoints: [resolve(appDir, 'index.js')],
    absWorkingDir: appDir,
    bundle: true,
    write: false,
    metafile: true,
    format: 'esm',
    packages: 'external',
    logLevel: 'silent',
  });
  /** @param {string} path relative to appDir, or absolute */
  const rel = (path) => relative(appDir, resolve(appDir, path)).split(sep).join('/');

  const problems = tableCircles();
  /** @type {Map<string, string[]>} module → the modules it imports, paths relative to app/ */
  const graph = new Map();
  /**
   * @param {string} from
   * @param {{module: string} | {package: string}} to
   * @param {string} how
   */
  const check = (from, to, how) => {
    const why = breach(from, to);
    if (why) {
      const target = 'package' in to ? to.package : `app/${to.module}`;
      problems.push(`app/${from} ${how} ${target}: against the layer table, ${why}`);
    }
  };

  for (const [path, input] of Object.entries(result.metafile.inputs)) {
    const from = rel(path);
    /** @type {string[]} */
    const to = [];
    for (const i of input.imports) {
      if (i.external) check(from, { package: packageOf(i.path) }, 'imports');
      else {
        const module = rel(i.path);
        to.push(module);
        check(from, { module }, 'imports');
      }
    }
    graph.set(from, to);
    // Type imports in the JSDoc comments: not bundled, but a dependency all the same.
    const text = readFileSync(resolve(appDir, from), 'utf8');
    const seen = new Set(to);
    for (const [, specifier] of text.matchAll(/import\(\s*['"]([^'"]+)['"]\s*\)/g)) {
      if (!specifier.startsWith('.')) {
        check(from, { package: packageOf(specifier) }, 'imports the types of');
        continue;
      }
      const module = rel(resolve(appDir, dirname(from), specifier));
      if (seen.has(module)) continue;
      seen.add(module);
      check(from, { module }, 'imports the types of');
    }
  }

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
        low.set(
          v,
          Math.min(/** @type {number} */ (low.get(v)), /** @type {number} */ (low.get(w)))
        );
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
      if (component.length > 1 || (graph.get(v) ?? []).includes(v))
        components.push(component.sort());
    }
  }
  for (const v of graph.keys()) if (!indices.has(v)) visit(v);

  /** @type {string[]} */
  const notes = [];
  for (const component of components) {
    const areas = new Set(component.map(areaOf));
    if (areas.size > 1) {
      problems.push(
        `import circle across areas (${[...areas].map(areaName).join(', ')}): ${component.join(', ')}`
      );
    } else if (component.length > MAX_LOCAL) {
      problems.push(
        `import circle of ${component.length} modules inside ${areaName([...areas][0])}: ${component.join(', ')}`
      );
    } else {
      notes.push(`allowed circle inside ${areaName([...areas][0])}: ${component.join(' <-> ')}`);
    }
  }
  notes.push(`${graph.size} modules, ${components.length} circle(s)`);
  return { problems, notes };
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const appDir = resolve(process.argv[2] ?? resolve(root, 'app'));
  const { problems, notes } = await checkImports(appDir);
  for (const note of notes) console.log(note);
  for (const problem of problems) console.error(problem);
  process.exit(problems.length ? 1 : 0);
}
