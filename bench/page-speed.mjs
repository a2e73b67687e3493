// The pages on large diaries, each figure beside a reference measured in the
// same run (the machine is shared; the ratio is what counts):
//   - the editor page in the real window (WebKitGTK under Xvfb, driven through
//     WebKitWebDriver) against a bare WebKitGTK window (bench/window_reference)
//     showing a static page of 30 rows, and a minimal page there that filters
//     the same titles and shows 30 rows;
//   - the public site in Chromium against a minimal page that filters the
//     same titles and shows 30 rows;
//   - memory at the largest diary: the web process's resident memory of the
//     editor window, and the JS heap of the site and of the editor page (in
//     Chromium, which can tell it);
//   - where one keystroke's time goes (Chromium's performance trace: script,
//     style, layout, paint), for the site and the editor page.
// Run (builds what it needs first):
//   cmake --build build --target page_bench
// or, with the programs built: xvfb-run -a node bench/page-speed.mjs [build folder]
// PAGE_BENCH_SIZES (default "5000,50000") picks the diary sizes, PAGE_BENCH_LOADS
// and PAGE_BENCH_KEYSTROKES the number of samples, PAGE_BENCH_PARTS
// ("window,site") which pages are measured;
// FILMWICK_BINARY, PAGE_BENCH_SITE_SCRIPT and PAGE_BENCH_PUBLIC measure
// another binary, site.js or editor page (to compare with an earlier state).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/browser/chromium.mjs';
import { createDiary, openEditor } from '../tests/browser/editor-harness.mjs';
import { writeSiteFixture } from '../tests/browser/site-fixture.mjs';
import { Keys, Session, editorEnvironment, startDriver, startEditor, waitFor } from '../tests/window/webdriver.mjs';
import { generateFilms } from './generated-diary.mjs';

const build = resolve(process.argv[2] ?? 'build');
const binary = resolve(process.env.FILMWICK_BINARY ?? join(build, 'filmwick'));
const referenceWindow = join(build, 'bench', 'window_reference');
const siteScript = process.env.PAGE_BENCH_SITE_SCRIPT;
const publicFolder = resolve(process.env.PAGE_BENCH_PUBLIC ?? new URL('../public', import.meta.url).pathname);
const SIZES = (process.env.PAGE_BENCH_SIZES ?? '5000,50000').split(',').map(Number);
const PARTS = (process.env.PAGE_BENCH_PARTS ?? 'window,site').split(',');
const LARGEST = Math.max(...SIZES);
// Fewer samples on the largest diary keep the run to a few minutes.
const loadsFor = (entries) => Number(process.env.PAGE_BENCH_LOADS ?? 0) || (entries > 10000 ? 3 : 5);
const keystrokesFor = (entries) => Number(process.env.PAGE_BENCH_KEYSTROKES ?? 0) || (entries > 10000 ? 24 : 40);
const TRACED_KEYSTROKES = 10;
const EDITOR_PAGE = 'filmwick://localhost/index.html';

// Typing and correcting: the query moves between empty (every entry shown)
// and a few letters (a handful shown).
const WINDOW_KEYS = ['n', 'i', 'g', Keys.Backspace, Keys.Backspace, Keys.Backspace, 'r', 'o', Keys.Backspace,
  Keys.Backspace, 'q', 'u', Keys.Backspace, Keys.Backspace, 's', 't', 'o', Keys.Backspace, Keys.Backspace,
  Keys.Backspace];
const CHROMIUM_KEYS = WINDOW_KEYS.map((key) => (key === Keys.Backspace ? 'Backspace' : key));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const results = [];
function report(what, value, reference, goal = '') {
  results.push({ what, value, reference, goal });
  const ratio = reference ? (value / reference).toFixed(2) + '×' : '';
  console.log(`${what.padEnd(64)} ${fmt(value).padStart(10)} ${fmt(reference).padStart(10)} ${ratio.padStart(7)}  ${goal}`);
}
const fmt = (value) => (value === undefined || value === null ? '' : `${value.toFixed(1)} ms`);
const mb = (bytes) => `${(bytes / 1048576).toFixed(0)} MB`;

// ---------------------------------------------------------------------------
// Reference pages: the same titles, a list of 30 rows, nothing else.

