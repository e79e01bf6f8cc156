// Drag reordering in selection mode. (Filled by the selection area.)

/** Sets up drag reordering. */
export function initDrag() {}
