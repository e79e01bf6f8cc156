// The undo history of one rich-text body: snapshots of the body's markup plus its selection,
// each taken before a change. Typing is grouped into one step the way text editors group it;
// every other change (a formatting command, a paste, a picture gesture) is one step of its own.
// The module knows only the DOM: which body, how to serialise it and when changes happen is
// told by its caller.

/**
 * A selection as two positions counted in units from the start of the body (see `unitsAt`).
 * @typedef {{start: number, end: number}} SelUnits
 */
/**
 * One step: the body before a change (`html`, `sel`) and where the selection stood right after
 * that change (`after`), so that the opposite move can put the caret back there.
 * @typedef {{html: string, sel: SelUnits | null, after: SelUnits | null}} Step
 */
/**
 * What an undo or redo put in place.
 * @typedef {{html: string, sel: SelUnits | null}} Restored
 */

/** Steps kept at most; the oldest go first. */
export const MAX_STEPS = 200;
/** Markup kept at most across both stacks, in UTF-16 code units; the oldest steps go first. */
export const MAX_CHARS = 16 * 1024 * 1024;
/** A pause in typing of at least this many ms starts a new step. */
export const TYPING_PAUSE_MS = 1000;

// ---- Positions as units ----------------------------------------------------------------------
//
// A position is counted as the number of units before it in document order: each character of a
// text node is one unit, each element one unit where it opens. Search marks and table sections
// count nothing: marks are unwrapped in a stored body, and the HTML parser adds a `tbody` to a
// table that was built without one, so both must not shift the positions behind them. Empty and
// split text nodes count the same as one merged node, so a position survives the round trip
// through the serialised markup.

/** @param {Node} node */
function isTransparent(node) {
  if (!(node instanceof Element)) return false;
  const tag = node.tagName;
  if (tag === 'TBODY' || tag === 'THEAD' || tag === 'TFOOT') return true;
  return tag === 'MARK' && node.classList.contains('search-hit');
}

/** @param {Node} node */
function ownUnits(node) {
  if (node.nodeType === Node.TEXT_NODE) return /** @type {Text} */ (node).data.length;
  if (node.nodeType === Node.ELEMENT_NODE) return isTransparent(node) ? 0 : 1;
  return 0;
}

/** Elements the caret never goes into: void elements and blocks that are not editable. */
function isClosed(/** @type {Node} */ node) {
  if (!(node instanceof Element)) return false;
  if (node.getAttribute('contenteditable') === 'false') return true;
  return /^(IMG|BR|HR|INPUT|VIDEO|AUDIO|CANVAS|SVG|svg)$/.test(node.tagName);
}

/** @param {Node} node */
function subtreeUnits(node) {
  let n = ownUnits(node);
  for (let c = node.firstChild; c; c = c.nextSibling) n += subtreeUnits(c);
  return n;
}

/**
 * Units before `target` in document order inside `root` (its ancestors' openings included),
 * or -1 when `target` is not inside `root`.
 * @param {Node} root
 * @param {Node} target
 */
function unitsBefore(root, target) {
  let total = 0;
  /** @param {Node} parent @returns {boolean} */
  const walk = (parent) => {
    for (let c = parent.firstChild; c; c = c.nextSibling) {
      if (c === target) return true;
      if (c.contains(target)) {
        total += ownUnits(c);
        return walk(c);
      }
      total += subtreeUnits(c);
    }
    return false;
  };
  return walk(root) ? total : -1;
}

/**
 * The position (container, offset) as units from the start of `root`; null when it lies
 * outside `root`.
 * @param {Node} root
 * @param {Node} container
 * @param {number} offset
 */
