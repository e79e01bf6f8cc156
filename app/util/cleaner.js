// The one cleaner for markup that did not come from this page's own code: clipboard HTML,
// imported files, and every note body read from the stores before it becomes DOM (and before a
// single-note document is written). One rule set, built on DOMPurify's allow-list of HTML
// elements and attributes, narrowed for a note body:
// - no script in any form: no event handlers, no script URLs, no SVG or MathML (their
//   namespaces are where parser differentials live), no comments that hold markup;
// - nothing that loads, navigates or reloads: no `link`, `meta`, `base`, `iframe`, `object`,
//   `embed`, and links only to http(s), mailto and tel;
// - nothing that reaches the interface: no `id` or `name` (an element of a note must never answer
//   a lookup of the app's own elements), no attribute that points at another element by id
//   (`for`, `form`, `list`, `popovertarget`, ...), no `style` element, no `template` content;
// - forms neutralised: form controls and `form` itself are dropped, the text they held stays.
// Markup is parsed into a `div` of one inert document, made once and reused: a document without
// a browsing context runs nothing and fetches nothing while it holds the markup.
import createDOMPurify from 'dompurify';

/** Elements removed; those DOMPurify drops with their content (style, template) lose it too. */
const FORBID_TAGS = [
  'style',
  'template',
  'slot',
  'form',
  'input',
  'button',
  'select',
  'option',
  'optgroup',
  'datalist',
  'textarea',
  'output',
  'dialog',
  // Media that load from their own addresses; the editor makes none of them.
  'video',
  'audio',
  'source',
  'track',
  'html',
  'head',
  'body',
];

/** Attributes removed: names that the document resolves, and references to other elements. */
const FORBID_ATTR = [
  'id',
  'name',
  'for',
  'form',
  'list',
  'usemap',
  'popover',
  'popovertarget',
  'popovertargetaction',
  'command',
  'commandfor',
  'download',
  'action',
  'method',
  'enctype',
  // Addresses loaded without a click.
  'srcset',
  'poster',
  'background',
];

/** Link targets that stay: addresses the host hands to the system's browser or mailer. */
const LINK_SCHEME = /^(?:https?|mailto|tel):/i;
/** What URL parsers ignore in an address: C0 controls and spaces at the start, tabs and breaks anywhere. */
// eslint-disable-next-line no-control-regex
const URL_NOISE = /^[\u0000-\u0020]+|[\t\n\r]/g;

/** CSS functions that load an image; a string inside image-set() is an address too. */
const CSS_LOADS = /\b(?:url|image-set|-webkit-image-set|image|cross-fade|element)\(/gi;
/** A serialised CSS url() whose address is a data: URL. */
const CSS_DATA_URL = /^url\("data:/i;

/** How many clean-and-reparse rounds a serialised result may take to read back as itself. */
const MAX_ROUNDS = 4;

/** @type {import('dompurify').DOMPurify | null} */
let purifier = null;
/** @type {Document | null} */
let inert = null;

/** The configured cleaner and the inert document, made on first use. */
function setup() {
  if (purifier && inert) return { purifier, inert };
  inert = document.implementation.createHTMLDocument('');
  purifier = createDOMPurify(window);
  purifier.setConfig({
    USE_PROFILES: { html: true },
    FORBID_TAGS,
    FORBID_ATTR,
    // A picture block is a non-editable island in the editable body; nothing else may change
    // what is editable.
    ADD_ATTR: ['contenteditable'],
    IN_PLACE: true,
  });
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'contenteditable') {
      data.keepAttr = data.attrValue === 'false';
    } else if (data.attrName === 'href') {
      data.keepAttr = LINK_SCHEME.test(data.attrValue.replace(URL_NOISE, ''));
    }
  });
  return { purifier, inert };
}

/**
 * A `div` of the inert document holding the markup, parsed as a fragment and cleaned.
 * @param {string} html
 * @returns {HTMLDivElement}
 */
function cleanedBox(html) {
  const { purifier, inert } = setup();
  const box = inert.createElement('div');
  box.innerHTML = html;
  purifier.sanitize(box);
  keepLoadsInside(box);
  return box;
}

/**
 * True when a CSS value would fetch something from outside: any loading function other than a
 * url() of a data: URL.
 * @param {string} value as the CSSOM serialises it
 */
function cssFetches(value) {
  for (const m of value.matchAll(CSS_LOADS)) {
    if (m[0].toLowerCase() !== 'url(' || !CSS_DATA_URL.test(value.slice(m.index))) return true;
  }
  return false;
}

