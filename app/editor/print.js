// Printing the open note: the host's print dialog (pellimoHost.print) or, where the host has
// none, the engine's own (window.print). The print styles (styles/print.css) leave the note's
// name as a heading and its body with its pictures and tables; with no note open nothing
// happens.
import { els } from '../ui/elements.js';
import { subscribe } from '../store/events.js';
import { noteById } from '../store/operations.js';
import { displayName } from '../store/formats.js';
import { currentFileId, subscribeView } from '../state/view.js';

/** The printed heading follows the open note's name, so a print started anywhere has it. */
function updatePrintTitle() {
  const note = noteById(currentFileId);
  const name = note ? displayName(note) : '';
  if (els.printTitle.textContent !== name) els.printTitle.textContent = name;
}

/**
 * Prints the open note. Returns whether a note was open.
 * @returns {boolean}
 */
export function printNote() {
  if (!noteById(currentFileId)) return false;
  updatePrintTitle();
  const host = window.pellimoHost;
  if (host && typeof host.print === 'function') {
    host.print().catch(() => window.print());
  } else {
    window.print();
  }
  return true;
}

/** The print button, and the heading kept in step with the open note. */
export function initPrint() {
  els.printToolBtn.addEventListener('click', () => printNote());
  subscribeView((change) => {
    if (change === 'open') updatePrintTitle();
  });
  subscribe((change) => {
    if (change.kind === 'notes') updatePrintTitle();
  });
}