export function unitsAt(root, container, offset) {
  if (container !== root && !root.contains(container)) return null;
  if (container.nodeType === Node.TEXT_NODE) {
    const before = unitsBefore(root, container);
    return before < 0 ? null : before + offset;
  }
  const kids = container.childNodes;
  if (offset < kids.length) {
    const before = unitsBefore(root, kids[offset]);
    return before < 0 ? null : before;
  }
  // The end of the container: everything in it comes before.
  if (container === root) return subtreeUnits(root) - ownUnits(root);
  const before = unitsBefore(root, container);
  return before < 0 ? null : before + subtreeUnits(container);
}

/**
 * The position `units` from the start of `root`, preferring a place inside text. Past the end
 * it is the end of `root`.
 * @param {Node} root
 * @param {number} units
 * @returns {[Node, number]}
 */
export function positionAt(root, units) {
  let left = Math.max(0, units);
  /** @param {Node} parent @returns {[Node, number] | null} */
  const find = (parent) => {
    const kids = parent.childNodes;
    for (let i = 0; i < kids.length; i++) {
      const c = kids[i];
      if (c.nodeType === Node.TEXT_NODE) {
        const len = /** @type {Text} */ (c).data.length;
        if (left <= len) return [c, left];
        left -= len;
      } else if (c.nodeType === Node.ELEMENT_NODE) {
        if (left === 0 && !isTransparent(c)) return [parent, i];
        if (isClosed(c)) {
          left -= subtreeUnits(c);
          if (left === 0) {
            const next = c.nextSibling;
            return next && next.nodeType === Node.TEXT_NODE ? [next, 0] : [parent, i + 1];
          }
          continue;
        }
        left -= ownUnits(c);
        const inner = find(c);
        if (inner) return inner;
      }
    }
    return left === 0 ? [parent, kids.length] : null;
  };
  return find(root) ?? [root, root.childNodes.length];
}

/**
 * The document's selection as units inside `root`; null when it is not inside `root`.
 * @param {Node} root
 * @returns {SelUnits | null}
 */
export function selectionUnits(root) {
  const sel = root.ownerDocument?.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  return rangeUnits(root, sel.getRangeAt(0));
}

/**
 * A range as units inside `root`; null when it is not inside `root`.
 * @param {Node} root
 * @param {AbstractRange} range
 * @returns {SelUnits | null}
 */
export function rangeUnits(root, range) {
  const start = unitsAt(root, range.startContainer, range.startOffset);
  const end = unitsAt(root, range.endContainer, range.endOffset);
  return start === null || end === null ? null : { start, end };
}

/**
 * Makes `sel` the document's selection inside `root`; with no `sel`, a caret at the end.
 * @param {Node} root
 * @param {SelUnits | null} sel
 */
export function applySelectionUnits(root, sel) {
  const doc = /** @type {Document} */ (root.ownerDocument);
  const range = doc.createRange();
  if (sel) {
    const [sc, so] = positionAt(root, sel.start);
    range.setStart(sc, so);
    if (sel.end !== sel.start) {
      const [ec, eo] = positionAt(root, sel.end);
      range.setEnd(ec, eo);
    }
  } else {
    range.selectNodeContents(root);
    range.collapse(false);
  }
  const s = doc.getSelection();
  s?.removeAllRanges();
  s?.addRange(range);
  return range;
}

// ---- The history -----------------------------------------------------------------------------

/**
 * @typedef {object} HistoryOptions
 * @property {() => HTMLElement} root  the body
 * @property {() => string} serialize  the body's markup as stored (what a restore puts back)
 * @property {() => number} [now]  clock for grouping typing
 * @property {number} [maxSteps]
 * @property {number} [maxChars]
 */

/**
 * The kinds of typing: consecutive typing of one kind joins one step.
 * `alone` makes a change its own step (a paste by the engine, a cut, a drop, a spelling
 * replacement); `sticky` joins the open step of the same kind whatever the caret and the time
 * (an input method's composition).
 * @typedef {{alone?: boolean, sticky?: boolean, breakBefore?: boolean}} TypingOptions
 */

