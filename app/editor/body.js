// Facts about the note body that every editor module shares.
import { els } from '../ui/elements.js';

/**
 * The zero-width space the editor puts where the caret needs a text node to stand in (after a
 * picture, in a new list item, in an empty body).
 */
export const ZWSP = '\u200B';

/** The elements the block commands treat as blocks: paragraphs, headings, divisions and lists. */
export const BLOCK_TAGS = new Set(['P', 'H1', 'H2', 'H3', 'DIV', 'LI', 'UL', 'OL']);

/**
 * True when `node` is the body or lies inside it.
 * @param {Node | null | undefined} node
 */
export function inBody(node) {
  return !!node && els.body.contains(node);
}
