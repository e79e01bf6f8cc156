// The stored form of the note body: its markup without search marks and without the zero-width
// caret anchors (U+200B) that the text does not need. The editor places an anchor where the
// caret would otherwise have no place: behind a picture or a pasted table, in a new list item,
// in an empty body and in a span made for a size change at the caret. Once text stands next to
// it, it has done its work; stored, it would travel into exports and split words for find.
// The live body keeps every anchor (the caret may be in one); only the stored text loses them.
// A picture whose address is a blob: URL (one the engine pasted by itself, until the page has
// made it a picture block) is left out as well: that address dies with the page.

const ZWSP = '\u200B';

/**
 * The sibling of a node on one side, comments passed over: a comment shows nothing (the page
 * puts one in a copy of the body to mark a place in its stored form).
 * @param {Node} node
 * @param {'previousSibling' | 'nextSibling'} side
 */
function besideSkippingComments(node, side) {
  let n = node[side];
  while (n && n.nodeType === Node.COMMENT_NODE) n = n[side];
  return n;
}

/**
 * True for an anchor that is still needed: a text node holding exactly one U+200B, with no text
 * beside it, directly behind a media block or alone in a list item.
 * @param {Text} node
 */
function neededAnchor(node) {
  if (node.data !== ZWSP) return false;
  const prev = besideSkippingComments(node, 'previousSibling');
  const next = besideSkippingComments(node, 'nextSibling');
  if (prev?.nodeType === Node.TEXT_NODE || next?.nodeType === Node.TEXT_NODE) return false;
  if (prev instanceof Element && prev.classList.contains('media-block')) return true;
  return !prev && !next && node.parentNode?.nodeName === 'LI';
}

/**
 * The text nodes under `root` that hold an anchor no longer needed.
 * @param {Node} root
 * @returns {Text[]}
 */
function strayAnchors(root) {
  /** @type {Text[]} */
  const found = [];
  const walker = (root.ownerDocument ?? document).createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = /** @type {Text} */ (n);
    if (text.data.includes(ZWSP) && !neededAnchor(text)) found.push(text);
  }
  return found;
}

/**
 * The pictures under `root` whose address lives only as long as the page.
 * @param {Element} root
 * @returns {Element[]}
 */
function pagePictures(root) {
  return Array.from(root.querySelectorAll('img[src*="blob:" i]')).filter((img) =>
    /^blob:/i.test((img.getAttribute('src') ?? '').trim())
  );
}

/**
 * The markup of the body as it is stored. The body itself is left as it is; a copy is made only
 * when there is something to take out.
 * @param {HTMLElement} body
 * @returns {string}
 */
export function storedBodyHTML(body) {
  const hasMarks = !!body.querySelector('mark.search-hit');
  const hasPagePictures = pagePictures(body).length > 0;
  // textContent reads text nodes only, so a body of large pictures costs little here.
  const hasStray = (body.textContent ?? '').includes(ZWSP) && strayAnchors(body).length > 0;
  if (!hasMarks && !hasPagePictures && !hasStray) return body.innerHTML;
  const copy = /** @type {HTMLElement} */ (body.cloneNode(true));
  for (const img of pagePictures(copy)) img.remove();
  for (const mark of Array.from(copy.querySelectorAll('mark.search-hit'))) {
    mark.replaceWith(...Array.from(mark.childNodes));
  }
  copy.normalize();
  for (const text of strayAnchors(copy)) {
    const rest = text.data.split(ZWSP).join('');
    if (rest) text.data = rest;
    else text.remove();
  }
  return copy.innerHTML;
}
