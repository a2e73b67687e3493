// A small W3C WebDriver client for WebKitWebDriver, enough to drive the
// editor window: sessions, scripts, elements, the keyboard, the window's
// size, screenshots and closing the window.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

const DRIVER = '/usr/bin/WebKitWebDriver';
// The W3C name under which an element reference travels.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Key values of the W3C WebDriver key table.
export const Keys = { Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003' };

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts WebKitWebDriver with the environment the editor is to see (the
// driver starts the editor, which inherits it).
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt += 1) {
    try {
      const answer = await fetch(`${base}/status`);
      if (answer.ok) break;
    } catch (failure) {
      if (attempt > 200 || child.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${log}`);
      await delay(50);
    }
  }
  return {
    base,
    log: () => log,
    stop: () => { if (child.exitCode === null) child.kill(); },
  };
}

async function command(base, method, path, body) {
  const answer = await fetch(`${base}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await answer.json();
  if (!answer.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

export class Session {
  // `capabilities` adds W3C capabilities, such as pageLoadStrategy.
  static async create(driver, binary, args, capabilities = {}) {
    const value = await command(driver.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { ...capabilities, 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(driver.base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body) { return command(this.base, method, `/session/${this.id}${path}`, body); }
  url() { return this.call('GET', '/url'); }
  navigate(url) { return this.call('POST', '/url', { url }); }
  title() { return this.call('GET', '/title'); }
  windowHandles() { return this.call('GET', '/window/handles'); }
  execute(script, ...args) { return this.call('POST', '/execute/sync', { script, args }); }
  // The script's last argument is the callback that ends it.
  executeAsync(script, ...args) { return this.call('POST', '/execute/async', { script, args }); }
  // The element's reference; fails when no element matches.
  async find(selector) {
    const element = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return element[ELEMENT];
  }
  // A real pointer click, as the user's: the page's own click() carries no
  // user gesture, and WebKit blocks new windows without one.
  async click(selector) {
    return this.call('POST', `/element/${await this.find(selector)}/click`, {});
  }
  // Typing into an element as the user would: WebDriver focuses it and
  // sends each character as a key press, so the page sees real key and
  // input events.
  async type(selector, text) {
    return this.call('POST', `/element/${await this.find(selector)}/value`, { text });
  }
  async clear(selector) {
    return this.call('POST', `/element/${await this.find(selector)}/clear`, {});
  }
  async text(selector) {
    return this.call('GET', `/element/${await this.find(selector)}/text`);
  }
  // Presses and releases each key in turn at whatever has the focus, as the
  // keyboard does (Keys names the special ones).
  async press(...keys) {
    await this.call('POST', '/actions', {
      actions: [{
        type: 'key',
        id: 'keyboard',
        actions: keys.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]),
      }],
    });
    return this.call('DELETE', '/actions');
  }
  windowRect() { return this.call('GET', '/window/rect'); }
  setWindowRect(rect) { return this.call('POST', '/window/rect', rect); }
  async screenshot() { return Buffer.from(await this.call('GET', '/screenshot'), 'base64'); }
  closeWindow() { return this.call('DELETE', '/window'); }
  async end() {
    try { await command(this.base, 'DELETE', `/session/${this.id}`); } catch { /* the window may be gone */ }
  }
}

// Polls until check() answers a truthy value; fails after the deadline with
// the message. Used only to wait for something to happen, never to time it.
export async function waitFor(check, message, deadlineMs = 20000) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting: ${message}`);
    await delay(50);
  }
}

// Starts the editor in a window driven by WebKitWebDriver, with the given
// environment, and waits until its page is up. The driver starts a small
// wrapper as the browser so that the editor's own process id is known: a
// test that fails midway must still end the editor it started. close()
// shuts the window (which ends the editor) and everything around it.
//
// The editor runs on a session bus of its own that ends with it. Without
// one, the first GTK program on the display autolaunches a session bus
// tied to the display, and the accessibility bus it starts keeps its socket
// under that program's runtime folder; once a test has removed that folder,
// the next editor started on the same display hangs before its window
// shows.
export async function startEditor({ binary, env, folder, capabilities }) {
  const pidFile = join(folder, 'editor-pid');
  const wrapper = join(folder, 'run-editor');
  writeFileSync(wrapper, `#!/bin/sh
dbus-run-session -- "$FILMWICK_UNDER_TEST" "$@" &
echo $! > '${pidFile}'
wait $!
`, { mode: 0o755 });
  const driver = await startDriver({ ...env, FILMWICK_UNDER_TEST: binary });
  let session;
  try {
    session = await Session.create(driver, wrapper, ['--automation'], capabilities);
    await waitFor(async () => (await session.url()).startsWith('filmwick://localhost/')
      && (await session.execute('return document.readyState')) === 'complete', 'the editor page');
  } catch (failure) {
    driver.stop();
    throw failure;
  }
  const editorPid = () => (existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8')) : undefined);
  const running = () => {
    const pid = editorPid();
    if (!pid) return false;
    try { process.kill(pid, 0); return true; } catch { return false; }
  };
  return {
    session,
    async close() {
      try { await session.closeWindow(); } catch { /* the session ends with its last window */ }
      await session.end();
      try {
        await waitFor(() => !running(), 'the editor to end', 10000);
      } catch {
        try { process.kill(editorPid(), 'SIGTERM'); } catch { /* already gone */ }
      }
      driver.stop();
    },
  };
}

// The environment of an editor under test: its application home, website
// folder, runtime folder (lock and activation socket) and XDG folders all
// under one temporary folder, and no TAV_FILM_ variable of the caller's.
export function editorEnvironment(root, extra = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) if (name.startsWith('TAV_FILM_')) delete env[name];
  return Object.assign(env, {
    TAV_FILM_APP_HOME: join(root, 'home'),
    TAV_FILM_HOME: join(root, 'site'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    // No shader cache on disk: a web process that outlives its window would
    // still be writing one while the test removes the folder.
    MESA_SHADER_CACHE_DISABLE: 'true',
  }, extra);
}
