// The page's entry point: takes the interface's elements, sets up every area of the interface,
// then starts the stores once the storage bridge has read the Documents files.
import { els, takeElements } from './ui/elements.js';
import { toast } from './ui/toast.js';
import { subscribe } from './store/events.js';
import {
  initPersistence,
  loadCategories,
  loadFiles,
  settleKeptTexts,
} from './store/persistence.js';
import { currentFileId, setOpenNote } from './state/view.js';
import { initEditing, setEditMode, updateEmptyState } from './editor/editing.js';
import { initPanels } from './editor/panels.js';
import { initSavedSelection } from './editor/saved-selection.js';
import { initListEnter } from './editor/list-enter.js';
import { initFind } from './editor/find.js';
import { initFormat } from './editor/format.js';
import { initPaste } from './editor/paste.js';
import { initImages } from './editor/images.js';
import { initMedia } from './editor/media.js';
import { initMediaMenu } from './editor/media-menu.js';
import { initWindowTitle } from './editor/window-title.js';
import { initPrint } from './editor/print.js';
import { initList, renderFileList } from './sidebar/list.js';
import { initLayout } from './sidebar/layout.js';
import { initCategories, renderCategoryBar } from './sidebar/categories.js';
import { initSelection } from './sidebar/selection.js';
import { initTrash, renderTrashControls } from './sidebar/trash.js';
import { initExport } from './exchange/export.js';
import { initImport } from './exchange/import.js';
import { initUndo } from './editor/undo.js';
import { attachFieldUndo } from './ui/field-undo.js';
import { initListKeys } from './sidebar/list-keys.js';
import { initShortcuts } from './shortcuts.js';
import { initSync, startBase, mergeConflictCopies } from './store/sync.js';
import { reopenNote } from './editor/reopen.js';
import { saveCurrentIfEditing } from './editor/editing.js';

// First of all, before any note body is in the document.
takeElements();

// A save that failed is told to the user.
subscribe((change) => {
  if (change.kind === 'problem') toast(change.message, change.ms, { problem: true });
  else if (change.kind === 'merged') toast(change.message, change.ms);
});

initPersistence();
initEditing();
initList();
initLayout();
initCategories();
initSelection();
initTrash();
initPanels();
initSavedSelection();
initListEnter();
initFind();
initFormat();
initPaste();
initImages();
initMedia();
initMediaMenu();
initWindowTitle();
initPrint();
initExport();
initImport();
initUndo();
// The title keeps one history per note: undo never brings back another note's title.
attachFieldUndo(els.title, { owner: () => currentFileId });
for (const field of [els.searchInput, els.findInput, els.replaceInput]) attachFieldUndo(field);
initListKeys();
initShortcuts();
// Outside changes of the Documents files are merged in; the open note follows its outside
// version when that was taken.
initSync({
  before: saveCurrentIfEditing,
  after: (taken) => {
    if (currentFileId !== null && taken.has(currentFileId)) reopenNote(currentFileId);
  },
});

// The start-up sequence runs once both Documents files have been read. Until then the stores
// refuse every write and note operations do nothing, so early input cannot overwrite the stored
// notes. The list shows its loading message until then. `data-ready` on the root marks the end
// of the sequence.
storageReady.then(() => {
  try {
    loadCategories();
    const read = loadFiles();
    startBase(read.notes, read.categories);
    settleKeptTexts();
    // Conflict copies a sync client left while the app was not running.
    mergeConflictCopies();
    setOpenNote(null);
    setEditMode();
    renderCategoryBar();
    renderFileList();
    updateEmptyState();
    renderTrashControls();
  } finally {
    // The loading message goes even when start-up failed: it must not promise notes forever.
    els.fileList.querySelector('.file-loading')?.remove();
    els.fileList.removeAttribute('aria-busy');
    els.app.dataset.ready = 'true';
  }
});
