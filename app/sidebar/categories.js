// Categories as views of the list and as a per-note setting. (Filled by the categories area.)

/** The view key: '__all__', '__trash__' or a category name. */
/** @type {string} */
export let currentCategoryFilter = '__all__';

/** Sets up the category bar, dropdown and editor popup. */
export function initCategories() {}

/** Redraws the category dropdown and the bar's label from the module state. */
export function renderCategoryDropdown() {}

/** Shows the open note's category on the editor's category button. */
export function renderCategoryButton() {}
