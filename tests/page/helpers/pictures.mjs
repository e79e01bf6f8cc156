// Test pictures made on the spot (a canvas for PNG, JPEG and WebP, a small encoder for GIF), the
// insertion of a file through the insert menu's chooser, and the decoding of a stored data URL.
import { DATA_FILE } from './app.mjs';

/**
 * A picture of w × h drawn on a canvas in a scratch page and encoded as `type`: two colours, or
 * with `transparent` a fully transparent left half and an opaque red right half.
 * @param {import('playwright-core').Browser} browser
 * @param {{w: number, h: number, type: string, transparent?: boolean}} picture
 * @returns {Promise<Buffer>}
 */
export async function makePicture(browser, { w, h, type, transparent = false }) {
  const page = await browser.newPage();
  try {
    const b64 = await page.evaluate(
      async ({ w, h, type, transparent }) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d'));
        if (transparent) {
          ctx.fillStyle = '#ff0000';
          ctx.fillRect(Math.ceil(w / 2), 0, w, h);
        } else {
          ctx.fillStyle = '#3366cc';
          ctx.fillRect(0, 0, w, h);
          ctx.fillStyle = '#ffcc33';
          ctx.fillRect(0, 0, Math.ceil(w / 2), Math.ceil(h / 2));
        }
        const blob = await new Promise((r) => c.toBlob(r, type, 0.92));
        if (!blob || blob.type !== type) throw new Error(`canvas cannot encode ${type}`);
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
          s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(s);
      },
      { w, h, type, transparent }
    );
    return Buffer.from(b64, 'base64');
  } finally {
    await page.close();
  }
}

/**
 * A two-colour GIF of w × h (vertical stripes). The LZW stream sends a clear code after every
 * two pixels, so every code stays 3 bits wide and no table needs building.
 * @param {number} w
 * @param {number} h
 */
export function makeGif(w, h) {
  const le16 = (n) => [n & 0xff, (n >> 8) & 0xff];
  const head = [
    ...Buffer.from('GIF89a'),
    ...le16(w),
    ...le16(h),
    0x80, // global colour table of 2 entries
    0,
    0,
    ...[0x20, 0x60, 0xc0, 0xf0, 0xd0, 0x40],
    0x2c,
    ...le16(0),
    ...le16(0),
    ...le16(w),
    ...le16(h),
    0,
    2, // LZW minimum code size
  ];
  const CLEAR = 4;
  const EOI = 5;
  /** @type {number[]} */
  const codes = [];
  let n = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (n % 2 === 0) codes.push(CLEAR);
      codes.push((x >> 4) & 1);
      n++;
    }
  }
  codes.push(EOI);
  /** @type {number[]} */
  const bytes = [];
  let acc = 0;
  let bits = 0;
  for (const c of codes) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push(acc & 0xff);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) bytes.push(acc & 0xff);
  /** @type {number[]} */
  const blocks = [];
  for (let i = 0; i < bytes.length; i += 255) {
    const part = bytes.slice(i, i + 255);
    blocks.push(part.length, ...part);
  }
  return Buffer.from([...head, ...blocks, 0, 0x3b]);
}

/**
 * Chooses a file through the insert menu's "图片" item and waits until the body holds one more
 * media block than before.
 * @param {import('playwright-core').Page} page
 * @param {{name: string, mimeType: string, buffer: Buffer}} file
 */
export async function insertThroughMenu(page, file) {
  const before = await page.locator('#contentEditor span.media-block').count();
  await page.click('#insertToolBtn');
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.click('#insertMenu .insert-item[data-type="image"]'),
  ]);
  await chooser.setFiles(file);
  await page.waitForFunction(
    (n) => document.querySelectorAll('#contentEditor span.media-block').length > n,
    before
  );
}

/**
 * The media type and decoded size of a data URL, and the RGBA of a few pixels (fractions of
 * the width and height).
 * @param {import('playwright-core').Page} page
 * @param {string} url
 * @param {[number, number][]} [points]
 */
export function decodeDataUrl(page, url, points = []) {
  return page.evaluate(
    async ({ url, points }) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d'));
      ctx.drawImage(img, 0, 0);
      const px = points.map(([fx, fy]) =>
        Array.from(
          ctx.getImageData(Math.floor(fx * (c.width - 1)), Math.floor(fy * (c.height - 1)), 1, 1)
            .data
        )
      );
      return {
        type: url.slice(5, url.indexOf(';')),
        w: img.naturalWidth,
        h: img.naturalHeight,
        px,
      };
    },
    { url, points }
  );
}

/**
 * Documents files holding the given notes (newest first), ready for `openApp({docs})`. A note
 * marked `trashed` went to the trash just now.
 * @param {{id: string, title: string, content: string, trashed?: boolean}[]} notes
 */
export function notesDocs(notes) {
  const now = Date.now();
  const records = notes.map((n, i) => ({
    id: n.id,
    name: n.title,
    title: n.title,
    content: n.content,
    updated: now - i * 1000,
    category: '',
    trashed: !!n.trashed,
    ...(n.trashed ? { trashedAt: now } : {}),
  }));
  return { [DATA_FILE]: JSON.stringify(records), 'pellimo_categories.json': '[]' };
}

/**
 * Switches the list to the trash view through the category dropdown, by the elements' own
 * click() so that no pointer press reaches the document (an open menu stays open).
 * @param {import('playwright-core').Page} page
 */
export function enterTrashView(page) {
  return page.evaluate(() => {
    /** @type {HTMLElement} */ (document.getElementById('categorySelectBtn')).click();
    const row = Array.from(
      document.querySelectorAll('#categoryDropdownList .category-dropdown-item')
    ).find((r) => r.textContent?.trim() === '废纸篓');
    if (!row) throw new Error('no trash view in the dropdown');
    /** @type {HTMLElement} */ (row).click();
  });
}
