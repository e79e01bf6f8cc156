// The context menu of pictures and tables in the body. (Filled by the pictures area.)

/** Closes the media menu if it is open. */
export function closeMediaMenu() {}

/** Sets up the media menu. */
export function initMediaMenu() {}
