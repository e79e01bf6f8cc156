// Cleaning of markup that comes from outside (imported HTML documents and JSON list entries)
// before it becomes a note body. The markup is parsed into an inert document made by DOMParser,
// which has no browsing context: nothing in it runs or loads while it is cleaned.
import { escapeHtml } from '../util/text.js';

/** Elements removed with everything inside them. */
const DROPPED = 'script, iframe, object, embed, link, meta, base, noscript';

/**
 * True when an attribute value is a URL that runs script when followed. URL parsers drop
 * leading C0 controls and spaces and every tab, line feed and carriage return inside the URL,
 * and compare the scheme without regard to letter case, so the value is read the same way.
 * @param {string} value
 */
export function isScriptUrl(value) {
  // eslint-disable-next-line no-control-regex -- the C0 controls are what the URL parser drops
  const url = value.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+/, '');
  return url.slice(0, 11).toLowerCase() === 'javascript:';
}

/**
 * Removes the dropped elements, every `on…` attribute and every attribute holding a script
 * URL from a tree, including the inert contents of `template` elements (a document parser turns
 * a `template` with `shadowrootmode` into live markup when the body is opened as a document).
 * @param {Document | DocumentFragment | Element} root
 */
function cleanTree(root) {
  for (const el of Array.from(root.querySelectorAll(DROPPED))) el.remove();
  for (const el of Array.from(root.querySelectorAll('*'))) {
    for (const attr of Array.from(el.attributes)) {
      if (attr.name.toLowerCase().startsWith('on') || isScriptUrl(attr.value)) {
        el.removeAttributeNode(attr);
      }
    }
    if (el instanceof HTMLTemplateElement) cleanTree(el.content);
  }
}

/** @returns {Document} an empty inert HTML document */
function inertDocument() {
  return new DOMParser().parseFromString('<!DOCTYPE html><body></body>', 'text/html');
}

/** How many parse-and-clean passes a fragment may take to settle. */
const MAX_PASSES = 5;

/**
 * One pass: a fragment parsed in the context of a `div`, cleaned and serialised again.
 * @param {string} html
 */
function cleanOnce(html) {
  const box = inertDocument().createElement('div');
  box.innerHTML = html;
  cleanTree(box);
  return box.innerHTML;
}

/**
 * Cleans until the markup reads back as itself. Serialising and parsing again is not always
 * the identity: the HTML parser rebuilds some misnested markup (a `form` inside foreign content,
 * `style` under MathML) into a different tree, and an attribute value can then become a live
 * element with a handler when the note body is set. Each pass cleans the tree the next parse
 * would build; markup that never settles keeps only its text.
 * @param {string} html already cleaned once
 */
function settle(html) {
  let current = html;
  for (let pass = 0; pass < MAX_PASSES; pass++) {
    const next = cleanOnce(current);
    if (next === current) return current;
    current = next;
  }
  const box = inertDocument().createElement('div');
  box.innerHTML = current;
  return escapeHtml(box.textContent ?? '');
}

/**
 * The markup of a whole HTML document's body, cleaned. An empty body gives ''.
 * @param {string} html the document's text
 * @returns {string}
 */
export function cleanDocumentBody(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  cleanTree(doc);
  return doc.body ? settle(doc.body.innerHTML) : '';
}

/**
 * A markup fragment, parsed in the context of a `div` and cleaned, serialised again.
 * @param {string} html
 * @returns {string}
 */
export function cleanFragment(html) {
  return settle(cleanOnce(html));
}

/**
 * Text with its character references decoded, as the HTML parser decodes the text of a `title`
 * element: "&amp;" becomes "&", "&lt;b&gt;" the five characters "<b>"; no markup is made.
 * @param {string} text
 * @returns {string}
 */
export function decodeText(text) {
  const box = inertDocument().createElement('title');
  box.innerHTML = text;
  return box.textContent ?? '';
}
