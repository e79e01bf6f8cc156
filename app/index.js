// The page's entry point: sets up every area of the interface, then starts the stores once the
// storage bridge has read the Documents files.
import { initLayout } from './sidebar/layout.js';
import { initCategories } from './sidebar/categories.js';
import { initSelection } from './sidebar/selection.js';
import { initDrag } from './sidebar/drag.js';
import { initTrash } from './sidebar/trash.js';
import { initFind } from './editor/find.js';
import { initFormat } from './editor/format.js';
import { initPaste } from './editor/paste.js';
import { initImages } from './editor/images.js';
import { initMedia } from './editor/media.js';
import { initMediaMenu } from './editor/media-menu.js';
import { initExport } from './exchange/export.js';
import { initImport } from './exchange/import.js';

const appRoot = /** @type {HTMLElement} */ (document.getElementById('app'));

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

// The start-up sequence runs once both Documents files have been read; `data-ready` on the root
// marks its end.
storageReady.then(() => {
  appRoot.dataset.ready = 'true';
});