/** @param {HistoryOptions} options */
export function createHistory(options) {
  const { root, serialize } = options;
  const now = options.now ?? (() => Date.now());
  const maxSteps = options.maxSteps ?? MAX_STEPS;
  const maxChars = options.maxChars ?? MAX_CHARS;

  /** @type {Step[]} */
  let undoStack = [];
  /** @type {Step[]} */
  let redoStack = [];
  /**
   * The open step of typing: its kind, when the last input came, and a live range at the caret
   * after it (a live range follows later changes of the DOM, so it marks where typing goes on).
   * @type {{step: Step, kind: string, alone: boolean, at: number, caret: Range | null} | null}
   */
  let typing = null;
  /** The step of a command under way, until `commit`. @type {Step | null} */
  let pending = null;
  /**
   * The last command that asked to merge with its like (a size slider dragged step by step):
   * its key, its step and when it ended.
   * @type {{key: string, step: Step, at: number} | null}
   */
  let lastMerge = null;

  const chars = () =>
    undoStack.reduce((n, s) => n + s.html.length, 0) +
    redoStack.reduce((n, s) => n + s.html.length, 0);

  /** Drops the oldest steps beyond the limits; the newest step of each stack always stays. */
  function trim() {
    while (undoStack.length > maxSteps) undoStack.shift();
    while (redoStack.length > maxSteps) redoStack.shift();
    while (redoStack.length > 1 && chars() > maxChars) redoStack.shift();
    while (undoStack.length > 1 && chars() > maxChars) undoStack.shift();
  }

  /** Ends the open typing step, fixing where its caret ended. */
  function closeTyping() {
    if (!typing) return;
    if (typing.caret) typing.step.after = rangeUnits(root(), typing.caret) ?? typing.step.after;
    typing = null;
  }

  /**
   * Records the body as it is now as the state before a new step.
   * @param {SelUnits | null} [sel]  where the change happens, when not the current selection
   */
  function push(sel) {
    const body = root();
    /** @type {Step} */
    const step = {
      html: serialize(),
      sel: sel === undefined ? selectionUnits(body) : sel,
      after: null,
    };
    undoStack.push(step);
    redoStack = [];
    trim();
    return step;
  }

  /**
   * Before a command that changes the body: takes the snapshot. `commit` closes the step.
   * Commands with the same `mergeKey` that follow each other within the typing pause and with
   * nothing in between join one step.
   * @param {SelUnits | null} [sel]  where the change happens, when not the current selection
   * @param {string} [mergeKey]
   */
  function checkpoint(sel, mergeKey) {
    closeTyping();
    if (pending) commit();
    const last = lastMerge;
    lastMerge = null;
    if (
      mergeKey &&
      last &&
      last.key === mergeKey &&
      now() - last.at < TYPING_PAUSE_MS &&
      undoStack[undoStack.length - 1] === last.step
    ) {
      pending = last.step;
      lastMerge = { key: mergeKey, step: last.step, at: now() };
      return;
    }
    pending = push(sel);
    if (mergeKey) lastMerge = { key: mergeKey, step: pending, at: now() };
  }

  /**
   * After a command: notes where the selection ended; a command that changed nothing leaves
   * no step behind.
   * @param {SelUnits | null} [sel]  where the change ended, when not the current selection
   */
  function commit(sel) {
    const step = pending;
    pending = null;
    if (!step) return;
    if (serialize() === step.html) {
      const i = undoStack.lastIndexOf(step);
      if (i >= 0) undoStack.splice(i, 1);
      return;
    }
    step.after = sel === undefined ? selectionUnits(root()) : sel;
    if (lastMerge && lastMerge.step === step) lastMerge.at = now();
  }

  /** True when the caret is where the open typing step left it. */
  function caretContinues() {
    if (!typing || !typing.caret) return false;
    const sel = root().ownerDocument?.getSelection();
    if (!sel || sel.rangeCount === 0) return false;
    const r = sel.getRangeAt(0);
    return (
      r.collapsed &&
      r.startContainer === typing.caret.startContainer &&
      r.startOffset === typing.caret.startOffset
    );
  }

  /**
   * Before the engine changes the body for typing (a `beforeinput`).
   * @param {string} kind
   * @param {TypingOptions} [opts]
   */
  function beforeTyping(kind, opts = {}) {
    if (pending) commit();
    lastMerge = null;
    const joins =
      !!typing &&
      !typing.alone &&
      !opts.alone &&
      !opts.breakBefore &&
      typing.kind === kind &&
      (opts.sticky || (now() - typing.at < TYPING_PAUSE_MS && caretContinues()));
    if (joins && typing) {
      typing.at = now();
      return;
    }
    closeTyping();
    typing = { step: push(), kind, alone: !!opts.alone, at: now(), caret: null };
  }

  /** After the engine changed the body for typing (an `input`). */
  function afterTyping() {
    if (!typing) return;
    typing.at = now();
    const sel = root().ownerDocument?.getSelection();
    typing.caret = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
    if (typing.caret) typing.caret.collapse(false);
  }

  /** Ends the open typing step, so that the next typing starts a new one. */
  function breakTyping() {
    closeTyping();
  }

  /**
   * Puts a state in place: the markup and the selection.
   * @param {string} html
   * @param {SelUnits | null} sel
   */
  function restore(html, sel) {
    const body = root();
    body.innerHTML = html;
    applySelectionUnits(body, sel);
  }

  /**
   * Moves one step from `from` to `to`, returning what it restored; null when there is none.
   * @param {Step[]} from
   * @param {Step[]} to
   * @returns {Restored | null}
   */
  function move(from, to) {
    closeTyping();
    if (pending) commit();
    lastMerge = null;
    const step = from.pop();
    if (!step) return null;
    const current = serialize();
    to.push({ html: current, sel: step.after ?? selectionUnits(root()), after: step.sel });
    restore(step.html, step.sel);
    trim();
    return { html: step.html, sel: step.sel };
  }

  return {
    checkpoint,
    commit,
    beforeTyping,
    afterTyping,
    breakTyping,
    /** Undoes the last step. */
    undo: () => move(undoStack, redoStack),
    /** Redoes the last undone step. */
    redo: () => move(redoStack, undoStack),
    /** Forgets every step (another note was opened). */
    reset() {
      undoStack = [];
      redoStack = [];
      typing = null;
      pending = null;
      lastMerge = null;
    },
    canUndo: () => undoStack.length > 0,
    canRedo: () => redoStack.length > 0,
    /** Steps held, for tests and diagnostics. */
    size: () => ({ undo: undoStack.length, redo: redoStack.length, chars: chars() }),
  };
}

/**
 * What an `inputType` of a `beforeinput` event means for the history: the engine's own undo or
 * redo, or typing of a kind with its grouping options.
 * @param {string} inputType
 * @param {boolean} composing  the event belongs to an input method's composition
 * @returns {'undo' | 'redo' | {kind: string, opts: TypingOptions}}
 */
export function inputStep(inputType, composing) {
  if (inputType === 'historyUndo') return 'undo';
  if (inputType === 'historyRedo') return 'redo';
  if (composing || inputType === 'insertCompositionText')
    return { kind: 'compose', opts: { sticky: true } };
  if (inputType === 'insertText') return { kind: 'insert', opts: {} };
  // A new line starts a step; the typing after it joins that step.
  if (inputType === 'insertParagraph' || inputType === 'insertLineBreak') {
    return { kind: 'insert', opts: { breakBefore: true } };
  }
  if (
    inputType.startsWith('delete') &&
    inputType !== 'deleteByCut' &&
    inputType !== 'deleteByDrag'
  ) {
    return { kind: 'delete', opts: {} };
  }
  return { kind: inputType, opts: { alone: true } };
}
