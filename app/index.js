// The page's entry point: sets up every area of the interface, then starts the stores once the
// storage bridge has read the Documents files.
import { initLayout } from './sidebar/layout.js';
import { initCategories, renderCategoryDropdown } from './sidebar/categories.js';
import { initSelection } from './sidebar/selection.js';
import { initDrag } from './sidebar/drag.js';
import { initTrash, renderTrashControls } from './sidebar/trash.js';
import { initFind } from './editor/find.js';
import { initFormat } from './editor/format.js';
import { initPaste } from './editor/paste.js';
import { initImages } from './editor/images.js';
import { initMedia } from './editor/media.js';
import { initMediaMenu } from './editor/media-menu.js';
import { initExport } from './exchange/export.js';
import { initImport } from './exchange/import.js';
import { initPersistence, loadCategories, loadFiles } from './store/persistence.js';
import { initEditing, setCurrentFileId, setEditMode, updateEmptyState } from './editor/editing.js';
import { initList, renderFileList } from './sidebar/list.js';

const appRoot = /** @type {HTMLElement} */ (document.getElementById('app'));

initPersistence();
initEditing();
initList();
initLayout();
initCategories();
initSelection();
initDrag();
initTrash();
initFind();
initFormat();
initPaste();
initImages();
initMedia();
initMediaMenu();
initExport();
initImport();

// The start-up sequence runs once both Documents files have been read. Until then the stores
// refuse every write and note operations do nothing, so early input cannot overwrite the stored
// notes. `data-ready` on the root marks the end of the sequence.
storageReady.then(() => {
  try {
    loadCategories();
    loadFiles();
    setCurrentFileId(null);
    setEditMode();
    renderCategoryDropdown();
    renderFileList();
    updateEmptyState();
    renderTrashControls();
  } finally {
    appRoot.dataset.ready = 'true';
  }
});
