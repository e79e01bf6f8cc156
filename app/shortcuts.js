// The page's keyboard shortcuts, on the whole document:
//   Ctrl+N  a new note, its title focused and selected;
//   Ctrl+F  the find panel, its field focused;
//   Ctrl+K, Ctrl+L  the list's search box (the sidebar shown first);
//   Ctrl+S  nothing to do, everything is stored already: a pending body save is carried out;
//   Ctrl+P  the open note printed (nothing with none open).
// Ctrl+W and Ctrl+Q are the host's: they close the window through its closing sequence, so the
// page leaves them alone. Enter in the title moves on to the body.
// The keys reach into the editor and the sidebar, so they are wired here at the top, beside
// index.js, and not in ui/, which imports nothing of the page above it.
import { els } from './ui/elements.js';
import { flushSaveContent } from './editor/editing.js';
import { isFindPanelOpen } from './editor/panels.js';
import { printNote } from './editor/print.js';
import { newNote } from './sidebar/list.js';
import { showSidebar } from './sidebar/layout.js';

/** @param {KeyboardEvent} e */
function onKeyDown(e) {
  if (e.isComposing || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
  switch (e.key.toLowerCase()) {
    case 'n':
      if (newNote()) {
        els.title.focus();
        els.title.select();
      }
      break;
    case 'f':
      if (!isFindPanelOpen()) els.searchToolBtn.click();
      els.findInput.focus();
      els.findInput.select();
      break;
    case 'k':
    case 'l':
      showSidebar();
      els.searchInput.focus();
      els.searchInput.select();
      break;
    case 's':
      flushSaveContent();
      break;
    case 'p':
      printNote();
      break;
    default:
      return;
  }
  e.preventDefault();
}

/** Enter in the title: the caret goes to the start of the body. */
function onTitleKeyDown(/** @type {KeyboardEvent} */ e) {
  if (e.key !== 'Enter' || e.isComposing || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey)
    return;
  e.preventDefault();
  const body = els.body;
  body.focus();
  const caret = document.createRange();
  caret.selectNodeContents(body);
  caret.collapse(true);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(caret);
}

/** Wires the shortcuts. */
export function initShortcuts() {
  document.addEventListener('keydown', onKeyDown);
  els.title.addEventListener('keydown', onTitleKeyDown);
}