const REFERENCE_STYLE = `body{margin:0 6%;background:#0c0d0f;color:#f2f2f4;font:16px Arial,sans-serif}
article{display:grid;grid-template-columns:96px 1fr;gap:20px;padding:20px 0;border-bottom:1px solid #303238}
.still{width:96px;height:144px;background:#17181c}h2{font:22px Georgia,serif;margin:4px 0}p{color:#a4a6af}`;

function referenceRow(film) {
  const escape = (text) => String(text ?? '').replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  return `<article><div class="still"></div><div><p>FILM · ${escape(film.year)}</p><h2>${escape(film.title)}</h2>`
    + `<p>${escape(film.note)}</p></div></article>`;
}

// A static page of 30 rows; it notes when its first frame after loading is painted.
function staticPage(films) {
  return `<!doctype html><meta charset="utf-8"><title>30 rows</title><style>${REFERENCE_STYLE}</style>
<input id="search" type="search"><main id="list">${films.slice(0, 30).map(referenceRow).join('')}</main>
<script>requestAnimationFrame(() => setTimeout(() => { window.__painted = performance.now(); }, 0));</script>`;
}

// The minimal page that filters the same titles, lower-cased once, and
// shows the first 30 that match.
function filterPage(films) {
  const titles = JSON.stringify(films.map((film) => film.title)).replaceAll('<', '\\u003c');
  return `<!doctype html><meta charset="utf-8"><title>Filter</title><style>${REFERENCE_STYLE}</style>
<input id="search" type="search" aria-label="Search"><main id="list"></main>
<script>
const titles = ${titles};
const lower = titles.map((title) => title.toLowerCase());
const list = document.getElementById('list');
function render() {
  const query = document.getElementById('search').value.trim().toLowerCase();
  const rows = [];
  for (let i = 0; i < lower.length && rows.length < 30; i += 1) {
    if (!query || lower[i].includes(query)) {
      const row = document.createElement('article');
      const title = document.createElement('h2');
      title.textContent = titles[i];
      row.append(title);
      rows.push(row);
    }
  }
  list.replaceChildren(...rows);
  document.title = String(rows.length);
}
document.getElementById('search').addEventListener('input', render);
render();
requestAnimationFrame(() => setTimeout(() => { window.__painted = performance.now(); }, 0));
</script>`;
}

// ---------------------------------------------------------------------------
// The real window

// In a page just navigated to: waits for the list, and reports the page's
// clock (which starts at the navigation) when the diary's answer came, when
// the list was rendered, at the next painted frame, and when no rows are
// left to build.
const WATCH_EDITOR_LOAD = `
  const done = arguments[0];
  const count = document.getElementById('result-count');
  if (!count || !window.filmwick) return done({ early: true });
  if (/\\d/.test(count.textContent)) return done({ late: true });
  const marks = {};
  new MutationObserver((records, observer) => {
    if (!/\\d/.test(count.textContent)) return;
    observer.disconnect();
    marks.rendered = performance.now();
    // The page marks when the diary's answer came.
    marks.arrived = performance.getEntriesByName('archive-arrived').at(-1)?.startTime;
    requestAnimationFrame(() => setTimeout(() => {
      marks.painted = performance.now();
      done(marks);
    }, 0));
  }).observe(count, { childList: true, characterData: true, subtree: true });`;

// Times each keystroke in the search box: keydown to the end of the page's
// input handling (script), then the style and layout it left to do (forced
// at once, which the frame would otherwise do), and the frame painted after
// it.
const WATCH_KEYSTROKES = `
  window.__strokes = [];
  let pressed;
  document.addEventListener('keydown', (event) => {
    if (event.target.id === 'search') pressed = performance.now();
  }, true);
  window.addEventListener('input', (event) => {
    if (event.target.id !== 'search' || pressed === undefined) return;
    const started = pressed;
    const handled = performance.now();
    document.body.offsetHeight;
    const laidOut = performance.now();
    pressed = undefined;
    requestAnimationFrame(() => setTimeout(() => window.__strokes.push({
      handled: handled - started,
      layout: laidOut - handled,
      painted: performance.now() - started,
    }), 0));
  });`;

