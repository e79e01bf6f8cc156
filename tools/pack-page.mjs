// Compresses the built page for embedding in the Windows executable (zlib format; the host
// inflates it when the engine asks for the page). Usage: node tools/pack-page.mjs IN.html OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const [input, out] = process.argv.slice(2);
writeFileSync(out, deflateSync(readFileSync(input), { level: 9 }));
