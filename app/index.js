// The page's entry point: sets up every area of the interface, then starts the stores once the
// storage bridge has read the Documents files.

const appRoot = /** @type {HTMLElement} */ (document.getElementById('app'));

storageReady.then(() => {
  appRoot.dataset.ready = 'true';
});