async function typeInWindow(session, count) {
  await session.execute(WATCH_KEYSTROKES);
  await session.click('#search');
  for (let index = 0; index < count; index += 1) {
    await session.press(WINDOW_KEYS[index % WINDOW_KEYS.length]);
    await waitFor(async () => (await session.execute('return window.__strokes.length')) > index, 'a keystroke', 600000);
  }
  return session.execute('return window.__strokes');
}

// Resident memory of the web processes started under `root` (their parent
// chain leads to a program whose command line names it).
function webProcessMemory(root) {
  let total = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      let pid = name;
      let ours = false;
      for (let depth = 0; depth < 12 && pid !== '0' && !ours; depth += 1) {
        ours = readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(root);
        pid = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1];
      }
      if (!ours) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${name}/status`, 'utf8'));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

async function editorWindow(films) {
  const root = mkdtempSync(join(tmpdir(), 'filmwick-page-bench-'));
  const env = editorEnvironment(root);
  let editor;
  try {
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    writeFileSync(join(root, 'request.json'), JSON.stringify({ route: '/api/settings', method: 'GET' }));
    execFileSync(binary, ['--diary-command', join(root, 'request.json'), '--output', join(root, 'response.json')], { env, cwd: root });
    const text = JSON.stringify(films).replaceAll('<', '\\u003c').replaceAll('>', '\\u003e').replaceAll('&', '\\u0026');
    writeFileSync(join(env.TAV_FILM_HOME, 'films.js'), `window.FILMS = ${text};\n`);

    editor = await startEditor({ binary, env, folder: root, capabilities: { pageLoadStrategy: 'none' } });
    const { session } = editor;
    await session.setWindowRect({ width: 1320, height: 920 });
    const loads = [];
    let missed = 0;
    while (loads.length < loadsFor(films.length) && missed < 10) {
      await session.execute('window.__previousPage = true');
      await session.navigate(`${EDITOR_PAGE}?load=${loads.length + missed}`);
      await waitFor(async () => (await session.execute('return window.__previousPage !== true')), 'the new page');
      const outcome = await session.executeAsync(WATCH_EDITOR_LOAD);
      if (outcome.rendered === undefined) missed += 1;
      else loads.push(outcome);
    }
    if (loads.length === 0) throw new Error('no load of the editor could be watched from its start');
    // The rows beyond the first screenful are built in idle time; the
    // keystrokes are timed once they all are.
    await waitFor(() => session.execute("return !document.getElementById('film-list').hasAttribute('aria-busy')"),
      'every row', 1200000);
    const finished = await session.execute("return [performance.now(), document.querySelectorAll('#film-list .film-card').length]");
    loads.at(-1).complete = finished[0];
    const rows = finished[1];
    const strokes = await typeInWindow(session, keystrokesFor(films.length));
    const memory = webProcessMemory(root);
    return { loads, strokes, memory, rows };
  } finally {
    await editor?.close();
    rmSync(root, { recursive: true, force: true, maxRetries: 10 });
  }
}

async function referenceInWindow(films) {
  const root = mkdtempSync(join(tmpdir(), 'filmwick-page-bench-ref-'));
  writeFileSync(join(root, 'static.html'), staticPage(films));
  writeFileSync(join(root, 'filter.html'), filterPage(films));
  const wrapper = join(root, 'run-reference');
  writeFileSync(wrapper, `#!/bin/sh\nexec dbus-run-session -- '${referenceWindow}' "$@"\n`, { mode: 0o755 });
  const env = { ...process.env, XDG_CACHE_HOME: join(root, 'cache'), XDG_RUNTIME_DIR: join(root, 'run') };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const driver = await startDriver(env);
  let session;
  try {
    session = await Session.create(driver, wrapper, ['--automation'], { pageLoadStrategy: 'normal' });
    await session.setWindowRect({ width: 1320, height: 920 });
    const loads = [];
    for (let index = 0; index < loadsFor(films.length); index += 1) {
      await session.navigate(pathToFileURL(join(root, 'static.html')).href + `?load=${index}`);
      loads.push(await waitFor(() => session.execute('return window.__painted'), 'the static page'));
    }
    await session.navigate(pathToFileURL(join(root, 'filter.html')).href);
    await waitFor(() => session.execute('return window.__painted'), 'the filter page');
    const strokes = await typeInWindow(session, keystrokesFor(films.length));
    return { loads, strokes };
  } finally {
    try { await session?.closeWindow(); } catch { /* the session ends with its window */ }
    await session?.end();
    driver.stop();
    rmSync(root, { recursive: true, force: true, maxRetries: 10 });
  }
}

