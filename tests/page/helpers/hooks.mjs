// A test build of the page whose modules are reachable from tests: the same bundle as the real
// page plus `window.__pellimo`, holding the operations tests reach directly, grouped under the
// names below. Use it for operations that no control of the page reaches yet, through
// `openApp(browser, { html: hooksHtml() })`.
// The Content-Security-Policy meta is dropped, because the script differs from the one it admits.
import { readFileSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { PAGE_HTML } from './app.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const MODULES = {
  view: 'state/view.js',
  editing: 'editor/editing.js',
  store: 'store/operations.js',
  list: 'sidebar/list.js',
  categories: 'sidebar/categories.js',
  text: 'util/text.js',
  readerText: 'util/reader-text.js',
};

// What tests reach, read through getters so that changing values (the open note) stay live.
const HOOKS = `{
  operations: {
    createFile: editing.createAndOpenNote,
    doDelete: editing.deleteForGood,
    updateFile: store.updateNote,
  },
  editing: {
    get currentFileId() { return view.currentFileId; },
    saveCurrentIfEditing: editing.saveCurrentIfEditing,
    cleanContentHTML: editing.cleanContentHTML,
  },
  categories: { setCategoryFilter: categories.setCategoryFilter },
  list: { get currentVisibleIds() { return list.currentVisibleIds; }, highlightKeyword: list.highlightKeyword },
  text,
  readerText,
}`;

let cached = null;

/** The built page with `window.__pellimo` (module namespaces, live bindings included). */
export function hooksHtml() {
  if (cached) return cached;
  const lines = [`import ${JSON.stringify(resolve(root, 'app/index.js'))};`];
  for (const [name, file] of Object.entries(MODULES)) {
    lines.push(`import * as ${name} from ${JSON.stringify(resolve(root, 'app', file))};`);
  }
  lines.push(`window.__pellimo = ${HOOKS};`);
  const out = esbuild.buildSync({
    stdin: { contents: lines.join('\n'), resolveDir: root, loader: 'js' },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
    charset: 'utf8',
  });
  const script = out.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
  let html = readFileSync(PAGE_HTML, 'utf8').replace(
    /<meta http-equiv="Content-Security-Policy"[^>]*>/,
    ''
  );
  const start = html.lastIndexOf('<script>');
  const end = html.indexOf('</script>', start);
  html = html.slice(0, start) + `<script>${script}` + html.slice(end);
  cached = html;
  return html;
}
