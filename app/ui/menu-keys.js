// Keyboard use of the page's small menus (the category dropdown, the note's category popup):
// their items, rebuilt on every opening, become menu items that Up/Down/Home/End move between
// and Enter or Space choose; Delete on an item with a remove mark removes it. A menu opened from
// the keyboard takes the focus to its current (or first) item; the focus leaving the menu and
// its button closes it, as a click outside does.

/**
 * @typedef {object} MenuOptions
 * @property {HTMLElement} menu  the element shown while the menu is open (`hidden` otherwise)
 * @property {HTMLElement} button  the control that opens and closes it
 * @property {string} items  selector of the items inside the menu
 * @property {string} [current]  selector of the item that stands for the current choice
 * @property {string} [remove]  selector, inside an item, of its remove mark
 * @property {() => void} close  closes the menu
 */

/** @param {HTMLElement} item */
function enabled(item) {
  return !item.classList.contains('disabled');
}

/** When a pointer was last pressed anywhere: focus moved by a press is the click rule's business. */
let lastPressAt = 0;
document.addEventListener('pointerdown', () => (lastPressAt = Date.now()), true);
/** A focus change this soon after a press came from the press. */
const PRESS_FOCUS_MS = 500;

/** @param {MenuOptions} o */
export function menuKeys(o) {
  const { menu, button } = o;
  /** @returns {HTMLElement[]} */
  const items = () => /** @type {HTMLElement[]} */ (Array.from(menu.querySelectorAll(o.items)));

  /** Gives the items their roles; runs after every rebuild of the menu. */
  function markItems() {
    for (const item of items()) {
      item.setAttribute('role', 'menuitem');
      item.tabIndex = -1;
      item.setAttribute('aria-disabled', enabled(item) ? 'false' : 'true');
    }
    button.setAttribute('aria-expanded', menu.hidden ? 'false' : 'true');
  }

  /** @param {number} delta @param {HTMLElement} [from] */
  function step(delta, from) {
    const all = items();
    if (!all.length) return;
    const at = from ? all.indexOf(from) : -1;
    const next = all[(at + delta + all.length) % all.length];
    next.focus();
  }

  /** Focus on the current item, else the first. */
  function focusFirst() {
    const all = items();
    const current = o.current
      ? /** @type {HTMLElement | null} */ (menu.querySelector(o.current))
      : null;
    (current ?? all[0])?.focus();
  }

  menu.setAttribute('role', 'menu');
  button.setAttribute('aria-haspopup', 'menu');
  new MutationObserver(markItems).observe(menu, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['hidden'],
  });
  markItems();

  // A click without a pointer (Enter or Space on the button) opened the menu: its items take
  // the focus.
  button.addEventListener('click', (e) => {
    if (e.detail === 0 && !menu.hidden) focusFirst();
  });
  button.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' || e.isComposing) return;
    e.preventDefault();
    if (menu.hidden) button.click();
    focusFirst();
  });

  menu.addEventListener('keydown', (e) => {
    const item =
      e.target instanceof HTMLElement
        ? /** @type {HTMLElement | null} */ (e.target.closest(o.items))
        : null;
    switch (e.key) {
      case 'ArrowDown':
        step(1, item ?? undefined);
        break;
      case 'ArrowUp':
        step(-1, item ?? undefined);
        break;
      case 'Home':
        items()[0]?.focus();
        break;
      case 'End':
        items().at(-1)?.focus();
        break;
      case 'Enter':
      case ' ':
        if (!item) return;
        item.click();
        // The menu may be open still (an add item that was cancelled): keep the focus in it.
        if (!menu.hidden && !menu.contains(document.activeElement)) focusFirst();
        else if (menu.hidden) button.focus();
        break;
      case 'Delete': {
        const mark =
          item && o.remove
            ? /** @type {HTMLElement | null} */ (item.querySelector(o.remove))
            : null;
        if (!mark) return;
        mark.click();
        if (!menu.hidden) focusFirst();
        break;
      }
      default:
        return;
    }
    e.preventDefault();
  });

  // The focus going somewhere outside the menu and its button closes the menu. A pointer press
  // outside is handled by the page's click rule already; this is the keyboard's way out.
  menu.addEventListener('focusout', (e) => {
    const to = /** @type {Node | null} */ (e.relatedTarget);
    if (!to || menu.contains(to) || button.contains(to)) return;
    if (Date.now() - lastPressAt < PRESS_FOCUS_MS) return;
    o.close();
  });
}
