// The font and paragraph panels, their commands on the body, and the clear-content button.
// Every command acts on the selection the body had before a panel was touched (the saved
// selection) and stores the note at once.
import { els } from '../ui/elements.js';
import { toast } from '../ui/toast.js';
import { flushSaveContent, isReadOnly, saveBodyNow, updateWordCount } from './editing.js';
import { deselectMedia } from './media-selection.js';
import { restoreSelection, saveSelection, setSavedRange } from './saved-selection.js';
import { togglePanel } from './panels.js';
import { BLOCK_TAGS, ZWSP } from './body.js';
import { beginBodyChange, endBodyChange } from './undo.js';
import { colorName } from './color-names.js';

/** @typedef {{name: string, family: string}} FontEntry */

/** The font table, in panel order; the first is selected at start. */
/** @type {FontEntry[]} */
export const fonts = [
  { name: '默认', family: '-apple-system, "PingFang SC", "Microsoft YaHei", sans-serif' },
  { name: '宋体', family: '"SimSun", "Songti SC", serif' },
  { name: '黑体', family: '"SimHei", "Heiti SC", sans-serif' },
  { name: '微软雅黑', family: '"Microsoft YaHei", "PingFang SC", sans-serif' },
  { name: '楷体', family: '"KaiTi", "STKaiti", serif' },
  { name: '仿宋', family: '"FangSong", "STFangsong", serif' },
  { name: '幼圆', family: '"YouYuan", "STYuan", sans-serif' },
  { name: '隶书', family: '"LiSu", "STLiti", serif' },
  { name: 'Impact', family: 'Impact, Charcoal, sans-serif' },
  { name: 'Monospace', family: '"Courier New", Courier, monospace' },
];

/** The colour table, in panel order; the third is selected at start. */
export const colors = [
  '#757575',
  '#ffffff',
  '#212121',
  '#e53935',
  '#f48fb1',
  '#ab47bc',
  '#7e57c2',
  '#3f51b5',
  '#29b6f6',
  '#00bcd4',
  '#66bb6a',
  '#ffeb3b',
  '#ffa726',
  '#ff7043',
  '#8d6e63',
  '#26c6da',
  '#ec407a',
  '#5c6bc0',
  '#263238',
];

/** Size and weight of each text type, set on the block itself. */
const TEXT_TYPES = /** @type {Record<string, {size: string, weight: string}>} */ ({
  p: { size: '16px', weight: 'normal' },
  h1: { size: '24px', weight: 'bold' },
  h2: { size: '20px', weight: 'bold' },
});

const FONT_SIZE_MIN = 12;
const FONT_SIZE_MAX = 48;
const FONT_SIZE_STEP = 2;
const JUSTIFY = /** @type {Record<string, string>} */ ({
  left: 'justifyLeft',
  center: 'justifyCenter',
  right: 'justifyRight',
});

/** The chosen text type; panel state only, never read back from the text. */
let currentFormatType = 'p';
/** The chosen alignment; panel state only. */
let currentAlignType = 'left';

/** Focuses the body without scrolling it. */
function focusBody() {
  els.body.focus({ preventScroll: true });
}

/**
 * Runs an engine editing command; an engine that throws counts as a failed command.
 * @param {string} name
 * @param {string} [value]
 */
