// The part of the note list that is drawn. A long list keeps in the document only the rows in
// and near the view, between two spacers that take the room of the rows above and below, so that
// what a key costs (a search, a rename, a redraw) and what start-up costs do not grow with the
// number of notes. A short list is drawn whole. Rows are of two heights (list.css): a note's row,
// and the taller row of a body match with its line of text under the name; so an entry's place
// follows from the kinds of the entries before it. Both row heights, and those of headings and
// messages, are measured once per kind.
//
// The list's modules ask here for what they cannot read from the document any more: the ids of
// every listed note, whether a note is listed, and bringing a row into view before focusing it.

/** @typedef {import('../types.js').NoteRecord} NoteRecord */
/** @typedef {NoteRecord | HTMLElement} Entry */

/** Lists of at most this many entries are drawn whole. */
export const WHOLE_LIST = 200;
/** Height drawn beyond each edge of the view, so that a scroll seldom reaches an undrawn part. */
const OVERSCAN_PX = 800;
/** The drawn part is moved once the view comes this close to one of its edges. */
const REDRAW_MARGIN_PX = 400;

/** @param {Entry} e @returns {e is HTMLElement} */
const isElement = (e) => e instanceof HTMLElement;

/**
 * What the list shows: every entry, where each begins (`tops[i]`, `tops[n]` is the whole
 * height), the index of each listed note, and how an entry becomes its node.
 */
let entries = /** @type {Entry[]} */ ([]);
let tops = new Float64Array(1);
/** Each listed note's entry index, and each entry's place among the notes (-1: not a note). */
/** @type {Map<string, number>} */
let entryAt = new Map();
let notePlace = new Int32Array(0);
/** @type {string[]} */
let ids = [];
/** Ids of the notes whose rows are the taller kind. */
/** @type {ReadonlySet<string>} */
let tallIds = new Set();
/** @type {(e: Entry) => HTMLElement} */
let nodeOf = (e) => /** @type {HTMLElement} */ (e);

/** The drawn entries, `from` up to but not including `to`. */
let from = 0;
let to = 0;

/** A note row's height; taken from the first drawn row, as zoom or fonts may change it. */
let rowHeight = 39;
let rowMeasured = false;
/** The height of a row with a line of body text, taken the same way. */
let tallHeight = 57;
let tallMeasured = false;
/** Heights of headings and messages by class, measured when first drawn. */
/** @type {Map<string, number>} */
const kindHeights = new Map();
const DEFAULT_KIND_HEIGHT = 28;

/**
 * The list's inner height, kept by a resize observer, and its scroll position, kept by its
 * scroll events: a drawing reads neither from the list, since that would lay out the page in
 * the middle of a change (at start-up, the whole page once more). Until the observer has
 * reported, the window's height stands in for the list's.
 */
let viewHeight = 0;
let scrollTop = 0;
/** While a row is armed for dragging or dragged, drawn rows stay and the drawn part only grows. */
let holding = false;

/** @type {HTMLElement | null} */
let listEl = null;
/** @type {HTMLElement | null} */
let topSpacer = null;
/** @type {HTMLElement | null} */
let bottomSpacer = null;

function spacer() {
  const div = document.createElement('div');
  div.className = 'file-spacer';
  div.setAttribute('aria-hidden', 'true');
  return div;
}

/** @param {Entry} e */
function heightOf(e) {
  if (!isElement(e)) return tallIds.has(e.id) ? tallHeight : rowHeight;
  return kindHeights.get(e.className) ?? DEFAULT_KIND_HEIGHT;
}

function computeTops() {
  const n = entries.length;
  tops = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) tops[i + 1] = tops[i] + heightOf(entries[i]);
}

