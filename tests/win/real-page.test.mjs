// The real page on the Windows host: pellimo.exe runs under wine with the stand-in engine, which
// forwards the engine's side to this test (PELLIMO_STAND_IN_FORWARD), and the test shows the page
// in Debian's Chromium through playwright-core. So the page starts on the host's own bridge
// script and its storage, served by the host; the user types and closes the window within the
// page's 400 ms save window, and the edit must be in the Documents file when the process ends.
// Run through tests/win/run-tests.sh (the wine prefix is the run's own).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const { PELLIMO_EXE, PELLIMO_STAND_IN, PELLIMO_WINE, WINEPREFIX, PELLIMO_WINE_RUN } = process.env;
const ORIGIN = 'https://pellimo.localhost';

// What the engine's channel is in WebView2, here in Chromium: postMessage goes to the host
// through the test, the host's messages come back as 'message' events. Visibility follows the
// host's put_IsVisible, as the engine's does.
const CHANNEL = () => {
  const listeners = [];
  const webview = {
    postMessage: (message) => window.__toHost(JSON.stringify(message)),
    addEventListener: (type, listener) => {
      if (type === 'message') listeners.push(listener);
    },
  };
  window.__fromHost = (json) => {
    for (const listener of listeners) listener({ data: JSON.parse(json) });
  };
  let hidden = false;
  Object.defineProperty(document, 'visibilityState', {
    get: () => (hidden ? 'hidden' : 'visible'),
  });
  Object.defineProperty(document, 'hidden', { get: () => hidden });
  window.__setVisible = (visible) => {
    hidden = !visible;
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const w = /** @type {any} */ (window);
  if (w.chrome) w.chrome.webview = webview;
  else Object.defineProperty(window, 'chrome', { value: { webview }, configurable: true });
};

function documentsFolder() {
  const users = join(WINEPREFIX, 'drive_c', 'users');
  for (const name of [userInfo().username, ...readdirSync(users)]) {
    const folder = join(users, name, 'Documents');
    if (existsSync(folder)) return folder;
  }
  throw new Error('no Documents folder in the wine prefix');
}

test(
  'an edit typed just before the window closes is in the notes file',
  { timeout: 240000 },
  async (t) => {
    if (!PELLIMO_WINE_RUN || !WINEPREFIX) {
      t.skip('run through tests/win/run-tests.sh');
      return;
    }
    const documents = documentsFolder();
    for (const name of readdirSync(documents)) {
      if (name.startsWith('pellimo_')) rmSync(join(documents, name), { force: true });
    }
    const dir = mkdtempSync(join(tmpdir(), 'pellimo-real-page-'));
    copyFileSync(PELLIMO_EXE, join(dir, 'pellimo.exe'));
    copyFileSync(PELLIMO_STAND_IN, join(dir, 'WebView2Loader.dll'));

    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    const context = await browser.newContext();
    const page = await context.newPage();
    let served = '';
    await context.route(`${ORIGIN}/**`, (route) =>
      route.fulfill({ contentType: 'text/html; charset=utf-8', body: served })
    );
    await context.addInitScript(CHANNEL);

    let socket = null;
    const send = (line) => socket.write(line + '\n');
    // The engine's side, line by line and in order: a load waits for the one before.
    let chain = Promise.resolve();
    const take = async (line) => {
      const [verb, ...rest] = line.split('\t');
      if (verb === 'script') {
        await context.addInitScript(JSON.parse(rest[0]));
      } else if (verb === 'load') {
        const [uri, body] = rest;
        served = JSON.parse(body);
        await page.goto(uri);
        send(`loaded\t${uri}`);
      } else if (verb === 'post') {
        await page.evaluate((json) => window.__fromHost(json), rest.join('\t')).catch(() => {});
      } else if (verb === 'exec') {
        const result = await page.evaluate(JSON.parse(rest[0])).catch(() => null);
        send(`result\t${JSON.stringify(result ?? null)}`);
      } else if (verb === 'visible') {
        await page.evaluate((v) => window.__setVisible(v), rest[0] === '1').catch(() => {});
      }
    };
    // At once, not behind the lines being taken: the page's reads come while its load is waited
    // for.
    await context.exposeBinding('__toHost', (_source, json) => send(`message\t${json}`));

    const server = createServer();
    const connected = new Promise((resolve) => server.once('connection', resolve));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const port = /** @type {any} */ (server.address()).port;

    const host = spawn(PELLIMO_WINE, [join(dir, 'pellimo.exe')], {
      cwd: dir,
      env: { ...process.env, PELLIMO_STAND_IN_FORWARD: String(port), WINEDEBUG: '-all' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    host.stdout.on('data', (d) => (output += d));
    host.stderr.on('data', (d) => (output += d));
    const ended = new Promise((resolve) => host.once('exit', (code) => resolve(code)));

    try {
      socket = await connected;
      let buffer = '';
      socket.setEncoding('utf8');
      socket.on('data', (data) => {
        buffer += data;
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          chain = chain.then(() => take(line));
        }
      });
      socket.on('error', () => {});

      // The page started on the host's storage: nothing in Documents yet, so its first note.
      await page.waitForFunction(
        () => document.getElementById('app')?.dataset.ready === 'true',
        null,
        {
          timeout: 60000,
        }
      );
      await page.click('#newFileBtn');
      await page.locator('#contentEditor').click();
      await page.keyboard.type('窗口关闭前的最后一句');
      // Well inside the page's 400 ms save window: the close's hidden save must carry it.
      send('close');
      const code = await Promise.race([
        ended,
        new Promise((resolve) => setTimeout(() => resolve('timeout'), 60000).unref()),
      ]);
      assert.equal(code, 0, output);
      const notes = readFileSync(join(documents, 'pellimo_data.json'), 'utf8');
      assert.ok(notes.includes('窗口关闭前的最后一句'), notes);
    } finally {
      host.kill();
      socket?.destroy();
      server.close();
      await browser.close();
      rmSync(dir, { recursive: true, force: true });
    }
  }
);
