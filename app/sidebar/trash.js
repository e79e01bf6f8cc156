// The trash view: trashed notes are listed only here, open read-only, show how long they have
// left, and can be restored or deleted for good from the batch bar.
import { files } from '../store/persistence.js';
import { moveToTrash, restoreFromTrash } from '../store/operations.js';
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
import { toast } from '../ui/toast.js';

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

/**
 * Runs a batch action on the selection, then closes the open note and leaves selection mode;
 * with nothing selected it only says so.
 * @param {(ids: string[]) => void} action
 * @param {(count: number) => string} message
 */
function runBatch(action, message) {
  if (selectedIds.length === 0) {
    toast('请先选择记事');
    return;
  }
  const ids = selectedIds.slice();
  action(ids);
  closeNote();
  endSelection();
  toast(message(ids.length));
}

/** Batch action "删除": moves the selection to the trash without asking. */
export function batchMoveToTrash() {
  runBatch(moveToTrash, (n) => `已移到废纸篓 ${n} 条（10 天后自动删除）`);
}

/** Batch action "恢复": restores the selection; the view stays the trash. */
export function batchRestore() {
  runBatch(restoreFromTrash, (n) => `已恢复 ${n} 条`);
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
}