/** The first index whose entry ends below `y`. @param {number} y */
function indexAt(y) {
  let lo = 0;
  let hi = entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The list's padding above the first entry; measured with the rows (list.css: 6px). */
let padding = 6;

function viewHeightNow() {
  return viewHeight || window.innerHeight;
}

/** The view's top and bottom in the coordinates of `tops`. */
function viewSpan() {
  const total = tops[entries.length];
  const height = viewHeightNow();
  const top = Math.max(0, Math.min(scrollTop - padding, total - height));
  return { top, bottom: top + height };
}

/** The entries that should be drawn now. */
function wantedRange() {
  const n = entries.length;
  if (n <= WHOLE_LIST) return { start: 0, end: n };
  const { top, bottom } = viewSpan();
  const start = indexAt(top - OVERSCAN_PX);
  const end = Math.min(n, indexAt(bottom + OVERSCAN_PX) + 1);
  return { start, end };
}

/**
 * Marks a drawn row with its place among all listed notes, which assistive technology cannot
 * count from the document when only part of the list is in it.
 * @param {HTMLElement} node
 * @param {number} i the entry's index
 */
function markPlace(node, i) {
  const pos = String(notePlace[i] + 1);
  const size = String(ids.length);
  if (node.getAttribute('aria-posinset') !== pos) node.setAttribute('aria-posinset', pos);
  if (node.getAttribute('aria-setsize') !== size) node.setAttribute('aria-setsize', size);
}

/** @param {number} i */
function drawnNode(i) {
  const e = entries[i];
  const node = nodeOf(e);
  if (!isElement(e)) markPlace(node, i);
  return node;
}

/** Sets a spacer's height, and puts it in or takes it out of the list as it is needed. */
function fitSpacers() {
  const list = /** @type {HTMLElement} */ (listEl);
  const above = tops[from];
  const below = tops[entries.length] - tops[to];
  /** @type {[HTMLElement | null, number, boolean][]} */
  const both = [
    [topSpacer, above, true],
    [bottomSpacer, below, false],
  ];
  for (const [s, h, first] of both) {
    if (!s) continue;
    if (h <= 0) {
      if (s.parentNode) s.remove();
      continue;
    }
    const px = `${h}px`;
    if (s.style.height !== px) s.style.height = px;
    if (first) {
      if (list.firstChild !== s) list.insertBefore(s, list.firstChild);
    } else if (list.lastChild !== s) list.appendChild(s);
  }
}

/**
 * Takes the heights of the kinds drawn for the first time and the list's padding; true when
 * the entries must be placed again.
 */
function measureDrawn() {
  const list = /** @type {HTMLElement} */ (listEl);
  let changed = false;
  const pad = parseFloat(getComputedStyle(list).paddingTop) || 0;
  if (pad !== padding) {
    padding = pad;
    changed = true;
  }
  for (let i = from; i < to; i++) {
    const e = entries[i];
    if (isElement(e)) {
      if (!kindHeights.has(e.className) && e.offsetHeight > 0) {
        kindHeights.set(e.className, e.offsetHeight);
        changed = true;
      }
    }
  }
  // Any drawn row of the kind will do; the one being dragged takes no room.
  const row = rowMeasured
    ? null
    : list.querySelector('.file-item:not(.body-match):not(.drag-source-hidden)');
  if (row instanceof HTMLElement && row.offsetHeight > 0) {
    rowMeasured = true;
    if (row.offsetHeight !== rowHeight) {
      rowHeight = row.offsetHeight;
      changed = true;
    }
  }
  const tall = tallMeasured
    ? null
    : list.querySelector('.file-item.body-match:not(.drag-source-hidden)');
  if (tall instanceof HTMLElement && tall.offsetHeight > 0) {
    tallMeasured = true;
    if (tall.offsetHeight !== tallHeight) {
      tallHeight = tall.offsetHeight;
      changed = true;
    }
  }
  return changed;
}

/** Makes the list's children the wanted entries between the spacers, dropping everything else. */
function drawWhole() {
  const list = /** @type {HTMLElement} */ (listEl);
  const { start, end } = wantedRange();
  from = start;
  to = end;
  /** @type {HTMLElement[]} */
  const nodes = [];
  for (let i = from; i < to; i++) nodes.push(drawnNode(i));
  const wanted = new Set(nodes);
  for (const child of Array.from(list.childNodes)) {
    if (
      !wanted.has(/** @type {HTMLElement} */ (child)) &&
      child !== topSpacer &&
      child !== bottomSpacer
    )
      child.remove();
  }
  let cursor = topSpacer?.parentNode === list ? topSpacer.nextSibling : list.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = node.nextSibling;
    else list.insertBefore(node, cursor);
  }
  fitSpacers();
}

/** Draws the entries the view now reaches, keeping every drawn one (while a row is held). */
function drawGrown() {
  const list = /** @type {HTMLElement} */ (listEl);
  const { start, end } = wantedRange();
  if (start < from) {
    // Right below the top spacer, above the first drawn entry (or the gap standing before it).
    const first = topSpacer?.parentNode === list ? topSpacer.nextSibling : list.firstChild;
    for (let i = start; i < from; i++) list.insertBefore(drawnNode(i), first);
    from = start;
  }
  if (end > to) {
    const after = bottomSpacer?.parentNode === list ? bottomSpacer : null;
    for (let i = to; i < end; i++) list.insertBefore(drawnNode(i), after);
    to = end;
  }
  fitSpacers();
}