function exec(name, value) {
  try {
    return document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

/**
 * The common frame of a panel command: nothing in a read-only body; otherwise the saved
 * selection becomes the live one, the work runs, the resulting selection is kept and the note
 * is stored. `work` returns true when it has set the saved range itself.
 * Commands of the same `mergeKey` in quick succession are one step of the undo history.
 * @param {() => boolean | void} work
 * @param {string} [mergeKey]
 */
function runCommand(work, mergeKey) {
  if (isReadOnly()) return;
  restoreSelection();
  focusBody();
  // WebKit's focus() on an editable root whose selection lies elsewhere puts the caret at the
  // root's start; should the focus land that way, the saved selection is set again.
  restoreSelection();
  beginBodyChange(undefined, mergeKey);
  const placed = work();
  focusBody();
  if (!placed) saveSelection();
  endBodyChange();
  updateWordCount();
  saveBodyNow();
}

/**
 * The block holding the start of the selection: the nearest p, h1, h2, h3, div, li, ul or ol
 * between it and the body. None when there is no selection or no such element.
 * @returns {HTMLElement | null}
 */
export function getBlockElement() {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const body = els.body;
  /** @type {Node | null} */
  let node = sel.getRangeAt(0).startContainer;
  if (node.nodeType === Node.TEXT_NODE) node = node.parentNode;
  if (!node || !body.contains(node)) return null;
  while (node && node !== body) {
    if (node instanceof HTMLElement && BLOCK_TAGS.has(node.tagName)) return node;
    node = node.parentNode;
  }
  return null;
}

/**
 * Wraps a body that has text but no block child into one div and selects the div's contents,
 * so that the following command acts on the whole body.
 */
export function ensureBlockWrapper() {
  const body = els.body;
  const hasBlock = Array.from(body.children).some((c) => BLOCK_TAGS.has(c.tagName));
  if (hasBlock) return;
  if (!body.innerText.replace(/\u200B/g, '').trim()) return;
  const div = document.createElement('div');
  div.append(...Array.from(body.childNodes));
  body.append(div);
  const range = document.createRange();
  range.selectNodeContents(div);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
  setSavedRange(range);
}

/**
 * Moves a style that an editing command put on a search mark onto a span inside it. Blink and
 * WebKit style an inline element in place when the selection covers exactly its content, which
 * for a highlighted word is its search mark; the mark is unwrapped whenever the body is stored,
 * and the formatting would go with it.
 */
function keepStylesOffMarks() {
  const sel = window.getSelection();
  for (const mark of Array.from(els.body.querySelectorAll('mark.search-hit[style]'))) {
    const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    const selectsMark =
      !!range && range.intersectsNode(mark) && range.toString() === mark.textContent;
    const span = document.createElement('span');
    span.setAttribute('style', mark.getAttribute('style') ?? '');
    mark.removeAttribute('style');
    span.append(...Array.from(mark.childNodes));
    mark.append(span);
    if (selectsMark && sel) {
      // Moving the children took the selection's boundaries out of them; select them again.
      const again = document.createRange();
      again.selectNodeContents(span);
      sel.removeAllRanges();
      sel.addRange(again);
    }
  }
}

/**
 * Font family on the selection, as an inline `font-family` style.
 * @param {string} family
 */
export function applyFont(family) {
  runCommand(() => {
    exec('styleWithCSS', 'true');
    exec('fontName', family);
    keepStylesOffMarks();
  });
}

/**
 * Text colour on the selection, as an inline `color` style.
 * @param {string} color
 */
export function applyColor(color) {
  runCommand(() => {
    exec('styleWithCSS', 'true');
    exec('foreColor', color);
    keepStylesOffMarks();
  });
}

/**
 * A span that carries nothing but a font size.
 * @param {Node} node
 * @returns {node is HTMLSpanElement}
 */
function isSizeSpan(node) {
  return (
    node instanceof HTMLSpanElement &&
    node.attributes.length === 1 &&
    node.style.length === 1 &&
    node.style.fontSize !== ''
  );
}

/**
 * The size span that a range covers exactly, or null: a span with only a font size whose whole
 * text is the range's text, or, for a caret, a span that holds only its zero-width anchor with
 * the caret inside. Such a span was made by a size just applied to the same selection.
 * @param {Range} range
 * @returns {HTMLSpanElement | null}
 */
function sizeSpanAt(range) {
  const want = range.collapsed ? ZWSP : range.toString();
  if (!want) return null;
  const body = els.body;
  /** @type {Node | null} */
  let node = range.commonAncestorContainer;
  if (node.nodeType === Node.TEXT_NODE) node = node.parentNode;
  // Going up only adds text, so the walk ends at the first element holding more than the range.
  while (node && node !== body && body.contains(node) && node.textContent === want) {
    if (isSizeSpan(node)) return node;
    node = node.parentNode;
  }
  return null;
}

/**
 * Wraps the selection (or, at a caret, an empty place for the next typed text) into a new span
 * with the given font size. A selection that is exactly the span of an earlier size gets the new
 * size on that span instead, so sizes applied one after another to the same text do not nest.
 * Steps of the size controls in quick succession (a dragged slider) are one step to undo.
 * @param {number} px
 */
export function applyFontSize(px) {
  runCommand(() => {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return false;
    const range = sel.getRangeAt(0);
    const earlier = sizeSpanAt(range);
    if (earlier) {
      // The same text sized again (each step of a slider drag, each A+ or A-): the span made
      // the step before takes the new size, so one drag leaves one span, not one per step.
      earlier.style.fontSize = `${px}px`;
      return false;
    }
    const span = document.createElement('span');
    span.style.fontSize = `${px}px`;
    const wasEmpty = range.collapsed;
    span.append(range.extractContents());
    range.insertNode(span);
    const next = document.createRange();
    if (wasEmpty) {
      // WebKit and Blink both put text typed at a caret inside an empty inline element before
      // that element, so the size would not apply. A zero-width space in the span, with the
      // caret behind it, keeps the typing inside.
      const anchor = document.createTextNode(ZWSP);
      span.append(anchor);
      next.setStart(anchor, 1);
      next.collapse(true);
    } else {
      next.selectNodeContents(span);
    }
    sel.removeAllRanges();
    sel.addRange(next);
    setSavedRange(next);
    return true;
  }, 'font-size');
}

/**
 * Size and weight of a text type on the block at the selection; the element kind stays.
 * @param {string} format  "p", "h1" or "h2"
 */
export function applyTextType(format) {
  const type = TEXT_TYPES[format];
  if (!type) return;
  runCommand(() => {
    const block = getBlockElement();
    if (!block) return;
    block.style.fontSize = type.size;
    block.style.fontWeight = type.weight;
  });
}

/**
 * True when a block carries the size and weight of a heading text type.
 * @param {HTMLElement} block
 */
function isHeadingBlock(block) {
  const { fontSize, fontWeight } = block.style;
  return ['h1', 'h2'].some(
    (f) => TEXT_TYPES[f].size === fontSize && (fontWeight === 'bold' || fontWeight === '700')
  );
}

/** The heading block whose end the caret stood at when Enter was pressed; null otherwise. */
/** @type {HTMLElement | null} */
let headingLeft = null;

/**
 * Enter at the end of a heading line: the engine makes the new line a copy of the heading's
 * block, size and weight included, so the text typed (or a table pasted) there would be a
 * heading too. Before the engine's change the block is noted; the new line loses the copied
 * text type once it is there. Enter inside a heading splits it, and both halves stay headings.
 * @param {InputEvent} e
 */
function onHeadingBeforeInput(e) {
  headingLeft = null;
  if (e.inputType !== 'insertParagraph' || isReadOnly()) return;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
  const block = getBlockElement();
  if (!block || !isHeadingBlock(block)) return;
  const rest = document.createRange();
  const caret = sel.getRangeAt(0);
  rest.setStart(caret.startContainer, caret.startOffset);
  rest.setEnd(block, block.childNodes.length);
  const after = rest.cloneContents();
  if (after.textContent?.split(ZWSP).join('') || after.querySelector('img, table, .media-block'))
    return;
  headingLeft = block;
}

/** @param {InputEvent} e */
function onHeadingInput(e) {
  const left = headingLeft;
  headingLeft = null;
  if (!left || e.inputType !== 'insertParagraph') return;
  const line = getBlockElement();
  if (!line || line === left || !isHeadingBlock(line)) return;
  line.style.removeProperty('font-size');
  line.style.removeProperty('font-weight');
  if (!line.getAttribute('style')) line.removeAttribute('style');
}

/**
 * Alignment of the selected blocks.
 * @param {string} align  "left", "center" or "right"
 */
export function applyAlign(align) {
  const command = JUSTIFY[align];
  if (!command) return;
  runCommand(() => {
    ensureBlockWrapper();
    exec('styleWithCSS', 'true');
    exec(command);
  });
}

/**
 * Replaces every list of the body by its items' content, each item becoming a div. Lists are
 * taken from the last to the first so that nested lists go before the lists that hold them.
 * The selection's boundary nodes move with the content and are put back afterwards.
 */
function dissolveLists() {
  const body = els.body;
  const sel = window.getSelection();
  const before = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
  const bounds = before && {
    sc: before.startContainer,
    so: before.startOffset,
    ec: before.endContainer,
    eo: before.endOffset,
  };
  const lists = Array.from(body.querySelectorAll('ul, ol'));
  for (let i = lists.length - 1; i >= 0; i--) {
    const list = lists[i];
    const items = Array.from(list.querySelectorAll('li'));
    for (let j = items.length - 1; j >= 0; j--) {
      const div = document.createElement('div');
      div.append(...Array.from(items[j].childNodes));
      items[j].replaceWith(div);
    }
    list.before(...Array.from(list.childNodes));
    list.remove();
  }
  if (sel && bounds && body.contains(bounds.sc) && body.contains(bounds.ec)) {
    try {
      const range = document.createRange();
      range.setStart(bounds.sc, bounds.so);
      range.setEnd(bounds.ec, bounds.eo);
      sel.removeAllRanges();
      sel.addRange(range);
    } catch {
      // A boundary that no longer fits its node leaves the selection where the moves put it.
    }
  }
}

/**
 * Wraps the body's direct child that holds the selection's start into a one-item list; the
 * child element itself is dropped. Blink and WebKit answer false from document.execCommand when
 * they did not carry a command out (the command is not enabled for the current selection); the
 * list is then built here instead.
 * @param {string} tag  "ul" or "ol"
 */
function listFallback(tag) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const body = els.body;
  /** @type {Node | null} */
  let node = sel.getRangeAt(0).startContainer;
  if (node.nodeType === Node.TEXT_NODE) node = node.parentNode;
  if (!node || node === body || !body.contains(node)) return;
  while (node.parentNode && node.parentNode !== body) node = node.parentNode;
  if (!(node instanceof Element) || node.tagName === 'UL' || node.tagName === 'OL') return;
  const list = document.createElement(tag);
  const item = document.createElement('li');
  item.append(...Array.from(node.childNodes));
  list.append(item);
  node.replaceWith(list);
  const range = document.createRange();
  range.selectNodeContents(item);
  range.collapse(false);
  sel.removeAllRanges();
  sel.addRange(range);
}

/**
 * Takes a list out of the `p` it was put in. Blink and WebKit make a list inside the `p` that
 * held the paragraph; the HTML parser never nests a list in a `p`, so a stored body would come
 * back with the list moved out and empty paragraphs around it. A `p` that holds nothing but
 * its list is replaced by the list, which takes over the paragraph's inline style.
 */
function liftListsOutOfParagraphs() {
  for (const list of Array.from(els.body.querySelectorAll('p > ul, p > ol'))) {
    const paragraph = /** @type {HTMLElement} */ (list.parentElement);
    const onlyList = Array.from(paragraph.childNodes).every(
      (n) =>
        n === list ||
        (n.nodeType === Node.TEXT_NODE && !n.textContent?.replace(/\u200B/g, '').trim()) ||
        n.nodeName === 'BR'
    );
    if (!onlyList) continue;
    const style = paragraph.getAttribute('style');
    if (style && !list.hasAttribute('style')) list.setAttribute('style', style);
    paragraph.replaceWith(list);
  }
}

/**
 * Lists and clearing.
 * @param {string} cmd  "clearFormat", "insertUnorderedList" or "insertOrderedList"
 */
export function applyFormat(cmd) {
  runCommand(() => {
    ensureBlockWrapper();
    exec('styleWithCSS', 'true');
    if (cmd === 'clearFormat') {
      dissolveLists();
      exec('justifyLeft');
      exec('removeFormat');
    } else if (cmd === 'insertUnorderedList' || cmd === 'insertOrderedList') {
      if (!exec(cmd)) listFallback(cmd === 'insertUnorderedList' ? 'ul' : 'ol');
      liftListsOutOfParagraphs();
    }
  });
}

/** Empties the body after a confirmation; the stored content becomes the empty string. */
function clearContent() {
  if (isReadOnly()) {
    toast('废纸篓中的记事不能编辑');
    return;
  }
  if (!window.confirm('确定要清空当前内容吗？')) return;
  flushSaveContent();
  const body = els.body;
  beginBodyChange();
  body.replaceChildren();
  endBodyChange(null);
  deselectMedia();
  updateWordCount();
  saveBodyNow();
  body.focus();
}

/**
 * Moves the class `selected` within a group to the one element `chosen`.
 * @param {Iterable<Element>} group
 * @param {Element | null} chosen
 */
function markSelected(group, chosen) {
  for (const item of group) markItem(item, item === chosen);
}

/**
 * Shows whether a panel item is the chosen one, to the eye and to assistive technology.
 * @param {Element} item
 * @param {boolean} chosen
 */
function markItem(item, chosen) {
  item.classList.toggle('selected', chosen);
  item.setAttribute('aria-pressed', chosen ? 'true' : 'false');
}

/** Marks the text-type and alignment items that match the panel state. */
function renderParagraphMarks() {
  const panel = els.paragraphPanel;
  for (const item of panel.querySelectorAll('[data-format]')) {
    markItem(item, /** @type {HTMLElement} */ (item).dataset.format === currentFormatType);
  }
  for (const item of panel.querySelectorAll('[data-align]')) {
    markItem(item, /** @type {HTMLElement} */ (item).dataset.align === currentAlignType);
  }
}

/** The first family named in a font-family list, without quotes. @param {string} list */
function firstFamily(list) {
  return list
    .split(',')[0]
    .trim()
    .replace(/^['"]|['"]$/g, '');
}

/**
 * Marks the font items whose first family is defined by the page (a local font with stand-ins)
 * and has none of its fonts on this system: they are drawn in a fallback, and say so.
 * @param {HTMLElement} item
 * @param {string} family the entry's font-family list
 */
function markIfMissing(item, family) {
  const name = firstFamily(family);
  const faces = Array.from(document.fonts).filter(
    (face) => face.family.replace(/^['"]|['"]$/g, '') === name
  );
  if (faces.length === 0) return;
  Promise.allSettled(faces.map((face) => face.load())).then((results) => {
    if (results.every((r) => r.status === 'rejected')) {
      item.classList.add('font-missing');
      item.title = '本机没有这种字体，以替代字体显示';
    }
  });
}

/** Builds the font and colour lists from their tables. */
function buildFontPanel() {
  const { fontList, colorList } = els;
  fonts.forEach((font, i) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'font-item';
    markItem(item, i === 0);
    item.textContent = font.name;
    item.style.fontFamily = font.family;
    item.addEventListener('click', () => {
      markSelected(fontList.children, item);
      applyFont(font.family);
    });
    fontList.append(item);
  });
  colors.forEach((color, i) => {
    const swatch = document.createElement('button');
    swatch.type = 'button';
    swatch.className = 'color-item';
    markItem(swatch, i === 2);
    swatch.title = colorName(color);
    swatch.setAttribute('aria-label', colorName(color));
    swatch.dataset.color = color;
    swatch.style.backgroundColor = color;
    swatch.addEventListener('click', () => {
      markSelected(colorList.children, swatch);
      applyColor(color);
    });
    colorList.append(swatch);
  });
}

/** True once the font items have been checked for fonts missing on this system. */
let fontsChecked = false;

/**
 * Checks each font item for a missing font, once, when the panel is first opened: looking up a
 * family's local fonts costs the engine a system font search per name (about 0.3 s of the page's
 * main thread for the whole list), and the panel's drawing needs those fonts only then.
 */
function checkFontsOnce() {
  if (fontsChecked) return;
  fontsChecked = true;
  fonts.forEach((font, i) => {
    const item = els.fontList.children[i];
    if (item instanceof HTMLElement) markIfMissing(item, font.family);
  });
}

/** Sets up the two panels, their tool buttons and the clear-content button. */
export function initFormat() {
  const { fontPanel, paragraphPanel, fontSizeSlider: slider } = els;
  buildFontPanel();
  els.body.addEventListener('beforeinput', onHeadingBeforeInput);
  els.body.addEventListener('input', (e) => onHeadingInput(/** @type {InputEvent} */ (e)));

  const fontBtn = els.fontToolBtn;
  fontBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    checkFontsOnce();
    togglePanel(fontBtn, fontPanel);
  });
  const paragraphBtn = els.paragraphToolBtn;
  paragraphBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    togglePanel(paragraphBtn, paragraphPanel);
  });

  slider.addEventListener('input', () => applyFontSize(parseInt(slider.value, 10)));
  for (const btn of fontPanel.querySelectorAll('[data-size-action]')) {
    btn.addEventListener('click', () => {
      const step =
        /** @type {HTMLElement} */ (btn).dataset.sizeAction === 'increase'
          ? FONT_SIZE_STEP
          : -FONT_SIZE_STEP;
      const px = Math.min(
        FONT_SIZE_MAX,
        Math.max(FONT_SIZE_MIN, parseInt(slider.value, 10) + step)
      );
      slider.value = String(px);
      applyFontSize(px);
    });
  }

  for (const item of paragraphPanel.querySelectorAll('[data-format]')) {
    item.addEventListener('click', () => {
      currentFormatType = /** @type {HTMLElement} */ (item).dataset.format ?? 'p';
      applyTextType(currentFormatType);
      renderParagraphMarks();
    });
  }
  for (const item of paragraphPanel.querySelectorAll('[data-align]')) {
    item.addEventListener('click', () => {
      currentAlignType = /** @type {HTMLElement} */ (item).dataset.align ?? 'left';
      applyAlign(currentAlignType);
      renderParagraphMarks();
    });
  }
  const formatItems = paragraphPanel.querySelectorAll('[data-cmd]');
  for (const item of formatItems) {
    item.addEventListener('click', () => {
      const cmd = /** @type {HTMLElement} */ (item).dataset.cmd ?? '';
      applyFormat(cmd);
      if (cmd === 'clearFormat') {
        markSelected(formatItems, null);
        currentFormatType = 'p';
        currentAlignType = 'left';
        renderParagraphMarks();
      } else {
        markSelected(formatItems, item);
      }
    });
  }

  markSelected(formatItems, null);
  renderParagraphMarks();

  els.trashBtn.addEventListener('click', clearContent);
}