// ---------------------------------------------------------------------------
// Chromium: the public site, and the editor page for its heap and profile

// Where the keystrokes' time went on the renderer's main thread, from the
// trace's complete events: script (event handlers, tasks, timers, frames'
// callbacks, less the style and layout they forced), style, layout, paint.
function keystrokeProfile(events, keystrokes) {
  const main = events.find((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain');
  const own = events.filter((event) => event.ph === 'X' && (!main || (event.pid === main.pid && event.tid === main.tid)));
  const kinds = {
    script: ['EventDispatch', 'FunctionCall', 'TimerFire', 'FireAnimationFrame', 'FireIdleCallback', 'EvaluateScript', 'v8.callFunction'],
    style: ['UpdateLayoutTree', 'RecalculateStyles', 'ParseAuthorStyleSheet'],
    layout: ['Layout'],
    paint: ['PrePaint', 'Paint', 'Layerize', 'UpdateLayer', 'CompositeLayers', 'Commit', 'PaintImage', 'Decode Image'],
  };
  const kindOf = new Map(Object.entries(kinds).flatMap(([kind, names]) => names.map((name) => [name, kind])));
  const sums = { script: 0, style: 0, layout: 0, paint: 0 };
  // Only the outermost event of a kind counts, so nested calls are not
  // counted twice; style and layout inside script are taken from script.
  const sorted = own.filter((event) => kindOf.has(event.name)).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const open = [];
  for (const event of sorted) {
    while (open.length && open.at(-1).ts + open.at(-1).dur <= event.ts) open.pop();
    const kind = kindOf.get(event.name);
    const inside = open.find((outer) => kindOf.get(outer.name) === kind);
    if (!inside) {
      sums[kind] += event.dur / 1000;
      const script = open.find((outer) => kindOf.get(outer.name) === 'script');
      if (kind !== 'script' && script) sums.script -= event.dur / 1000;
    }
    open.push(event);
  }
  return Object.fromEntries(Object.entries(sums).map(([kind, total]) => [kind, total / keystrokes]));
}

async function traced(page, action) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const finished = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await action();
  await cdp.send('Tracing.end');
  await finished;
  await cdp.detach();
  return events;
}

async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize;
}

// Each keystroke's time runs from the key event's time stamp to a task queued
// from the next animation frame, which runs once that frame is rendered.
function watchChromiumKeystrokes() {
  window.__keyTimes = [];
  document.getElementById('search').addEventListener('keydown', (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__keyTimes.push(performance.now() - start);
      channel.port2.postMessage(null);
    });
  });
}

async function typeInChromium(page, count) {
  await page.evaluate(watchChromiumKeystrokes);
  await page.focus('#search');
  for (let index = 0; index < count; index += 1) {
    await page.keyboard.press(CHROMIUM_KEYS[index % CHROMIUM_KEYS.length]);
    await page.waitForFunction((done) => window.__keyTimes.length > done, index, { timeout: 600000 });
  }
  return page.evaluate(() => window.__keyTimes);
}

// The site's other changes of view, each timed like a keystroke: from the
// event's time stamp to a task queued from the next animation frame. The
// sort and the page size go round their choices (each order's first choice
// included), the page moves between the second and third page and back to
// the first.
const SORTS = ['title', 'imdb', 'newest', 'oldest', 'title-desc', 'best-liked'];
const PAGE_SIZES = ['24', '48', '12'];
const PAGES = ['2', '3', '1'];

function watchSiteChanges() {
  window.__changeTimes = [];
  const watch = (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__changeTimes.push(performance.now() - start);
      channel.port2.postMessage(null);
    });
  };
  for (const id of ['sort', 'size']) document.getElementById(id).addEventListener('input', watch);
  document.getElementById('pagination').addEventListener('click', watch, true);
}

