// Builds the single-file page that the host embeds: app/index.html with the storage bridge as
// the first script in <head>, the style sheet inline, the bundled modules as one inline script
// at the end of <body>, and a Content-Security-Policy that admits exactly those inline scripts
// by their hashes. Usage: node tools/build-page.mjs OUT.html
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? resolve(root, 'build/page/index.html'));

/** Keeps a script's text from closing its <script> element early. */
const inlineSafe = (code) => code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const hash = (code) => `'sha256-${createHash('sha256').update(code, 'utf8').digest('base64')}'`;

const bridge = inlineSafe(readFileSync(resolve(root, 'app/bridge/storage-bridge.js'), 'utf8'));

const js = await esbuild.build({
  entryPoints: [resolve(root, 'app/index.js')],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  write: false,
  legalComments: 'none',
  charset: 'utf8',
});
const script = inlineSafe(js.outputFiles[0].text);

const css = await esbuild.build({
  entryPoints: [resolve(root, 'app/styles/index.css')],
  bundle: true,
  write: false,
  charset: 'utf8',
  target: ['chrome100', 'safari15'],
});
const style = css.outputFiles[0].text.replace(/<\/(style)/gi, '<\\/$1');

// Note markup is rendered into this page, so the policy is what keeps stored or imported
// markup from running script or reaching the network.
const csp = [
  "default-src 'none'",
  `script-src ${hash(bridge)} ${hash(script)}`,
  "style-src 'unsafe-inline'",
  'img-src data: blob:',
  'font-src data:',
  'media-src data: blob:',
  "connect-src 'none'",
  "object-src 'none'",
  "frame-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// Markup is split by area: `<!-- @include area/file.html -->` pulls a partial in from app/.
const expand = (text, depth = 0) =>
  text.replace(/<!-- @include ([\w./-]+) -->/g, (_, file) => {
    if (depth > 8 || file.includes('..')) throw new Error(`bad include ${file}`);
    return expand(readFileSync(resolve(root, 'app', file), 'utf8').trimEnd(), depth + 1);
  });
const template = expand(readFileSync(resolve(root, 'app/index.html'), 'utf8'));
const slots = {
  csp: `<meta http-equiv="Content-Security-Policy" content="${csp}">`,
  bridge: `<script>${bridge}</script>`,
  style: `<style>${style}</style>`,
  script: `<script>${script}</script>`,
};
let html = template;
for (const [name, value] of Object.entries(slots)) {
  const marker = `<!-- @${name} -->`;
  if (!html.includes(marker)) throw new Error(`app/index.html lacks the ${marker} slot`);
  html = html.replace(marker, () => value);
}
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
