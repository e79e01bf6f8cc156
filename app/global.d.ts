// Globals that reach the page from outside its modules: the host's injected interface and the
// storage bridge's classic script.

interface PellimoHost {
  readTextFile(name: string, dir: string): Promise<string>;
  writeTextFile(name: string, text: string, dir: string): Promise<void>;
  readonly dirs: { readonly documents: string };
}

interface HostStorage {
  readJSON(name: string): string | null;
  writeJSON(name: string, content: string): void;
}

interface Window {
  pellimoHost: PellimoHost;
}

declare var storageCache: Record<string, string | null>;
declare var storageReady: Promise<void>;
declare var hostStorage: HostStorage;
