// Paste handling in the body. (Filled by the editor-tools area.)

/** Sets up paste handling. */
export function initPaste() {}
