// Import of backups, JSON lists, text and HTML files. (Filled by the exchange area.)

/** Sets up the import button and its file chooser. */
export function initImport() {}
