// Runs the editor page in Chromium against the real diary store: the page is
// served from public/ and its invoke bridge forwards every call to the
// filmwick binary in headless mode, on a diary in a temporary folder.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, '..', '..');
const publicFolder = path.join(repository, 'public');

export const filmwickBinary = path.resolve(repository, process.env.FILMWICK_BIN || 'build/filmwick');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

// Serves public/ on an ephemeral port of 127.0.0.1.
export async function startPageServer() {
  const server = createServer(async (request, response) => {
    const address = new URL(request.url, 'http://127.0.0.1');
    const relative = decodeURIComponent(address.pathname === '/' ? '/index.html' : address.pathname);
    const file = path.join(publicFolder, path.normalize(relative));
    if (!file.startsWith(publicFolder + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function runOnce(file, args, options) {
  return new Promise((resolve) => {
    execFile(file, args, options, (error) => resolve(error ? (error.code ?? 1) : 0));
  });
}

// Exit code of one run. A binary that could not be started at all (being
// relinked by a build in the same checkout) is tried again: that is no
// answer of the diary.
async function run(file, args, options) {
  for (let attempt = 0; ; attempt += 1) {
    const code = await runOnce(file, args, options);
    if (typeof code === 'number' || attempt === 50) return code;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// One diary: an application home, a default website folder and a runtime
// folder, all under one temporary folder outside the repository.
export class TestDiary {
  constructor(root) {
    this.root = root;
    this.home = path.join(root, 'home');
    this.site = path.join(root, 'site');
    this.run = path.join(root, 'run');
    this.counter = 0;
    // The store answers one request at a time (the editor holds its diary
    // lock per request); a second headless run beside a running one would
    // be refused, so the calls are queued.
    this.queue = Promise.resolve();
  }

  get env() {
    return {
      ...process.env,
      TAV_FILM_APP_HOME: this.home,
      TAV_FILM_HOME: this.site,
      XDG_RUNTIME_DIR: this.run,
    };
  }

  // Answers { ok: true, data } or { ok: false, error }, or { refused: true }
  // when the binary ended without writing a response.
  request(route, method = 'GET', data = null) {
    const result = this.queue.then(() => this.runRequest(route, method, data));
    this.queue = result.catch(() => {});
    return result;
  }

  async runRequest(route, method, data) {
    const number = ++this.counter;
    const requestFile = path.join(this.root, `request-${number}.json`);
    const responseFile = path.join(this.root, `response-${number}.json`);
    await writeFile(requestFile, JSON.stringify({ route, method, data }));
    // A run that hangs is ended, so that the test fails instead of waiting forever.
    const code = await run(filmwickBinary, ['--diary-command', requestFile, '--output', responseFile],
      { env: this.env, cwd: this.root, timeout: 120000 });
    let text;
    try {
      text = await readFile(responseFile, 'utf8');
    } catch {
      return { refused: true, code };
    }
    await rm(responseFile, { force: true });
    await rm(requestFile, { force: true });
    const response = JSON.parse(text);
    return response.ok ? { ok: true, data: response.data } : { ok: false, error: response.error };
  }

  // The same request, for setting a diary up: fails the test on refusal.
  async must(route, method = 'GET', data = null) {
    const response = await this.request(route, method, data);
    if (!response.ok) {
      throw new Error(`${method} ${route} failed: ${response.error ?? `refused (exit ${response.code})`}`);
    }
    return response.data;
  }

  // Writes films.js straight into the website folder, for diaries the store
  // would not produce itself (untrimmed notes, thousands of entries).
  async writeFilms(films) {
    await this.must('/api/settings');
    const text = JSON.stringify(films, null, 2)
      .replaceAll('<', '\\u003c').replaceAll('>', '\\u003e').replaceAll('&', '\\u0026');
    await writeFile(path.join(this.site, 'films.js'), `window.FILMS = ${text};\n`);
  }

  async writeFilmsText(text) {
    await this.must('/api/settings');
    await writeFile(path.join(this.site, 'films.js'), text);
  }

  remove() {
    return rm(this.root, { recursive: true, force: true });
  }
}

export async function createDiary() {
  const root = await mkdtemp(path.join(tmpdir(), 'filmwick-editor-'));
  const diary = new TestDiary(root);
  await mkdir(diary.run, { mode: 0o700 });
  return diary;
}

// The page's bridge, installed before any script of the page runs. Answers
// come back as plain values from Node; a failure is rejected with its text,
// or with a non-text value when the bridge itself failed.
function installBridge() {
  window.filmwick = {
    invoke(command, args) {
      return window.__filmwickInvoke(command, args).then((answer) => {
        if (answer.ok) return answer.data;
        throw answer.failure;
      });
    },
  };
}

// Records every poster address the page puts into the list, before a failed
// load replaces the image by its placeholder.
function recordPosterAddresses() {
  window.__posterSources = [];
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        const images = node.matches('img') ? [node] : [...node.querySelectorAll('img')];
        for (const image of images) window.__posterSources.push(image.getAttribute('src'));
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

// Opens the editor page on a diary. Options:
//   viewport      the window size (default 1320 × 900)
//   initScripts   more scripts to run before the page's own
//   override      (route, method, data) => undefined, or { data } / { failure }
//                 to answer a request without the binary
//   permissions   browser permissions to grant (for the clipboard)
// Returns the page, the log of requests the page made, and `hold`, which
// keeps the next matching request waiting until released.
export async function openEditor(browser, server, diary, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1320, height: 900 },
    reducedMotion: 'reduce',
  });
  if (options.permissions) {
    await context.grantPermissions(options.permissions, { origin: new URL(server.url).origin });
  }
  const page = await context.newPage();
  const requests = [];
  const holds = [];
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error));

  await page.exposeFunction('__filmwickInvoke', async (command, args) => {
    if (command !== 'diary_request') return { ok: false, failure: `Unknown command ${command}` };
    const { route, method, data } = args;
    requests.push({ route, method, data });
    const hold = holds.find((entry) => entry.route === route && entry.method === method && !entry.taken);
    if (hold) {
      hold.taken = true;
      hold.reached();
      await hold.released;
    }
    const overridden = options.override?.(route, method, data);
    if (overridden) {
      return 'failure' in overridden ? { ok: false, failure: overridden.failure } : { ok: true, data: overridden.data };
    }
    const response = await diary.request(route, method, data);
    if (response.refused) return { ok: false, failure: { refused: true } };
    return response.ok ? { ok: true, data: response.data } : { ok: false, failure: response.error };
  });
  await page.addInitScript(installBridge);
  await page.addInitScript(recordPosterAddresses);
  for (const script of options.initScripts ?? []) await page.addInitScript(script);

  const editor = {
    page,
    context,
    requests,
    pageErrors,
    // Requests of one route and method, as the page sent them.
    sent(method, route) {
      return requests.filter((entry) => entry.method === method
        && (route instanceof RegExp ? route.test(entry.route) : entry.route === route));
    },
    // Holds the next request of this route and method; `reached` resolves
    // when the page has sent it, `release()` lets it through.
    hold(method, route) {
      let release;
      let reached;
      const entry = {
        method,
        route,
        taken: false,
        released: new Promise((resolve) => { release = resolve; }),
        reachedPromise: new Promise((resolve) => { reached = resolve; }),
      };
      entry.reached = reached;
      holds.push(entry);
      return { reached: entry.reachedPromise, release };
    },
    // Waits until the first load has rendered (or failed).
    async loaded() {
      await page.waitForFunction(() => {
        const count = document.getElementById('result-count')?.textContent;
        return count && count !== 'Loading your collection…';
      });
      await page.waitForFunction(() => document.getElementById('website-status')?.textContent
        !== 'Every saved change updates the website folder.'
        || document.getElementById('result-count')?.textContent === 'Unable to load the diary');
    },
    close: () => context.close(),
  };
  await page.goto(server.url);
  if (options.waitForLoad !== false) await editor.loaded();
  return editor;
}

// Plain text of every row's title, in list order.
// Runs one test on a fresh diary: `setup` prepares the diary through the
// store before the page opens, and the page must throw nothing meanwhile.
export async function runEditor(browser, server, { setup, ...options } = {}, body) {
  const diary = await createDiary();
  let editor;
  try {
    await setup?.(diary);
    editor = await openEditor(browser, server, diary, options);
    await body(editor, diary);
    assert.deepEqual(editor.pageErrors.map(String), [], 'the page threw');
  } finally {
    await editor?.close();
    await diary.remove();
  }
}

export function listedTitles(page) {
  return page.$$eval('#film-list .film-card .film-title', (nodes) => nodes.map((node) => node.textContent));
}

export function film(title, extra = {}) {
  return { title, year: null, type: 'film', feeling: 'unrated', note: '', image: '', ...extra };
}

export function recommendation(title, year, extra = {}) {
  return {
    title,
    year,
    reason: 'You loved quiet, patient heist films.',
    synopsis: 'A crew plans one last job in Lyon.',
    sources: [{ title: 'Review', url: 'https://reviews.example/one' }],
    ...extra,
  };
}
