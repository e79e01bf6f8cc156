// Names that the page tests put on the page's window, or read from it.

interface Window {
  /** The test build's operations (helpers/hooks.mjs). */
  __pellimo: any;
  /** The host stand-in's count of calls not yet settled (helpers/app.mjs). */
  __pellimoHostPending: number;
  __pellimoHostCall: (op: string, name: string, text: string | null, dir: string) => Promise<any>;
  /** The stand-in for WebView2's message channel (windows-bridge.test.mjs). */
  __engineReceive: (json: string) => Promise<void>;
  __engineDeliver: (json: string) => void;
  /** The export interface the page offers. */
  pellimoExport: { exportFiles(ids: string[]): void; buildPayload(ids: string[]): any };
  // Probes that single tests install.
  __revoked: any;
  __lastLayout: any;
  __pw: any;
  __pwned: any;
  __ran: any;
  __setItem: any;
  __failLocal: any;
  __hits: number;
  /** The engine print calls counted instead of shown (print.test.mjs). */
  __prints: number;
  __hit: () => void;
  __exported: any;
  /** What the category bar and button drew since the last call (categories.test.mjs). */
  __drawn: () => { bar: boolean; button: boolean };
  /** The cleaner that a test page without the app exposes. */
  cleaner: any;
  storedBodyHTML: any;
  /** axe-core, put into the page by the accessibility test. */
  axe: any;
  /** The undo history test's page: its history, its clock and the body as stored. */
  h: any;
  clock: number;
  serialize: () => string;
  __makePng: (w: number, h: number, name: string, opaque?: boolean) => Promise<File>;
}

/** The undo history module, bundled into the history test's page. */
declare var PellimoHistory: typeof import('../../app/editor/history.js');
