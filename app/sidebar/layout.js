// Screen layout: collapsible, resizable sidebar and the narrow-window drawer. (Filled by the
// layout area.)

/** Applies the stored sidebar width and wires the collapse button, handle and drawer. */
export function initLayout() {}

/** Closes the narrow-window drawer / shows a hidden sidebar; called when a note is opened. */
export function revealEditorOnOpen() {}
