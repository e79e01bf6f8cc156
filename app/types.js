// Shared record types of the page. This module exports nothing at run time.

/**
 * One note as it is stored. Fields the page does not know are kept as they are.
 * @typedef {object} NoteRecord
 * @property {string} id            identifier made by genId; never changes
 * @property {string} name          fallback name: the last non-empty title
 * @property {string} title         the title line as typed
 * @property {string} content       the body, an HTML fragment without search marks
 * @property {number} updated       time of the last update, ms since 1970-01-01 UTC
 * @property {string} [category]    category name; '' or absent means uncategorised
 * @property {boolean} [trashed]    true while the note is in the trash
 * @property {number} [trashedAt]   time of the last move to the trash
 */

/**
 * One exported note inside a backup file, members in this order.
 * @typedef {object} BackupEntry
 * @property {string} name
 * @property {string} title
 * @property {string} content
 * @property {number} updated
 */

/**
 * The backup file's object, members in this order.
 * @typedef {object} BackupPayload
 * @property {string} app
 * @property {string} version
 * @property {string} format
 * @property {string} exportedAt
 * @property {number} count
 * @property {BackupEntry[]} files
 */

export {};
