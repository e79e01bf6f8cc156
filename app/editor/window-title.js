// The document's title names the open note, "<name> – Pellimo", or is "Pellimo" when no note is
// open. The host shows it as the window's title, so the task switcher tells windows apart.
import { subscribe } from '../store/events.js';
import { noteById } from '../store/operations.js';
import { displayName } from '../store/formats.js';
import { currentFileId, subscribeView } from '../state/view.js';

/** The application's name: the page's title with no note open. */
export const APP_TITLE = 'Pellimo';

/**
 * The title for the open note (none: undefined).
 * @param {import('../types.js').NoteRecord | undefined} note
 */
export function windowTitle(note) {
  return note ? `${displayName(note)} – ${APP_TITLE}` : APP_TITLE;
}

function updateWindowTitle() {
  const title = windowTitle(noteById(currentFileId));
  if (document.title !== title) document.title = title;
}

/** Keeps the title in step with the open note and its name. */
export function initWindowTitle() {
  subscribeView((change) => {
    if (change === 'open') updateWindowTitle();
  });
  subscribe((change) => {
    if (change.kind === 'notes') updateWindowTitle();
  });
}