async function changeSiteView(page, count) {
  await page.evaluate(watchSiteChanges);
  const changes = {
    sort: (index) => page.selectOption('#sort', SORTS[index % SORTS.length]),
    page: (index) => page.click(`#pagination button[aria-label^="Page ${PAGES[index % PAGES.length]}"]`),
    size: (index) => page.selectOption('#size', PAGE_SIZES[index % PAGE_SIZES.length]),
  };
  const times = {};
  for (const [kind, change] of Object.entries(changes)) {
    await page.evaluate(() => { window.__changeTimes = []; });
    for (let index = 0; index < count; index += 1) {
      await change(index);
      await page.waitForFunction((done) => window.__changeTimes.length > done, index, { timeout: 600000 });
    }
    times[kind] = await page.evaluate(() => window.__changeTimes);
  }
  return times;
}

// The first frame after the page's script has shown its first page:
// deferred scripts run before DOMContentLoaded, so the frame after that
// event shows the script's view.
function watchFirstFrame() {
  document.addEventListener('DOMContentLoaded', () => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { window.__firstFrame = performance.now(); };
      channel.port2.postMessage(null);
    });
  });
}

function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg' };
  const server = http.createServer((request, response) => {
    const file = join(root, decodeURIComponent(new URL(request.url, 'http://host').pathname));
    try {
      if (!file.startsWith(root + sep)) throw new Error('outside');
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function siteInChromium(browser, films) {
  const root = mkdtempSync(join(tmpdir(), 'filmwick-page-bench-site-'));
  const server = await serve(root);
  const base = `http://127.0.0.1:${server.address().port}/`;
  try {
    await writeSiteFixture(join(root, 'site'), films);
    if (siteScript) copyFileSync(siteScript, join(root, 'site', 'site.js'));
    mkdirSync(join(root, 'reference'));
    writeFileSync(join(root, 'reference', 'index.html'), filterPage(films));

    const measure = async (address, { cards }) => {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      await context.addInitScript(watchFirstFrame);
      await context.route(/^https:\/\//, (route) => route.abort());
      const page = await context.newPage();
      const loads = [];
      let complete = 0;
      for (let index = 0; index < loadsFor(films.length); index += 1) {
        await page.goto(`${address}?load=${index}`, { timeout: 600000 });
        await page.waitForFunction(() => window.__firstFrame !== undefined, null, { timeout: 600000 });
        loads.push(await page.evaluate(() => window.__firstFrame));
      }
      if (cards) {
        // Cards are built as pages show them: the first page is all there is.
        const shown = await page.locator('#card-grid .diary-card:not([hidden])').count();
        if (shown !== Math.min(12, films.length)) throw new Error(`${shown} cards on the first page`);
        complete = await page.locator('#card-grid .diary-card').count();
      }
      const heap = await heapUsed(page);
      const strokes = await typeInChromium(page, keystrokesFor(films.length));
      await page.fill('#search', '');
      const events = await traced(page, () => typeInChromium(page, TRACED_KEYSTROKES));
      let changes = null;
      if (cards) {
        await page.fill('#search', '');
        changes = await changeSiteView(page, SORTS.length * 2);
      }
      await context.close();
      return { loads, strokes, heap, complete, changes, profile: keystrokeProfile(events, TRACED_KEYSTROKES) };
    };
    const site = await measure(base + 'site/index.html', { cards: true });
    const reference = await measure(base + 'reference/index.html', { cards: false });
    return { site, reference };
  } finally {
    await new Promise((done) => server.close(done));
    rmSync(root, { recursive: true, force: true });
  }
}

// The editor page in Chromium, through the headless binary: its JS heap with
// every row built, and where a keystroke's time goes.
async function editorInChromium(browser, films) {
  const diary = await createDiary();
  const pages = await serve(publicFolder);
  const server = { url: `http://127.0.0.1:${pages.address().port}/index.html` };
  try {
    await diary.writeFilms(films);
    const editor = await openEditor(browser, server, diary);
    const { page } = editor;
    await page.waitForFunction(() => /\d/.test(document.getElementById('result-count').textContent)
      && !document.getElementById('film-list').hasAttribute('aria-busy'), null, { timeout: 600000 });
    const heap = await heapUsed(page);
    const events = await traced(page, () => typeInChromium(page, TRACED_KEYSTROKES));
    await editor.close();
    return { heap, profile: keystrokeProfile(events, TRACED_KEYSTROKES) };
  } finally {
    await new Promise((done) => pages.close(done));
    await diary.remove();
  }
}

const profileText = (profile) => Object.entries(profile).map(([kind, value]) => `${kind} ${value.toFixed(1)}`).join(', ') + ' ms';

// ---------------------------------------------------------------------------

const started = Date.now();
console.log(`binary: ${binary}${siteScript ? `; site script: ${siteScript}` : ''}`);
console.log(`${'median'.padEnd(64)} ${'page'.padStart(10)} ${'reference'.padStart(10)} ${'ratio'.padStart(7)}  goal`);
const browser = await launchChromium();
try {
  for (const entries of SIZES) {
    const films = generateFilms(entries);
    const n = entries.toLocaleString('en-US');
    const large = entries > 10000;
    if (PARTS.includes('window')) {
      const reference = await referenceInWindow(films);
      const window = await editorWindow(films);
      report(`window ${n}: keystroke → painted frame`, median(window.strokes.map((s) => s.painted)),
        median(reference.strokes.map((s) => s.painted)), large ? '≤ 2×' : '≤ 1.5×');
      report(`window ${n}: keystroke → input handled (script)`, median(window.strokes.map((s) => s.handled)),
        median(reference.strokes.map((s) => s.handled)));
      report(`window ${n}: keystroke → its style and layout`, median(window.strokes.map((s) => s.layout)),
        median(reference.strokes.map((s) => s.layout)));
      report(`window ${n}: slowest keystroke → painted frame`, Math.max(...window.strokes.map((s) => s.painted)),
        Math.max(...reference.strokes.map((s) => s.painted)));
      report(`window ${n}: navigation start → painted list`, median(window.loads.map((l) => l.painted)),
        median(reference.loads), '≤ 1.3×');
      const arrivals = window.loads.filter((l) => l.arrived !== undefined);
      report(`window ${n}: diary arrived → painted list (${arrivals.length} loads)`, median(arrivals.map((l) => l.painted - l.arrived)),
        undefined, large ? '≤ 1000 ms' : '');
      report(`window ${n}: navigation start → every row built (${window.rows} rows), last load`, window.loads.at(-1).complete,
        undefined);
      if (entries === LARGEST) console.log(`window ${n}: web process resident memory ${mb(window.memory)}`);
    }
    if (!PARTS.includes('site')) continue;
    const site = await siteInChromium(browser, films);
    report(`site ${n}: keystroke → next frame`, median(site.site.strokes), median(site.reference.strokes),
      large ? '≤ 33 ms' : '≤ 16 ms');
    report(`site ${n}: navigation → first page of cards`, median(site.site.loads), median(site.reference.loads),
      large ? '≤ 1500 ms' : '≤ 500 ms');
    // The minimal page has no other change of view: its keystroke is the reference.
    for (const [kind, what] of [['sort', 'sort change'], ['page', 'page change'], ['size', 'page size change']]) {
      report(`site ${n}: ${what} → next frame (ref.: keystroke)`, median(site.site.changes[kind]),
        median(site.reference.strokes), large ? '≤ 33 ms' : '≤ 16 ms');
    }
    console.log(`site ${n}: cards built for the first page: ${site.site.complete}`);
    console.log(`site ${n}: one keystroke, main thread: ${profileText(site.site.profile)}`
      + ` (reference: ${profileText(site.reference.profile)})`);
    if (entries === LARGEST) {
      console.log(`site ${n}: JS heap ${mb(site.site.heap)} (reference ${mb(site.reference.heap)})`);
      const editor = await editorInChromium(browser, films);
      console.log(`editor page in Chromium ${n}: JS heap ${mb(editor.heap)}; one keystroke, main thread: ${profileText(editor.profile)}`);
    }
  }
} finally {
  await browser.close();
}
console.log(`run time ${((Date.now() - started) / 1000).toFixed(0)} s`);
