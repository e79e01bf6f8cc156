// Picture selection frame: resize and move. (Filled by the pictures area.)

/** Places the selection frame over the selected picture; does nothing when none is selected. */
export function positionResizer() {}

/** Drops the picture selection (the frame hides). */
export function deselectMedia() {}

/** Sets up the selection frame. */
export function initMedia() {}
