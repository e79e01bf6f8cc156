// The picture selection: which picture block in the body is selected, and the selection frame
// `mediaResizer` laid over it. Tables are media blocks too, but they are never selected.
import { els } from '../ui/elements.js';
import { inBody } from './body.js';

/** The selected picture block, or null. @type {HTMLElement | null} */
export let selectedMedia = null;

/** The scrolling area around the body; pictures out of its sight hide the frame. */
export function editorArea() {
  return /** @type {HTMLElement} */ (els.body.closest('.editor-area') || els.body.parentElement);
}

/** @param {Element} el */
export function isTable(el) {
  return el.tagName === 'TABLE';
}

/**
 * Lays the frame over a box in window coordinates. The frame is cut to the editor area: the
 * parts of it (and of its handles) that would stand over the title line, the bottom panels or
 * the tool bar are neither drawn nor hit, so a handle never swallows a click meant for them.
 * @param {{left: number, top: number, width: number, height: number}} r
 */
export function placeFrame(r) {
  const frame = els.mediaResizer;
  frame.style.left = `${r.left}px`;
  frame.style.top = `${r.top}px`;
  frame.style.width = `${r.width}px`;
  frame.style.height = `${r.height}px`;
  // The clip path is in the frame's own coordinates; a polygon, unlike inset(), may reach
  // beyond the frame's box, where the handles stick out.
  const a = editorArea().getBoundingClientRect();
  const left = a.left - r.left;
  const top = a.top - r.top;
  const right = a.right - r.left;
  const bottom = a.bottom - r.top;
  frame.style.clipPath = `polygon(${left}px ${top}px, ${right}px ${top}px, ${right}px ${bottom}px, ${left}px ${bottom}px)`;
}

/** Places the selection frame over the selected picture, or hides it while the picture is out of sight. */
export function positionResizer() {
  if (!selectedMedia) return;
  const r = selectedMedia.getBoundingClientRect();
  const a = editorArea().getBoundingClientRect();
  if (r.bottom < a.top || r.top > a.bottom || r.right < a.left || r.left > a.right) {
    els.mediaResizer.style.display = 'none';
    return;
  }
  els.mediaResizer.style.display = '';
  placeFrame(r);
}

/**
 * Selects a picture's block and shows the frame over it. Tables and blocks outside the body are
 * refused.
 * @param {Element | null} el
 */
export function selectMedia(el) {
  if (!(el instanceof HTMLElement) || !inBody(el) || isTable(el)) return;
  selectedMedia = el;
  els.mediaResizer.classList.add('active');
  positionResizer();
  const img = el.querySelector('img');
  if (img && !img.complete) {
    img.addEventListener('load', () => positionResizer(), { once: true });
  }
}

/** Drops the picture selection (the frame hides). */
export function deselectMedia() {
  selectedMedia = null;
  els.mediaResizer.classList.remove('active');
  els.mediaResizer.style.display = 'none';
}

/**
 * The media block (picture block or table) at a pointer event, or null.
 * @param {MouseEvent} e
 * @returns {HTMLElement | null}
 */
export function mediaBlockFromEvent(e) {
  const target =
    e.target instanceof Element
      ? e.target
      : e.target instanceof Node
        ? e.target.parentElement
        : null;
  /** @type {Element | null} */
  let block = target ? target.closest('.media-block') : null;
  if (!block) {
    const top = document.elementFromPoint(e.clientX, e.clientY);
    block = top ? top.closest('.media-block') : null;
  }
  return block instanceof HTMLElement && inBody(block) ? block : null;
}
