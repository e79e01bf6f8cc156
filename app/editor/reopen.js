// Showing the open note again after its stored version was replaced from outside (a merge took
// another computer's version), with the caret where it was as far as the new text allows.
import { els } from '../ui/elements.js';
import { loadFile } from './editing.js';
import { selectionUnits, applySelectionUnits } from './history.js';

/**
 * Opens `id` again; a caret or selection in the body or the title stays at the same place in
 * the text (at the end when the text is now shorter).
 * @param {string} id
 */
export function reopenNote(id) {
  const active = document.activeElement;
  const inBody = active === els.body;
  const inTitle = active === els.title;
  const sel = inBody ? selectionUnits(els.body) : null;
  const titleSel = inTitle ? [els.title.selectionStart ?? 0, els.title.selectionEnd ?? 0] : null;
  loadFile(id);
  if (inBody) {
    els.body.focus();
    try {
      applySelectionUnits(els.body, sel);
    } catch (_) {
      applySelectionUnits(els.body, null);
    }
  } else if (titleSel) {
    els.title.focus();
    const length = els.title.value.length;
    els.title.setSelectionRange(Math.min(titleSel[0], length), Math.min(titleSel[1], length));
  }
}
