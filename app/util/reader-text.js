// The text of a note body as a reader sees it, and the folding that text is compared in.
//
// The reader's text holds the body's characters and nothing of its markup: no tag names, no
// attribute values (so no picture data), no comments, nothing of elements that show no text
// (scripts, styles, templates). A line break ("\n") stands where a block, a list item, a table
// cell, a line break or a picture begins or ends, so that a search never joins the end of one
// paragraph to the start of the next; text is kept as it is written otherwise (the body shows
// white space as typed). The same text is read from a stored body's markup (`readerText`) and
// from a body in the document (`readerTextOf`), so that what the note list finds in a stored
// body is what the opened body marks.

/** Elements whose start and end break the line of text. */
export const BREAK_TAGS = new Set([
  'address',
  'article',
  'aside',
  'blockquote',
  'br',
  'caption',
  'dd',
  'details',
  'div',
  'dl',
  'dt',
  'figcaption',
  'figure',
  'footer',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'header',
  'hr',
  'img',
  'li',
  'main',
  'nav',
  'ol',
  'p',
  'pre',
  'section',
  'summary',
  'table',
  'tbody',
  'td',
  'tfoot',
  'th',
  'thead',
  'tr',
  'ul',
]);

/** Elements whose content a reader never sees. */
const HIDDEN_TAGS = new Set([
  'script',
  'style',
  'template',
  'title',
  'noscript',
  'noembed',
  'noframes',
  'iframe',
  'xmp',
  'svg',
  'math',
  'head',
]);

/** Named character references a body's markup may hold (the engine writes the first five). */
/** @type {Record<string, string>} */
const NAMED = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  nbsp: '\u00A0',
  apos: "'",
  copy: '\u00A9',
  reg: '\u00AE',
  trade: '\u2122',
  hellip: '\u2026',
  mdash: '\u2014',
  ndash: '\u2013',
  lsquo: '\u2018',
  rsquo: '\u2019',
  ldquo: '\u201C',
  rdquo: '\u201D',
  middot: '\u00B7',
  bull: '\u2022',
  times: '\u00D7',
  divide: '\u00F7',
  laquo: '\u00AB',
  raquo: '\u00BB',
  deg: '\u00B0',
  yen: '\u00A5',
  euro: '\u20AC',
  shy: '\u00AD',
};

const REFERENCE = /&(?:#(\d{1,8})|#[xX]([0-9a-fA-F]{1,7})|([a-zA-Z][a-zA-Z0-9]{1,31}));?/g;

/** @param {number} code */
function fromCode(code) {
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\uFFFD';
  return String.fromCodePoint(code);
}

/**
 * Text of the markup between tags, its character references decoded. A name not known here is
 * left as written.
 * @param {string} s
 */
function decode(s) {
  if (s.indexOf('&') < 0) return s;
  return s.replace(REFERENCE, (all, dec, hex, name) => {
    if (dec) return fromCode(parseInt(dec, 10));
    if (hex) return fromCode(parseInt(hex, 16));
    const named = NAMED[String(name).toLowerCase()];
    return named === undefined ? all : named;
  });
}

/** @param {number} c */
const isLetter = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);

/**
 * Where a tag ends (just after its `>`), from a place after its name. A quoted attribute value
 * may hold `>`; a picture's data is such a value, and is skipped by one search for its closing
 * quote, which is far quicker than reading it character by character.
 * @param {string} html
 * @param {number} from
 */
function tagEnd(html, from) {
  const n = html.length;
  for (let k = from; k < n; k++) {
    const c = html.charCodeAt(k);
    if (c === 62) return k + 1; // >
    if (c === 34 || c === 39) {
      // " or '
      const close = html.indexOf(c === 34 ? '"' : "'", k + 1);
      if (close < 0) return n;
      k = close;
    }
  }
  return n;
}

/** End tags of hidden elements, by name. @type {Map<string, RegExp>} */
const hiddenEnds = new Map();

/** @param {string} name */
function hiddenEnd(name) {
  let re = hiddenEnds.get(name);
  if (!re) {
    re = new RegExp(`</${name}[\\s/>]`, 'gi');
    hiddenEnds.set(name, re);
  }
  return re;
}

/**
 * The reader's text of a stored body (an HTML fragment), read from the markup without building
 * it: the way for every note of a large store.
 * @param {string} html
 * @returns {string}
 */
