// The trash view: trashed notes are listed only here, open read-only, show how long they have
// left, and can be restored or deleted for good from the batch bar.
import { files } from '../store/persistence.js';
import { moveToTrash, restoreFromTrash, undoMoveToTrash } from '../store/operations.js';
import { subscribe } from '../store/events.js';
import { TRASH_EXPIRE_MS } from '../store/formats.js';
import {
  currentFileId,
  selectedIds,
  inTrashView,
  endSelection,
  subscribeView,
} from '../state/view.js';
import { closeNote, deleteForGood } from '../editor/editing.js';
import { els } from '../ui/elements.js';
import { toast, runToastAction } from '../ui/toast.js';
import { undoKey } from '../ui/field-undo.js';

const DAY_MS = 86400000;

/**
 * Whole days a trashed note has left before the automatic purge: rounded up, never negative.
 * @param {number} trashedAt
 * @param {number} now
 */
export function daysLeft(trashedAt, now) {
  return Math.max(0, Math.ceil((trashedAt + TRASH_EXPIRE_MS - now) / DAY_MS));
}

/** Brings the new-note button in line with the view. */
export function updateTrashViewUI() {
  const trash = inTrashView();
  els.newFileBtn.disabled = trash;
  els.newFileBtn.classList.toggle('disabled', trash);
  els.app.classList.toggle('trash-view', trash);
}

/** Shows the days left for an open trashed note, hides the label otherwise. */
export function updateTrashCountdown() {
  const label = els.trashCountdown;
  const open = currentFileId === null ? undefined : files.find((f) => f.id === currentFileId);
  if (open && open.trashed && typeof open.trashedAt === 'number') {
    label.textContent = `${daysLeft(open.trashedAt, Date.now())} 天后自动删除`;
    label.hidden = false;
  } else {
    label.textContent = '';
    label.hidden = true;
  }
}

/** Updates the trash-view controls (disabled new-note button, countdown). */
export function renderTrashControls() {
  updateTrashViewUI();
  updateTrashCountdown();
}

/** How long the message after a move to the trash offers to take it back, in ms. */
export const UNDO_TRASH_MS = 6000;
export const UNDO_LABEL = '撤销';

/**
 * Runs a batch action on the selection, then closes the open note and leaves selection mode;
 * with nothing selected it only says so.
 * @template T
 * @param {(ids: string[]) => T} action
 * @returns {{ids: string[], result: T} | null} null when nothing was selected
 */
function runBatch(action) {
  if (selectedIds.length === 0) {
    toast('请先选择记事');
    return null;
  }
  const ids = selectedIds.slice();
  const result = action(ids);
  closeNote();
  endSelection();
  return { ids, result };
}

/**
 * The way back from the last move to the trash, while its message offers it: the message's
 * button, or Ctrl+Z outside the text fields. Any later change of the notes or the categories,
 * or a note opened, ends the offer.
 * @type {import('../ui/toast.js').ToastAction | null}
 */
let undoOffer = null;

/** Batch action "删除": moves the selection to the trash without asking; it can be taken back. */
export function batchMoveToTrash() {
  const done = runBatch(moveToTrash);
  if (!done) return;
  const move = done.result;
  const message = `已移到废纸篓 ${done.ids.length} 条（10 天后自动删除）`;
  if (!move || move.notes.length === 0) {
    toast(message);
    return;
  }
  /** @type {import('../ui/toast.js').ToastAction} */
  const offer = {
    label: UNDO_LABEL,
    run: () => {
      undoOffer = null;
      const back = undoMoveToTrash(move);
      if (back > 0) toast(`已恢复 ${back} 条`);
    },
    ended: () => {
      if (undoOffer === offer) undoOffer = null;
    },
  };
  toast(message, UNDO_TRASH_MS, { action: offer });
  undoOffer = offer;
}

/** Ctrl+Z right after a move to the trash, with the focus in no text field, takes it back. */
function onUndoKey(/** @type {KeyboardEvent} */ e) {
  if (!undoOffer || e.isComposing || undoKey(e) !== 'undo') return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest('input, textarea, select, [contenteditable="true"]')) return;
  if (runToastAction(undoOffer)) e.preventDefault();
}

/** Batch action "恢复": restores the selection; the view stays the trash. */
export function batchRestore() {
  const done = runBatch(restoreFromTrash);
  if (done) toast(`已恢复 ${done.ids.length} 条`);
}

/** Batch action "彻底删除": deletes the selection for good after a confirmation. */
export function batchPurge() {
  const n = selectedIds.length;
  if (n === 0) {
    toast('请先选择记事');
    return;
  }
  if (!confirm(`彻底删除选中的 ${n} 条记事？此操作不可恢复。`)) return;
  const ids = selectedIds.slice();
  endSelection();
  deleteForGood(ids);
  closeNote();
  toast(`已彻底删除 ${n} 条`);
}

/** Sets up the trash controls; they follow the view, the open note and the notes. */
export function initTrash() {
  renderTrashControls();
  subscribeView((change) => {
    if (change === 'view' || change === 'open') renderTrashControls();
  });
  subscribe((change) => {
    if (change.kind === 'notes') updateTrashCountdown();
  });

  // The offer to take back a move to the trash holds only while nothing else has changed.
  const endOffer = () => {
    undoOffer = null;
  };
  subscribe((change) => {
    if (change.kind === 'notes' || change.kind === 'categories') endOffer();
  });
  subscribeView((change) => {
    if (change === 'open' && currentFileId !== null) endOffer();
  });
  document.addEventListener('keydown', onUndoKey);
}
