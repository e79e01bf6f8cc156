// Pictures that arrive by paste: image files on the clipboard, and pictures of pasted HTML whose
// address lives only in this page (blob:). Each becomes a picture block exactly as the insert
// menu makes one: scaled down and re-encoded, held as a data: URL, framed and with its menu.
// Pictures with a web address stay links (the page's policy would never load them); a picture
// with a local file address cannot be read by the page and leaves its alternative text.
import {
  captureInsertCaret,
  compressImage,
  dropInsertTarget,
  encodePicture,
  finishInsertTarget,
  insertPicture,
  insertTargetFor,
  insertTargetHere,
} from './images.js';
import { toast } from '../ui/toast.js';

/** The alternative text of a picture without a name. */
const DEFAULT_ALT = '图片';

/**
 * @typedef {{file: File} | {url: string, alt: string}} PictureSource
 */

/**
 * The image files a clipboard carries, in order.
 * @param {DataTransfer} data
 * @returns {File[]}
 */
export function clipboardPictures(data) {
  /** @type {File[]} */
  const found = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (file) found.push(file);
  }
  if (found.length) return found;
  return Array.from(data.files ?? []).filter((f) => f.type.startsWith('image/'));
}

/**
 * The pictures of clipboard HTML whose address is a blob: URL, in document order. The HTML is
 * only parsed here (by an inert parser); the cleaner turns those pictures into their text.
 * @param {string} html
 * @returns {{url: string, alt: string}[]}
 */
export function blobPictures(html) {
  if (!/<img/i.test(html)) return [];
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return Array.from(doc.images)
    .map((img) => ({
      url: (img.getAttribute('src') ?? '').trim(),
      alt: img.getAttribute('alt') ?? '',
    }))
    .filter((p) => /^blob:/i.test(p.url));
}

/**
 * What a picture the engine pasted by itself was on the clipboard: an image copied or a screen
 * shot is carried there as PNG, whatever the file it came from, and is kept PNG (JPEG would blur
 * the text of a screen shot).
 */
const CLIPBOARD_PICTURE_TYPE = 'image/png';

/**
 * Decodes a picture from an address this page may load (a blob: URL) and encodes it as the
 * insert menu does a file of `type` ('' when unknown: PNG where it has transparent pixels, else
 * JPEG); a picture that does not decode gives nothing.
 * @param {string} url
 * @param {string} type
 * @param {(dataUrl: string | null) => void} cb
 */
function pictureFromUrl(url, type, cb) {
  const img = new Image();
  img.onload = () => cb(encodePicture(img, type) || null);
  img.onerror = () => cb(null);
  img.src = url;
}

/**
 * Inserts pictures one after another at the caret, each as a picture block behind the one
 * before. The caret is taken now; the pictures are read and encoded asynchronously.
 * @param {PictureSource[]} sources
 */
export function insertPictures(sources) {
  if (!sources.length) return;
  captureInsertCaret();
  const target = insertTargetHere();
  /** @param {number} i */
  const next = (i) => {
    if (i >= sources.length) {
      finishInsertTarget(target);
      return;
    }
    const source = sources[i];
    if ('file' in source) {
      compressImage(source.file, (dataUrl) => {
        if (dataUrl) insertPicture(dataUrl, source.file.name || DEFAULT_ALT, target);
        next(i + 1);
      });
    } else {
      // The pictures of pasted markup are the source's own files, photographs as often as not.
      pictureFromUrl(source.url, '', (dataUrl) => {
        if (dataUrl) insertPicture(dataUrl, source.alt || DEFAULT_ALT, target);
        next(i + 1);
      });
    }
  };
  next(0);
}

/** Pictures of the body already being turned into picture blocks. */
const adopting = new WeakSet();

/** Shown when a picture the engine pasted cannot be read. */
const UNREADABLE_MESSAGE = '读取文件失败';

/**
 * Turns the pictures the engine pasted by itself into picture blocks, each in its place. WebKitGTK
 * offers a pasted image to the page as nothing at all (no type, no file) and then inserts it as
 * an `img` whose address is a blob: URL that lives only as long as the page. Each such picture
 * is decoded while its address still works and replaced by a picture block; one that does not
 * decode is removed and the user told. The stored body never holds such a picture; when its
 * note is left before the picture is made, the picture block goes into that note, in its place
 * (as a picture inserted from a file does).
 * @param {HTMLElement} body
 */
export function adoptEnginePictures(body) {
  const found = Array.from(body.querySelectorAll('img')).filter(
    (img) =>
      !adopting.has(img) &&
      !img.closest('.media-block') &&
      /^blob:/i.test((img.getAttribute('src') ?? '').trim())
  );
  for (const img of found) adopting.add(img);
  const targets = found.map((img) => insertTargetFor(img));
  /** @param {number} i */
  const next = (i) => {
    if (i >= found.length) return;
    const img = found[i];
    const target = targets[i];
    const url = /** @type {string} */ (img.getAttribute('src')).trim();
    pictureFromUrl(url, CLIPBOARD_PICTURE_TYPE, (dataUrl) => {
      if (dataUrl) {
        finishInsertTarget(target);
        insertPicture(dataUrl, img.getAttribute('alt') || DEFAULT_ALT, target);
      } else {
        dropInsertTarget(target);
        toast(UNREADABLE_MESSAGE);
      }
      next(i + 1);
    });
  };
  next(0);
}
