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
 * One history of a field: the steps to undo and redo, the value after the last change it saw
 * (another value was set by the page), and the open typing step (its kind, when its last input
 * came and where its caret ended).
 * @typedef {object} FieldHistory
 * @property {FieldState[]} undoStack
 * @property {FieldState[]} redoStack
 * @property {string} known
 * @property {{kind: string, at: number, end: number} | null} typing
 */

/** Histories kept per field for the things it has shown (the title: the notes opened). */
const MAX_HISTORIES = 50;

/**
 * Gives a text field its own undo history. With `owner`, the field keeps one history per thing
 * it shows (the title field: per note), so that undo never brings back what was typed for
 * another one, even where both showed the same text.
 * @param {HTMLInputElement} field
 * @param {{owner?: () => string | null}} [opts]  what the field shows now
 */
export function attachFieldUndo(field, opts = {}) {
  const ownerOf = opts.owner ?? (() => '');
  /** @type {Map<string | null, FieldHistory>} */
  const histories = new Map();

  /** @returns {FieldHistory} */
  const fresh = () => ({ undoStack: [], redoStack: [], known: field.value, typing: null });

  /** The history of what the field shows now; it starts afresh when the page set another text. */
  function current() {
    const owner = ownerOf();
    let h = histories.get(owner);
    if (h) {
      // Most recently used last, so that the oldest is the first to go.
      histories.delete(owner);
    } else {
      h = fresh();
      if (histories.size >= MAX_HISTORIES) {
        const oldest = histories.keys().next();
        if (!oldest.done) histories.delete(oldest.value);
      }
    }
    histories.set(owner, h);
    if (field.value !== h.known) Object.assign(h, fresh());
    return h;
  }

  /** @returns {FieldState} */
  const state = () => ({
    value: field.value,
    start: field.selectionStart ?? 0,
    end: field.selectionEnd ?? 0,
  });

  /** @param {FieldHistory} h @param {FieldState} s */
  function apply(h, s) {
    field.value = s.value;
    h.known = s.value;
    field.setSelectionRange(s.start, s.end);
    h.typing = null;
    // The field's own input handling (storing the title, searching) follows as for typing.
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }

  /** @param {'undo' | 'redo'} action */
  function move(action) {
    const h = current();
    const [from, to] = action === 'undo' ? [h.undoStack, h.redoStack] : [h.redoStack, h.undoStack];
    const s = from.pop();
    if (!s) return;
    to.push(state());
    apply(h, s);
  }

  field.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      move(e.inputType === 'historyUndo' ? 'undo' : 'redo');
      return;
    }
    const h = current();
    const kind =
      e.isComposing || e.inputType === 'insertCompositionText'
        ? 'compose'
        : e.inputType.startsWith('delete')
          ? 'delete'
          : e.inputType === 'insertText'
            ? 'insert'
            : e.inputType;
    const now = Date.now();
    const typing = h.typing;
    const joins =
      typing !== null &&
      typing.kind === kind &&
      (kind === 'compose' ||
        ((kind === 'insert' || kind === 'delete') &&
          now - typing.at < PAUSE_MS &&
          field.selectionStart === typing.end));
    if (!joins) {
      h.undoStack.push(state());
      if (h.undoStack.length > MAX_STEPS) h.undoStack.shift();
      h.redoStack = [];
      h.typing = { kind, at: now, end: -1 };
    }
  });
  field.addEventListener('input', () => {
    const h = histories.get(ownerOf());
    if (!h) return;
    h.known = field.value;
    if (h.typing) {
      h.typing.at = Date.now();
      h.typing.end = field.selectionEnd ?? -1;
    }
  });
  field.addEventListener('keydown', (e) => {
    const action = undoKey(e);
    if (!action || e.isComposing) return;
    e.preventDefault();
    move(action);
  });
}
