// Export of notes as a download: one note as a standalone HTML document, several as one JSON
// backup. Export reads the note store and changes no note.
import { files } from '../store/persistence.js';
import { cleanMarkup } from '../util/cleaner.js';
import { endSelection } from '../state/view.js';
import { toast } from '../ui/toast.js';
import {
  makePayload,
  encodeBackup,
  backupFileName,
  buildHtmlDoc,
  safeName,
  exportedMessage,
  exportFailedMessage,
  BACKUP_MIME,
  HTML_MIME,
} from './backup.js';

/** @typedef {import('../types.js').BackupPayload} BackupPayload */

/** How long a download's object URL and anchor are kept before they are released. */
export const DOWNLOAD_RELEASE_MS = 60000;

/** Where a download goes when the host cannot tell: the engine's own download folder. */
const BROWSER_LOCATION = '浏览器默认下载目录（通常是「下载」）';

/**
 * How a save ended: saved under `name` in `where`, or failed.
 * @typedef {{ ok: true, name: string, where: string } | { ok: false }} SaveOutcome
 */

/**
 * The backup object of the notes whose id is in `ids`, in list order.
 * @param {readonly string[]} ids
 * @returns {BackupPayload}
 */
export function buildPayload(ids) {
  return makePayload(files, ids, Date.now());
}

/**
 * Hands a file to the engine's download facility through a hidden `<a download>` with a Blob
 * URL. The URL is revoked only after DOWNLOAD_RELEASE_MS: revoking it at once can cut the
 * download of a large file short. `watch`, when given, is called with the URL before the
 * download starts, so that the host is asked about it before it can end; its result is returned.
 * @template T
 * @param {string} filename
 * @param {string} content
 * @param {string} mime
 * @param {(url: string) => T} [watch]
 * @returns {T | undefined}
 */
export function saveViaBlob(filename, content, mime, watch) {
  const url = URL.createObjectURL(new Blob([content], { type: mime }));
  const watched = watch ? watch(url) : undefined;
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => {
    a.remove();
    URL.revokeObjectURL(url);
  }, DOWNLOAD_RELEASE_MS);
  return watched;
}

/**
 * Saves a file and reports how the save ended. A host that tells how downloads end
 * (`pellimoHost.watchDownload`) gives the name the file was saved under (another than
 * `filename` when that was taken) and its folder, or the failure. Without one, the hand-off
 * cannot observe the outcome, so it is reported as saved under `filename` in the engine's
 * download folder.
 * @param {string} filename
 * @param {string} content
 * @param {string} mime
 * @param {(outcome: SaveOutcome) => void} onDone
 */
export function saveFile(filename, content, mime, onDone) {
  const host = window.pellimoHost;
  if (!host || typeof host.watchDownload !== 'function') {
    saveViaBlob(filename, content, mime);
    onDone({ ok: true, name: filename, where: BROWSER_LOCATION });
    return;
  }
  const reporting = host;
  const ended = /** @type {Promise<{ name: string, folder: string }>} */ (
    saveViaBlob(filename, content, mime, (url) => reporting.watchDownload?.(url))
  );
  ended.then(
    (saved) =>
      onDone({ ok: true, name: saved.name || filename, where: saved.folder || BROWSER_LOCATION }),
    (err) => {
      console.warn('导出失败', filename, err);
      onDone({ ok: false });
    }
  );
}

/**
 * Exports the notes with the given ids: one id gives the note's HTML document, several give one
 * JSON backup. Shows the outcome and ends selection mode.
 * @param {readonly string[]} ids
 */
export function exportFiles(ids) {
  const payload = buildPayload(ids);
  const n = ids.length;
  /** @type {string} */
  let filename;
  /** @type {string} */
  let content;
  /** @type {string} */
  let mime;
  if (n === 1) {
    const entry = payload.files[0];
    if (!entry) {
      // The one id names no note: there is nothing to write, which is a failed export.
      toast('导出失败，请重试', 3000);
      endSelection();
      return;
    }
    const title = entry.title || entry.name;
    filename = safeName(title) + '.html';
    // A stored body may come from another machine or an older version: it is cleaned like every
    // body that becomes a page, because the document is opened in a browser without this page's
    // protections.
    content = buildHtmlDoc(title, cleanMarkup(entry.content));
    mime = HTML_MIME;
  } else {
    filename = backupFileName(payload.exportedAt, n);
    content = encodeBackup(payload);
    mime = BACKUP_MIME;
  }
  const wanted = filename;
  saveFile(filename, content, mime, (outcome) => {
    if (outcome.ok) toast(exportedMessage(n, outcome.name, outcome.where), 5000);
    else toast(exportFailedMessage(wanted), 5000);
  });
  endSelection();
}

/** Name of the page-global object that offers exportFiles and buildPayload. */
export const EXPORT_GLOBAL = 'pellimoExport';

/** Sets up export: exposes exportFiles and buildPayload as one frozen page-global object. */
export function initExport() {
  Object.defineProperty(window, EXPORT_GLOBAL, {
    value: Object.freeze({ exportFiles, buildPayload }),
    enumerable: true,
  });
}
