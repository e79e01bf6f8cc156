// The two export formats: the JSON backup of several notes and the standalone HTML document of
// one note, with their file names. Pure functions; export.js hands the results to the download.
import { escapeHtml } from '../util/text.js';

/** @typedef {import('../types.js').NoteRecord} NoteRecord */
/** @typedef {import('../types.js').BackupEntry} BackupEntry */
/** @typedef {import('../types.js').BackupPayload} BackupPayload */

export const BACKUP_FORMAT = 'pellimo-backup';
/** The backup format's version; the stores themselves carry none. */
export const BACKUP_VERSION = '2.0';
export const BACKUP_MIME = 'application/json;charset=utf-8';
export const HTML_MIME = 'text/html;charset=utf-8';

/** Style rules of the single-note document, written without any separator. */
const DOC_STYLE =
  'body{font-family:-apple-system,"PingFang SC","Microsoft YaHei",sans-serif;line-height:1.8;' +
  'padding:16px;color:#333;word-wrap:break-word;}' +
  '.media-block{max-width:none;}' +
  '.media-block img,.media-block video{max-width:none;}' +
  'table.media-block{border-collapse:collapse;}' +
  'table.media-block td,table.media-block th{border:1px solid #ccc;padding:6px 8px;}';

/**
 * The content policy of the single-note document: no script at all, nothing loaded from
 * anywhere but the document itself (pictures travel inside it as data: URLs), no base address,
 * no form submission. A browser that opens the file applies it to the whole body.
 */
const DOC_POLICY =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

/**
 * The backup object of the notes of `list` whose id is in `ids`, in list order. Ids that name
 * no note add nothing. Missing values (absent, '' or 0) fall back as the format says.
 * @param {readonly NoteRecord[]} list
 * @param {readonly string[]} ids
 * @param {number} now the moment of export, ms since 1970-01-01 UTC
 * @returns {BackupPayload}
 */
export function makePayload(list, ids, now) {
  const wanted = new Set(ids);
  /** @type {BackupEntry[]} */
  const entries = list
    .filter((f) => wanted.has(f.id))
    .map((f) => ({
      name: f.name || f.title || '未命名',
      title: f.title || f.name || '',
      content: f.content || '',
      updated: f.updated || now,
    }));
  return {
    app: 'Pellimo',
    version: BACKUP_VERSION,
    format: BACKUP_FORMAT,
    exportedAt: new Date(now).toISOString(),
    count: entries.length,
    files: entries,
  };
}

/**
 * The backup file's text: two-space indented JSON; only quotation marks, backslashes and
 * control characters are escaped, so Chinese text is written as itself.
 * @param {BackupPayload} payload
 */
export function encodeBackup(payload) {
  return JSON.stringify(payload, null, 2);
}

/**
 * The backup's file name: "Pellimo备份_", the UTC date as eight digits, "_", n, "条.json".
 * @param {string} exportedAt the payload's ISO 8601 moment of export
 * @param {number} n number of ids the export was asked for
 */
export function backupFileName(exportedAt, n) {
  return 'Pellimo备份_' + exportedAt.slice(0, 10).replace(/-/g, '') + '_' + n + '条.json';
}

/**
 * The standalone document of one note. The content goes in as given (export.js passes the
 * note's body through the markup cleaner first); the content policy stands before it.
 * @param {string} title
 * @param {string} htmlContent
 */
export function buildHtmlDoc(title, htmlContent) {
  return [
    '<!DOCTYPE html>',
    '<html lang="zh-CN">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta http-equiv="Content-Security-Policy" content="' + DOC_POLICY + '">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    '<title>' + escapeHtml(title) + '</title>',
    '<style>' + DOC_STYLE + '</style>',
    '</head>',
    '<body>',
    htmlContent || '',
    '</body>',
    '</html>',
  ].join('\n');
}

/**
 * A title made into a file-name base: "未命名" when empty, the characters file systems refuse
 * (and line breaks and tabs) as "_", cut to 60 UTF-16 code units. A cut through a character
 * outside the BMP drops its orphaned first half too: a lone surrogate cannot be encoded, and
 * the download would name the file with U+FFFD in its place.
 * @param {string} s
 */
export function safeName(s) {
  if (!s) return '未命名';
  let base = s.replace(/[\\/:*?"<>|\r\n\t]/g, '_');
  if (base.length > 60) {
    base = base.slice(0, 60);
    if (/[\uD800-\uDBFF]$/.test(base)) base = base.slice(0, 59);
  }
  return base;
}

/**
 * The success message of an export.
 * @param {number} n number of ids the export was asked for
 * @param {string} filename
 * @param {string} where the location text
 */
export function exportedMessage(n, filename, where) {
  const count = n === 1 ? '' : n + ' 条记事';
  return '已导出' + count + '：' + filename + '\n保存位置：' + where;
}

/**
 * The message of an export whose file could not be saved.
 * @param {string} filename
 */
export function exportFailedMessage(filename) {
  return '导出失败：' + filename + ' 未能保存到下载文件夹\n请检查该文件夹后重试';
}
