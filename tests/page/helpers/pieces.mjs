// The notes file kept as pieces, as a host keeps it for pellimoHost.writeNotes: the stand-in
// hosts of the page tests apply each patch the page sends and write the whole file it makes.
// The rules are the native host's: a patch that does not fit what is kept changes nothing and
// is refused as out of step.

export const OUT_OF_STEP = 'pellimoHost: notes out of step';

/** @param {string | undefined} list @param {string} sep */
const split = (list, sep) => (list ? list.split(sep) : []);

export class NotePieces {
  constructor() {
    this.generation = '';
    /** @type {string[]} */
    this.order = [];
    /** @type {Map<string, string>} */
    this.texts = new Map();
  }

  /**
   * Applies one writeNotes message and returns the whole file, or throws the out-of-step Error.
   * @param {{base?: string, generation?: string, order?: string, keys?: string,
   *          removed?: string, text?: string}} m
   */
  apply(m) {
    const refuse = () => {
      throw new Error(OUT_OF_STEP);
    };
    const fresh = m.base === '';
    if (!m.generation || (!fresh && (this.generation === '' || m.base !== this.generation))) {
      refuse();
    }
    const keys = split(m.keys, ',');
    const pieces = split(m.text, '\n');
    const removed = split(m.removed, ',');
    if (pieces.length !== keys.length || (fresh && (m.order === undefined || removed.length))) {
      refuse();
    }
    const current = fresh ? new Map() : this.texts;
    const gone = new Set(removed);
    if (gone.size !== removed.length || removed.some((k) => !k || !current.has(k))) refuse();
    const set = new Set(keys);
    if (set.size !== keys.length || keys.some((k) => !k || gone.has(k))) refuse();
    const added = keys.filter((k) => !current.has(k)).length;
    let order = this.order;
    if (m.order !== undefined) {
      order = split(m.order, ',');
      const seen = new Set(order);
      if (
        seen.size !== order.length ||
        order.length !== current.size - gone.size + added ||
        order.some((k) => gone.has(k) || (!set.has(k) && !current.has(k)))
      ) {
        refuse();
      }
    } else if (added || gone.size) {
      refuse();
    }
    const texts = new Map(current);
    for (const k of removed) texts.delete(k);
    keys.forEach((k, i) => texts.set(k, pieces[i]));
    this.texts = texts;
    this.order = order;
    this.generation = /** @type {string} */ (m.generation);
    return '[' + order.map((k) => texts.get(k)).join(',') + ']';
  }
}
