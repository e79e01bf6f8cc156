// Builds a Windows icon file from PNG images, one entry per image, each kept as PNG data (which
// Windows reads for every size since Vista). Usage: node tools/make-ico.mjs OUT.ico A.png B.png ...
import { readFileSync, writeFileSync } from 'node:fs';

const [out, ...inputs] = process.argv.slice(2);
if (!out || inputs.length === 0) {
  console.error('usage: make-ico.mjs OUT.ico IMAGE.png...');
  process.exit(2);
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const images = inputs.map((file) => {
  const data = readFileSync(file);
  if (!data.subarray(0, 8).equals(PNG_SIGNATURE) || data.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error(`${file}: not a PNG image`);
  }
  const width = data.readUInt32BE(16);
  const height = data.readUInt32BE(20);
  if (width > 256 || height > 256) {
    throw new Error(`${file}: ${width}x${height} is larger than an icon can be`);
  }
  return { data, width, height };
});

// ICONDIR (6 bytes), one ICONDIRENTRY (16 bytes) per image, then the images.
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0); // reserved
header.writeUInt16LE(1, 2); // 1 = icon
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((image, i) => {
  const at = 6 + 16 * i;
  header.writeUInt8(image.width % 256, at); // 0 means 256
  header.writeUInt8(image.height % 256, at + 1);
  header.writeUInt8(0, at + 2); // no palette
  header.writeUInt8(0, at + 3);
  header.writeUInt16LE(1, at + 4); // colour planes
  header.writeUInt16LE(32, at + 6); // bits per pixel
  header.writeUInt32LE(image.data.length, at + 8);
  header.writeUInt32LE(offset, at + 12);
  offset += image.data.length;
});
writeFileSync(out, Buffer.concat([header, ...images.map((image) => image.data)]));
