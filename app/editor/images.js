// Picture insertion with compression. (Filled by the pictures area.)

/** Sets up the insert menu and its file chooser. */
export function initImages() {}
