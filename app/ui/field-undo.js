// Undo and redo in one-line text fields (the title, the list's search box, find and replace).
// WebKitGTK binds no undo keys, and the engine's undo history is one for the whole page: run
// from a field it would undo the body's last engine step instead when that came later. So each
// field keeps its own short history of values, grouped like typing in the body, and the keys
// and the engine's own undo requests run it.

/** A pause in typing of at least this many ms starts a new step. */
const PAUSE_MS = 1000;
/** Steps kept per field. */
const MAX_STEPS = 100;

/** @typedef {{value: string, start: number, end: number}} FieldState */

/**
 * The undo keys: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo.
 * @param {KeyboardEvent} e
 * @returns {'undo' | 'redo' | null}
 */
export function undoKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/**
 * Gives a text field its own undo history.
 * @param {HTMLInputElement} field
 */
export function attachFieldUndo(field) {
  /** @type {FieldState[]} */
  let undoStack = [];
  /** @type {FieldState[]} */
  let redoStack = [];
  /** The value after the last change the history saw; another value was set by the page. */
  let known = field.value;
  /** The open typing step: its kind and when its last input came. */
  /** @type {{kind: string, at: number, end: number} | null} */
  let typing = null;

  /** @returns {FieldState} */
  const state = () => ({
    value: field.value,
    start: field.selectionStart ?? 0,
    end: field.selectionEnd ?? 0,
  });

  /** @param {FieldState} s */
  function apply(s) {
    field.value = s.value;
    known = s.value;
    field.setSelectionRange(s.start, s.end);
    typing = null;
    // The field's own input handling (storing the title, searching) follows as for typing.
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }

  /** @param {FieldState[]} from @param {FieldState[]} to */
  function move(from, to) {
    if (field.value !== known) {
      // The page put another text in since: nothing of the old history applies.
      undoStack = [];
      redoStack = [];
      typing = null;
      return;
    }
    const s = from.pop();
    if (!s) return;
    to.push(state());
    apply(s);
  }

  field.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      if (e.inputType === 'historyUndo') move(undoStack, redoStack);
      else move(redoStack, undoStack);
      return;
    }
    if (field.value !== known) {
      // The page put another text in (another note's title): its history starts afresh.
      undoStack = [];
      redoStack = [];
      typing = null;
    }
    const kind =
      e.isComposing || e.inputType === 'insertCompositionText'
        ? 'compose'
        : e.inputType.startsWith('delete')
          ? 'delete'
          : e.inputType === 'insertText'
            ? 'insert'
            : e.inputType;
    const now = Date.now();
    const joins =
      typing !== null &&
      typing.kind === kind &&
      (kind === 'compose' ||
        ((kind === 'insert' || kind === 'delete') &&
          now - typing.at < PAUSE_MS &&
          field.selectionStart === typing.end));
    if (!joins) {
      undoStack.push(state());
      if (undoStack.length > MAX_STEPS) undoStack.shift();
      redoStack = [];
      typing = { kind, at: now, end: -1 };
    }
  });
  field.addEventListener('input', () => {
    known = field.value;
    if (typing) {
      typing.at = Date.now();
      typing.end = field.selectionEnd ?? -1;
    }
  });
  field.addEventListener('keydown', (e) => {
    const action = undoKey(e);
    if (!action || e.isComposing) return;
    e.preventDefault();
    if (action === 'undo') move(undoStack, redoStack);
    else move(redoStack, undoStack);
  });
}
