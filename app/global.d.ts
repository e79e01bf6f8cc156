// Globals that reach the page from outside its modules: the host's injected interface and the
// storage bridge's classic script.

interface PellimoHost {
  readTextFile(name: string, dir: string): Promise<string>;
  writeTextFile(name: string, text: string, dir: string): Promise<void>;
  /** `own`: the host's own copy of the store files as it last wrote them, for reading only. */
  readonly dirs: { readonly documents: string; readonly own?: string };
  /** Copies a store file to a new name beside it; resolves with that name ('' when none). */
  keepAside?(name: string, dir: string): Promise<string>;
  /** The page is saving because it was hidden. */
  notifySaving?(): Promise<void>;
  /** Every write of that save has been started. */
  notifySaved?(): Promise<void>;
  /**
   * How the download started from `url` ended: the name it was saved under and its folder;
   * rejects when it failed. Ask before the download starts.
   */
  watchDownload?(url: string): Promise<{ readonly name: string; readonly folder: string }>;
  /** Opens the host's print dialog for the page; resolves once it is up. */
  print?(): Promise<void>;
  /**
   * Writes the notes file from the pieces the host keeps of it, changed by `patch`: the pieces
   * set (`keys`, and their JSON texts joined by a line feed in `text`), the keys `removed`, and
   * the whole `order` when it changed, against the generation `base` ('' starts over). Rejects
   * with an Error whose `outOfStep` is true when the patch does not fit what the host keeps.
   * Both writes reject with an Error whose `changedOutside` is true when another program changed
   * the file since this run last read or wrote it; nothing is written then.
   */
  writeNotes?(name: string, patch: NotesPatch, dir: string): Promise<void>;
  /** The names of the sync clients' conflict copies beside the store files. */
  conflictCopies?(dir: string): Promise<string[]>;
  /** Moves a merged conflict copy aside (renamed beside it); resolves with its new name. */
  setAside?(name: string, dir: string): Promise<string>;
  /** Listens to the host's own messages of one type; the event's detail holds their fields. */
  addEventListener?(
    type: string,
    listener: (event: CustomEvent<Record<string, string>>) => void
  ): void;
  removeEventListener?(
    type: string,
    listener: (event: CustomEvent<Record<string, string>>) => void
  ): void;
}

interface NotesPatch {
  base: string;
  generation: string;
  keys: string;
  text: string;
  order?: string;
  removed?: string;
}

/** A list file's elements as the page has them: keys, versions and texts (see writeNotes). */
interface NotePiecesNow {
  readonly keys: readonly string[];
  readonly versions: readonly number[];
  textAt(i: number): string;
}

/**
 * What a write of a file as pieces put there: the keys in order, the texts of the pieces it set
 * and the keys it removed since the last write that landed; `fresh`: every piece was set.
 */
interface NotesLanded {
  readonly order: readonly string[];
  readonly set: ReadonlyMap<string, string>;
  readonly removed: readonly string[];
  readonly fresh: boolean;
}

interface HostStorage {
  readJSON(name: string): string | null;
  writeJSON(name: string, content: string): void;
  writeNotes(name: string, source: () => NotePiecesNow): void;
  takesPieces(name: string): boolean;
  forget(name: string): void;
  reread(name: string): Promise<string | null>;
  ownCopy(name: string): string | null;
  keepAside(name: string): Promise<string>;
  readWasLossy(name: string): boolean;
  isHeld(name: string): boolean;
  notifySaving(busy: boolean): void;
}

/** The detail of the bridge's `hoststoragewrite` event. */
interface HostStorageWrite {
  name: string;
  ok: boolean;
  changed?: boolean;
  written?: string | NotesLanded;
}

interface Window {
  pellimoHost: PellimoHost;
}

declare var storageCache: Record<string, string | null>;
declare var storageReady: Promise<void>;
declare var hostStorage: HostStorage;
