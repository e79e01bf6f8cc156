// The trash view: read-only notes, restore and delete for good. (Filled by the trash area.)
import { currentCategoryFilter } from './categories.js';

/** The one test for the trash view. */
export function inTrashView() {
  return currentCategoryFilter === '__trash__';
}

/** Sets up the trash controls. */
export function initTrash() {}

/** Updates the trash-view controls (countdown, disabled new-note button) after a change. */
export function renderTrashControls() {}
