// Export of notes as a download. (Filled by the exchange area.)

/**
 * Exports the notes with the given ids (one note: an HTML document; several: a JSON backup).
 * @param {string[]} ids
 */
export function exportFiles(ids) {
  void ids;
}

/** Sets up export. */
export function initExport() {}
