// The font and paragraph panels and their commands. (Filled by the editor-tools area.)

/** Sets up the formatting panels. */
export function initFormat() {}
