// A small W3C WebDriver client for WebKitWebDriver, enough to drive the
// editor window: sessions, scripts, screenshots and closing the window.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as delay } from 'node:timers/promises';

const DRIVER = '/usr/bin/WebKitWebDriver';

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
  static async create(driver, binary, args) {
    const value = await command(driver.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(driver.base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body) { return command(this.base, method, `/session/${this.id}${path}`, body); }
  url() { return this.call('GET', '/url'); }
  title() { return this.call('GET', '/title'); }
  windowHandles() { return this.call('GET', '/window/handles'); }
  execute(script, ...args) { return this.call('POST', '/execute/sync', { script, args }); }
  // The script's last argument is the callback that ends it.
  executeAsync(script, ...args) { return this.call('POST', '/execute/async', { script, args }); }
  // A real pointer click, as the user's: the page's own click() carries no
  // user gesture, and WebKit blocks new windows without one.
  async click(selector) {
    const element = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return this.call('POST', `/element/${Object.values(element)[0]}/click`, {});
  }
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
