// The interface's own elements, looked up once at start-up, before any note body is shown.
// Afterwards no module asks the document for an element by id: markup inside a note could carry
// the same id, and an id lookup made later might answer with the note's element instead of the
// interface's.

/**
 * The element with this id, checked to be of the expected kind.
 * @template {typeof HTMLElement} T
 * @param {string} id
 * @param {T} kind
 * @returns {InstanceType<T>}
 */
function take(id, kind) {
  const el = document.getElementById(id);
  if (!(el instanceof kind))
    throw new Error(`#${id} is missing from the page or is not a ${kind.name}`);
  return /** @type {InstanceType<T>} */ (el);
}

/** Every element the page's modules work with, by role. */
function lookUp() {
  return {
    app: take('app', HTMLElement),
    // sidebar
    searchInput: take('searchInput', HTMLInputElement),
    newFileBtn: take('newFileBtn', HTMLButtonElement),
    fileList: take('fileList', HTMLElement),
    categorySelectBtn: take('categorySelectBtn', HTMLElement),
    categorySelectLabel: take('categorySelectLabel', HTMLElement),
    categoryDropdown: take('categoryDropdown', HTMLElement),
    categoryDropdownList: take('categoryDropdownList', HTMLElement),
    categoryDropdownAdd: take('categoryDropdownAdd', HTMLElement),
    collapseBtn: take('collapseBtn', HTMLElement),
    menuOpen: take('menuOpen', HTMLElement),
    sbClose: take('sbClose', HTMLElement),
    drawerMask: take('drawerMask', HTMLElement),
    resizeHandle: take('resizeHandle', HTMLElement),
    importBtn: take('importBtn', HTMLButtonElement),
    importFooter: take('sidebarFooter', HTMLElement),
    filePicker: take('filePicker', HTMLInputElement),
    // batch bar
    batchBar: take('batchBar', HTMLElement),
    batchCount: take('batchCount', HTMLElement),
    selectAllBtn: take('selectAllBtn', HTMLElement),
    batchExportBtn: take('batchExportBtn', HTMLElement),
    batchDeleteBtn: take('batchDeleteBtn', HTMLElement),
    batchRestoreBtn: take('batchRestoreBtn', HTMLElement),
    batchPurgeBtn: take('batchPurgeBtn', HTMLElement),
    batchCancelBtn: take('batchCancelBtn', HTMLElement),
    // editor
    editorWrapper: take('editorWrapper', HTMLElement),
    title: take('titleInput', HTMLInputElement),
    body: take('contentEditor', HTMLElement),
    printTitle: take('printTitle', HTMLElement),
    wordCount: take('wordCount', HTMLElement),
    emptyState: take('emptyState', HTMLElement),
    trashCountdown: take('trashCountdown', HTMLElement),
    categoryToggleBtn: take('categoryToggleBtn', HTMLElement),
    categoryPopup: take('categoryPopup', HTMLElement),
    categoryList: take('categoryList', HTMLElement),
    toast: take('toast', HTMLElement),
    // bottom bar and its panels
    fontToolBtn: take('fontToolBtn', HTMLElement),
    paragraphToolBtn: take('paragraphToolBtn', HTMLElement),
    insertToolBtn: take('insertToolBtn', HTMLElement),
    searchToolBtn: take('searchToolBtn', HTMLElement),
    printToolBtn: take('printToolBtn', HTMLElement),
    trashBtn: take('trashBtn', HTMLElement),
    fontPanel: take('fontPanel', HTMLElement),
    fontSizeSlider: take('fontSizeSlider', HTMLInputElement),
    fontList: take('fontList', HTMLElement),
    colorList: take('colorList', HTMLElement),
    paragraphPanel: take('paragraphPanel', HTMLElement),
    searchPanel: take('searchPanel', HTMLElement),
    findInput: take('findInput', HTMLInputElement),
    replaceInput: take('replaceInput', HTMLInputElement),
    prevBtn: take('prevBtn', HTMLElement),
    nextBtn: take('nextBtn', HTMLElement),
    searchCount: take('searchCount', HTMLElement),
    searchCloseBtn: take('searchCloseBtn', HTMLElement),
    replaceAllBtn: take('replaceAllBtn', HTMLElement),
    insertMenu: take('insertMenu', HTMLElement),
    imageFileInput: take('imageFileInput', HTMLInputElement),
    // pictures
    mediaResizer: take('mediaResizer', HTMLElement),
    mediaMenu: take('mediaMenu', HTMLElement),
    mediaDeleteBtn: take('mediaDeleteBtn', HTMLElement),
  };
}

/** @typedef {ReturnType<typeof lookUp>} Elements */

/** The interface's elements; filled by `takeElements()` at start-up. */
export const els = /** @type {Elements} */ ({});

/** Looks every interface element up once; throws when one is missing. Runs first at start-up. */
export function takeElements() {
  Object.assign(els, lookUp());
  Object.freeze(els);
}
