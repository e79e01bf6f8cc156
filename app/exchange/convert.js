// Recognition of an imported file's text and its conversion into note drafts. The markup
// cleaners are passed in, so this module holds no DOM work of its own.
import { escapeHtml } from '../util/text.js';

/** Name of a note when the input gives none. */
export const DEFAULT_IMPORT_NAME = '导入记事';

/**
 * One note to be made by an import.
 * @typedef {object} ImportDraft
 * @property {string} name
 * @property {string} title
 * @property {string} content
 */

/**
 * The cleaners the conversion uses.
 * @typedef {object} Cleaners
 * @property {(html: string) => string} fragment markup of a list element, cleaned
 * @property {(html: string) => string} documentBody a whole document's body, cleaned
 * @property {(text: string) => string} decodeText text with its character references decoded
 */

/** A trimmed text that opens an HTML document: a doctype, html/head/body or a comment. */
const HTML_START = /^<(?:!doctype\s+html|html|head|body|!--)/i;
/** A `<` directly followed by an ASCII letter, and a `>` somewhere after it. */
const MARKUP = /<[A-Za-z][\s\S]*>/;

/**
 * The list a parsed JSON value holds: the value itself when an array, else its `files`
 * member, else its `notes` member (a member counts when it is not absent, null, false, 0 or '').
 * @param {unknown} parsed
 * @returns {unknown}
 */
export function listOf(parsed) {
  if (Array.isArray(parsed)) return parsed;
  if (!parsed || typeof parsed !== 'object') return undefined;
  const obj = /** @type {{files?: unknown, notes?: unknown}} */ (parsed);
  return obj.files || obj.notes;
}

/**
 * Plain text as markup: escaped, CR LF pairs as LF, every LF as `<br>`.
 * @param {string} text
 */
export function textToHtml(text) {
  return escapeHtml(text).replace(/\r\n/g, '\n').replace(/\n/g, '<br>');
}

/**
 * The body of a text file: without its heading (a first line, a line of three or more "="
 * and an empty line) when it has one, else the whole text.
 * @param {string} text
 */
export function plainTextBody(text) {
  const lines = text.split(/\r?\n/);
  if (lines.length >= 3 && /^={3,}$/.test(lines[1].trim()) && lines[2].trim() === '') {
    return lines.slice(3).join('\n');
  }
  return text;
}

/**
 * A file name without its last extension; "导入记事" when nothing is left.
 * @param {string} filename
 */
export function textNoteName(filename) {
  return filename.replace(/\.[^.]+$/, '') || DEFAULT_IMPORT_NAME;
}

/**
 * The title of an HTML document's text: what stands between the first `<title>` and the next
 * `</title>`, with its character references decoded as a browser shows the title ("R&amp;D"
 * names the note "R&D"); else the file name without ".html" or ".htm"; else "导入记事".
 * @param {string} html
 * @param {string} filename
 * @param {(text: string) => string} decodeText
 */
export function htmlNoteTitle(html, filename, decodeText) {
  const m = /<title>([\s\S]*?)<\/title>/i.exec(html);
  const title = m && m[1] ? decodeText(m[1]) : '';
  if (title) return title;
  return filename.replace(/\.html?$/i, '') || DEFAULT_IMPORT_NAME;
}

/**
 * A document's body markup without the white space that stands between the body's tags and its
 * content. A document does not show it (it collapses), but a note body keeps white space as
 * typed, so the line breaks around an exported note's content would come back as blank lines.
 * @param {string} html
 */
export function trimDocumentBody(html) {
  return html.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '');
}

/**
 * The draft of one JSON list element, or null for elements that make no note.
 * @param {unknown} item
 * @param {Cleaners} clean
 * @returns {ImportDraft | null}
 */
export function draftFromItem(item, clean) {
  if (typeof item === 'string') {
    const name = item || DEFAULT_IMPORT_NAME;
    return { name, title: name, content: '' };
  }
  if (!item || typeof item !== 'object') return null;
  const rec = /** @type {Record<string, unknown>} */ (item);
  const name = String(rec.title || rec.name || DEFAULT_IMPORT_NAME);
  let content = '';
  if (rec.content) {
    content = String(rec.content);
    if (!MARKUP.test(content)) content = escapeHtml(content).replace(/\n/g, '<br>');
  } else if (rec.html || rec.text) {
    content = String(rec.html || rec.text);
  }
  return { name, title: name, content: clean.fragment(content) };
}

/**
 * The notes one imported file makes, recognised from its text alone: a JSON list, else an HTML
 * document, else plain text.
 * @param {string} filename
 * @param {string} raw the file's whole text
 * @param {Cleaners} clean
 * @returns {ImportDraft[]}
 */
export function draftsFromContent(filename, raw, clean) {
  // A byte-order mark is not part of the text; FileReader drops it already, callers with
  // other sources may not.
  const text = raw.charCodeAt(0) === 0xfeff ? raw.slice(1) : raw;
  if (!text) return [];
  const trimmed = text.trim();
  if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
    let parsed;
    let ok = true;
    try {
      parsed = JSON.parse(trimmed);
    } catch (_) {
      ok = false;
    }
    const list = ok ? listOf(parsed) : undefined;
    if (Array.isArray(list) && list.length > 0) {
      /** @type {ImportDraft[]} */
      const drafts = [];
      for (const item of list) {
        const draft = draftFromItem(item, clean);
        if (draft) drafts.push(draft);
      }
      return drafts;
    }
  }
  if (HTML_START.test(trimmed)) {
    const title = htmlNoteTitle(text, filename, clean.decodeText);
    return [{ name: title, title, content: trimDocumentBody(clean.documentBody(text)) }];
  }
  const name = textNoteName(filename);
  return [{ name, title: name, content: textToHtml(plainTextBody(text)) }];
}