/**
 * Leaves nothing in a cleaned tree that fetches by itself once shown: a picture is kept only as
 * a data: URL; one with a web address becomes a link to it (its alternative text, else "图片", as
 * the link text), any other picture (a blob: or file address, or none) leaves its alternative
 * text. Style declarations that load an image from an address are dropped.
 * @param {HTMLDivElement} box
 */
function keepLoadsInside(box) {
  const doc = /** @type {Document} */ (box.ownerDocument);
  for (const img of Array.from(box.getElementsByTagName('img'))) {
    const src = (img.getAttribute('src') ?? '').replace(URL_NOISE, '');
    if (/^data:/i.test(src)) continue;
    const alt = img.getAttribute('alt') ?? '';
    if (/^https?:/i.test(src)) {
      const link = doc.createElement('a');
      link.setAttribute('href', src);
      link.textContent = alt || '图片';
      img.replaceWith(link);
    } else {
      img.replaceWith(alt);
    }
  }
  for (const el of Array.from(box.querySelectorAll('[style]'))) {
    if ((el.getAttribute('style') ?? '').includes('('))
      dropStyleLoads(/** @type {HTMLElement} */ (el));
  }
}

/**
 * Drops the declarations of an element's style that load from an address, as they were written
 * (a shorthand goes whole, so no longhands appear in its place). When the engine still reads a
 * load from what remains, the whole style goes.
 * @param {HTMLElement} el
 */
function dropStyleLoads(el) {
  const loads = () => Array.from(el.style).some((p) => cssFetches(el.style.getPropertyValue(p)));
  if (!loads()) return;
  const kept = (el.getAttribute('style') ?? '')
    .split(';')
    .filter((declaration) => !new RegExp(CSS_LOADS.source, 'i').test(declaration));
  el.setAttribute('style', kept.join(';'));
  if (loads()) el.removeAttribute('style');
}

/**
 * Serialises a cleaned tree, and cleans again until the text reads back as itself. Parsing a
 * serialisation does not always rebuild the same tree (misnested markup is repaired differently
 * the second time); a text that would parse into something else is cleaned in the shape it
 * would take. Markup that never settles keeps only its text.
 * @param {HTMLDivElement} box
 * @returns {string}
 */
function settled(box) {
  let current = box.innerHTML;
  for (let round = 0; round < MAX_ROUNDS; round++) {
    const again = cleanedBox(current);
    const next = again.innerHTML;
    if (next === current) return current;
    current = next;
    box = again;
  }
  const text = setup().inert.createElement('div');
  text.textContent = box.textContent ?? '';
  return text.innerHTML;
}

/**
 * Foreign markup as a clean fragment text, for storing or writing out.
 * @param {string} html
 * @returns {string}
 */
export function cleanMarkup(html) {
  if (!html) return '';
  const box = cleanedBox(html);
  // Cleaning depends on the text alone: a text that comes out of it unchanged reads back as
  // itself, so the rounds that would clean it again are left out.
  if (box.innerHTML === html) return html;
  return settled(box);
}

/**
 * The body of a whole HTML document, cleaned; '' when it has none. The document is parsed as a
 * document (its head and body separated as a browser would), then its body's nodes are cleaned.
 * @param {string} html the document's text
 * @returns {string}
 */
export function cleanDocumentBody(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  if (!doc.body) return '';
  const { purifier, inert } = setup();
  const box = inert.createElement('div');
  box.append(...Array.from(doc.body.childNodes));
  purifier.sanitize(box);
  return settled(box);
}

/**
 * Replaces an element's children with the cleaned nodes of a markup text: a stored body shown
 * in the editor. The nodes are moved, not parsed again, so what is shown is what was cleaned.
 * @param {Element} target
 * @param {string} html
 */
export function cleanInto(target, html) {
  if (!html) {
    target.replaceChildren();
    return;
  }
  target.replaceChildren(...Array.from(cleanedBox(html).childNodes));
}

/**
 * The cleaned nodes of a markup text, for inserting into the live body.
 * @param {string} html
 * @returns {DocumentFragment} a fragment of the live document
 */
export function cleanFragment(html) {
  const box = cleanedBox(html);
  const fragment = document.createDocumentFragment();
  fragment.append(...Array.from(box.childNodes));
  return fragment;
}

/**
 * Text with its character references decoded, as the HTML parser decodes the text of a `title`
 * element: "&amp;" becomes "&", "&lt;b&gt;" the five characters "<b>"; no markup is made.
 * @param {string} text
 * @returns {string}
 */
export function decodeText(text) {
  const box = setup().inert.createElement('title');
  box.innerHTML = text;
  return box.textContent ?? '';
}