export function readerText(html) {
  html = String(html ?? '');
  const n = html.length;
  /** @type {string[]} */
  const out = [];
  let i = 0;
  while (i < n) {
    const lt = html.indexOf('<', i);
    const end = lt < 0 ? n : lt;
    if (end > i) out.push(decode(html.slice(i, end)));
    if (lt < 0) break;
    const next = html.charCodeAt(lt + 1);
    const closing = next === 47; // '/'
    const nameAt = closing ? lt + 2 : lt + 1;
    if (isLetter(html.charCodeAt(nameAt))) {
      // The name runs to white space, `/` or `>`.
      let k = nameAt + 1;
      for (; k < n; k++) {
        const c = html.charCodeAt(k);
        if (c === 62 || c === 47 || c === 32 || (c >= 9 && c <= 13)) break;
      }
      const tag = html.slice(nameAt, k).toLowerCase();
      i = tagEnd(html, k);
      if (BREAK_TAGS.has(tag)) out.push('\n');
      else if (!closing && HIDDEN_TAGS.has(tag)) {
        const re = hiddenEnd(tag);
        re.lastIndex = i;
        const close = re.exec(html);
        if (!close) break;
        const gt = html.indexOf('>', close.index);
        i = gt < 0 ? n : gt + 1;
      }
    } else if (html.startsWith('!--', lt + 1)) {
      const stop = html.indexOf('-->', lt + 4);
      i = stop < 0 ? n : stop + 3;
    } else if (next === 33 || next === 63 || closing) {
      // <!doctype …>, <?…>, </ …>: markup without text.
      const gt = html.indexOf('>', lt + 1);
      i = gt < 0 ? n : gt + 1;
    } else {
      // A `<` that opens no tag is text.
      out.push('<');
      i = lt + 1;
    }
  }
  return out.join('');
}

/**
 * The reader's text of a body in the document, with the text nodes it is made of and where each
 * begins in it: the same text `readerText` gives for the body's markup.
 * @param {Node} root
 * @returns {{text: string, nodes: Text[], starts: number[]}}
 */
export function readerTextOf(root) {
  /** @type {string[]} */
  const parts = [];
  /** @type {Text[]} */
  const nodes = [];
  /** @type {number[]} */
  const starts = [];
  let length = 0;
  /** @param {Node} parent */
  const walk = (parent) => {
    for (let c = parent.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === Node.TEXT_NODE) {
        const t = /** @type {Text} */ (c);
        nodes.push(t);
        starts.push(length);
        parts.push(t.data);
        length += t.data.length;
      } else if (c.nodeType === Node.ELEMENT_NODE) {
        const tag = /** @type {Element} */ (c).localName;
        if (HIDDEN_TAGS.has(tag)) continue;
        const breaks = BREAK_TAGS.has(tag);
        if (breaks) {
          parts.push('\n');
          length++;
        }
        walk(c);
        // A void element has one tag in the markup, so one break.
        if (breaks && tag !== 'br' && tag !== 'img' && tag !== 'hr') {
          parts.push('\n');
          length++;
        }
      }
    }
  };
  walk(root);
  return { text: parts.join(''), nodes, starts };
}

/** Full-width digits and Latin letters, and the characters folded along with them. */
const WIDE = /[\uFF10-\uFF19\uFF21-\uFF3A\uFF41-\uFF5A\u00A0\u03C2]/g;

/** @param {string} ch */
function narrow(ch) {
  if (ch === '\u00A0') return ' ';
  if (ch === '\u03C2') return '\u03C3';
  return String.fromCharCode(ch.charCodeAt(0) - 0xfee0);
}

/**
 * Lower-cases each character on its own, keeping a character whose lower case is longer or
 * shorter than itself (such as U+0130) as it is.
 * @param {string} s
 */
function lowerEach(s) {
  let out = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    const lower = ch.toLowerCase();
    out += lower.length === 1 ? lower : ch;
  }
  return out;
}

/**
 * Text folded for comparing: lower case; full-width digits and Latin letters as their ASCII
 * forms ("ＡＢＣ１" as "abc1"); a no-break space as a space; the final sigma as sigma. Every
 * character stays one character, so a position in the folded text is the same position in the
 * text.
 * @param {string} s
 */
export function foldText(s) {
  let lower = s.toLowerCase();
  if (lower.length !== s.length) lower = lowerEach(s);
  return lower.replace(WIDE, narrow);
}

/**
 * Start positions of `needle` in `hay`, left to right and not overlapping.
 * @param {string} hay
 * @param {string} needle  not empty
 */
export function occurrences(hay, needle) {
  /** @type {number[]} */
  const found = [];
  for (let at = hay.indexOf(needle); at !== -1; at = hay.indexOf(needle, at + needle.length)) {
    found.push(at);
  }
  return found;
}
