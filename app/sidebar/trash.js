// The trash view: trashed notes are listed only here, open read-only, show how long they have
// left, and can be restored or deleted for good from the batch bar.
import { currentCategoryFilter } from './categories.js';
import { files, saveFiles } from '../store/persistence.js';
import { doDelete } from '../store/operations.js';
import { TRASH_EXPIRE_MS } from '../store/formats.js';
import { currentFileId, editMode, setCurrentFileId, setEditMode, updateEmptyState } from '../editor/editing.js';
import { toast } from '../editor/toast.js';
import { renderFileList } from './list.js';
import { selectedIds, exitSelectionMode } from './selection.js';

const DAY_MS = 86400000;

/** The one test for the trash view. */
export function inTrashView() {
  return currentCategoryFilter === '__trash__';
}

/**
 * Whole days a trashed note has left before the automatic purge: rounded up, never negative.
 * @param {number} trashedAt
 * @param {number} now
 */
export function daysLeft(trashedAt, now) {
  return Math.max(0, Math.ceil((trashedAt + TRASH_EXPIRE_MS - now) / DAY_MS));
}

/** Brings the new-note button and the edit state in line with the view. */
export function updateTrashViewUI() {
  const trash = inTrashView();
  const newFileBtn = /** @type {HTMLButtonElement | null} */ (document.getElementById('newFileBtn'));
  if (newFileBtn) {
    newFileBtn.disabled = trash;
    newFileBtn.classList.toggle('disabled', trash);
  }
  if (trash && editMode) setEditMode();
}

/** Shows the days left for an open trashed note, hides the label otherwise. */
export function updateTrashCountdown() {
  const label = document.getElementById('trashCountdown');
  if (!label) return;
  const open = currentFileId === null ? undefined : files.find((f) => f.id === currentFileId);
  if (open && open.trashed && typeof open.trashedAt === 'number') {
    label.textContent = `${daysLeft(open.trashedAt, Date.now())} 天后自动删除`;
    label.hidden = false;
  } else {
    label.textContent = '';
    label.hidden = true;
  }
}

/** Updates the trash-view controls (disabled new-note button, countdown) after a change. */
export function renderTrashControls() {
  updateTrashViewUI();
  updateTrashCountdown();
}

/**
 * Marks notes as trashed, stamping one time on all of them; place, category and `updated` stay.
 * @param {string[]} ids
 */
export function moveToTrash(ids) {
  const now = Date.now();
  const wanted = new Set(ids);
  for (const file of files) {
    if (!wanted.has(file.id)) continue;
    file.trashed = true;
    file.trashedAt = now;
  }
  saveFiles();
}

/**
 * Takes notes out of the trash; they return to their category and their old place.
 * @param {string[]} ids
 */
export function restoreFromTrash(ids) {
  const wanted = new Set(ids);
  for (const file of files) if (wanted.has(file.id)) file.trashed = false;
  saveFiles();
}

/**
 * Runs a batch action on the selection, then closes the open note, leaves selection mode and
 * redraws; with nothing selected it only says so.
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
  setCurrentFileId(null);
  exitSelectionMode();
  renderFileList();
  updateEmptyState();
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
  exitSelectionMode();
  doDelete(ids);
  setCurrentFileId(null);
  // The list was drawn by doDelete while a kept note was still open; draw it without `active`.
  renderFileList();
  updateEmptyState();
  toast(`已彻底删除 ${n} 条`);
}

/** Sets up the trash controls. */
export function initTrash() {
  renderTrashControls();
}