/** A measuring of the drawn rows waits for the next frame; true while it does. */
let measuring = false;

/** Whether a drawn entry is of a kind whose height is not known yet. */
function unmeasuredDrawn() {
  for (let i = from; i < to; i++) {
    const e = entries[i];
    if (isElement(e)) {
      if (!kindHeights.has(e.className)) return true;
    } else if (tallIds.has(e.id) ? !tallMeasured : !rowMeasured) return true;
  }
  return false;
}

/**
 * Draws the part of the list the view needs. Heights not known yet are measured at the next
 * frame, where the page is laid out for drawing anyway, and the entries are placed again if
 * they differ from what was assumed.
 */
function draw() {
  if (!listEl) return;
  if (holding && to > from) drawGrown();
  else drawWhole();
  if (entries.length > WHOLE_LIST && !measuring && unmeasuredDrawn()) {
    measuring = true;
    requestAnimationFrame(() => {
      measuring = false;
      if (entries.length > WHOLE_LIST && measureDrawn()) {
        computeTops();
        draw();
      }
    });
  }
}

/**
 * Shows these entries, in order: a note (whose node `node` gives, brought up to date) or an
 * element (a heading or a message). The notes in `tall` have the taller rows.
 * @param {Entry[]} list
 * @param {(e: Entry) => HTMLElement} node
 * @param {ReadonlySet<string>} [tall]
 */
export function showEntries(list, node, tall = new Set()) {
  entries = list;
  nodeOf = node;
  tallIds = tall;
  ids = [];
  entryAt = new Map();
  notePlace = new Int32Array(list.length).fill(-1);
  list.forEach((e, i) => {
    if (isElement(e)) return;
    notePlace[i] = ids.length;
    entryAt.set(e.id, i);
    ids.push(e.id);
  });
  computeTops();
  from = 0;
  to = 0;
  draw();
}

/** Ids of every listed note, drawn or not, top to bottom. */
export function listedIds() {
  return ids;
}

/** @param {string | null | undefined} id */
export function isListed(id) {
  return id !== null && id !== undefined && entryAt.has(id);
}

/**
 * Whether the note's row is in the document now.
 * @param {string} id
 */
export function isDrawn(id) {
  const at = entryAt.get(id);
  return at !== undefined && at >= from && at < to;
}

/**
 * Scrolls the list as little as needed to show a listed note's row whole, and draws it.
 * @param {string} id
 */
export function revealRow(id) {
  const list = listEl;
  if (!list) return;
  const at = entryAt.get(id);
  if (at === undefined) return;
  // Bringing a row into view is a moment to read the list as it is laid out.
  scrollTop = list.scrollTop;
  const height = (viewHeight = list.clientHeight);
  const top = tops[at] + padding;
  const bottom = tops[at + 1] + padding;
  if (top < scrollTop) list.scrollTop = top;
  else if (bottom > scrollTop + height) list.scrollTop = bottom - height;
  scrollTop = list.scrollTop;
  draw();
}

/**
 * The ids of the listed notes before and after the drawn part, for an order taken from the
 * drawn rows.
 */
export function undrawnIds() {
  /** @param {number} a @param {number} b */
  const idsIn = (a, b) => {
    /** @type {string[]} */
    const out = [];
    for (let i = a; i < b; i++) {
      const e = entries[i];
      if (!isElement(e)) out.push(e.id);
    }
    return out;
  };
  return { before: idsIn(0, from), after: idsIn(to, entries.length) };
}

/**
 * Keeps the drawn rows (a row is armed for dragging or dragged: its node must stay, and the gap
 * moves among the drawn rows), or lets the drawn part follow the view again.
 * @param {boolean} hold
 */
export function holdDrawnRows(hold) {
  holding = hold;
}

/** Follows the list's scrolling and size. */
/** @param {HTMLElement} list */
export function initListWindow(list) {
  listEl = list;
  topSpacer = spacer();
  bottomSpacer = spacer();
  list.addEventListener(
    'scroll',
    () => {
      scrollTop = list.scrollTop;
      if (entries.length <= WHOLE_LIST) return;
      const { top, bottom } = viewSpan();
      const n = entries.length;
      const nearTop = from > 0 && top - tops[from] < REDRAW_MARGIN_PX;
      const nearBottom = to < n && tops[to] - bottom < REDRAW_MARGIN_PX;
      if (nearTop || nearBottom) draw();
    },
    { passive: true }
  );
  new ResizeObserver(() => {
    const h = list.clientHeight;
    if (h === viewHeight) return;
    viewHeight = h;
    if (entries.length > WHOLE_LIST) draw();
  }).observe(list);
}
