// Measures the editor page in the real window (WebKitGTK, driven through
// WebKitWebDriver) on a diary of 5,000 generated entries, written straight
// into the website folder before the editor starts:
//   - the first render: from the navigation's start to the rendered list
//     (and to the next painted frame), over several loads of the page in
//     the running window;
//   - the median time from a keystroke in the search box to the rendered
//     list (and to the next painted frame).
// Run under a display:
//   xvfb-run -a node bench/window-editor.mjs [entries] [keystrokes] [loads]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Keys, startEditor, waitFor } from '../tests/window/webdriver.mjs';
import { generateFilms } from './generated-diary.mjs';

const ENTRIES = Number(process.argv[2] ?? 5000);
const KEYSTROKES = Number(process.argv[3] ?? 60);
const LOADS = Number(process.argv[4] ?? 7);
const binary = process.env.FILMWICK_BINARY ?? fileURLToPath(new URL('../build/filmwick', import.meta.url));
const PAGE = 'filmwick://localhost/index.html';


function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value) => `${value.toFixed(1)} ms`;

// Run in a freshly navigated page as early as WebDriver can reach it: waits
// for the list to be rendered and reports the page's clock (which starts at
// the navigation) then and after the next painted frame. A page that has
// already rendered is reported as such, and that load is not counted.
const WATCH_FIRST_RENDER = `
  const done = arguments[0];
  const count = document.getElementById('result-count');
  if (!count) return done({ early: true });
  if (/\\d/.test(count.textContent)) return done({ late: true });
  new MutationObserver((records, observer) => {
    if (!/\\d/.test(count.textContent)) return;
    observer.disconnect();
    const rendered = performance.now();
    requestAnimationFrame(() => setTimeout(() => done({
      rendered,
      painted: performance.now(),
      rows: document.querySelectorAll('#film-list .film-card').length,
    }), 0));
  }).observe(count, { childList: true, characterData: true, subtree: true });`;

// Times each keystroke in the search box, from its keydown to the list the
// page rendered on its input event and to the frame painted after it.
const WATCH_KEYSTROKES = `
  window.__strokes = [];
  let pressed;
  document.addEventListener('keydown', (event) => {
    if (event.target.id === 'search') pressed = performance.now();
  }, true);
  // Bubbling on window runs after the page's own input listener has rendered.
  window.addEventListener('input', (event) => {
    if (event.target.id !== 'search' || pressed === undefined) return;
    const started = pressed;
    const rendered = performance.now();
    pressed = undefined;
    requestAnimationFrame(() => setTimeout(() => window.__strokes.push({
      rendered: rendered - started,
      painted: performance.now() - started,
      rows: document.querySelectorAll('#film-list .film-card').length,
    }), 0));
  });`;

const root = mkdtempSync(join(tmpdir(), 'filmwick-window-bench-'));
const env = {
  ...process.env,
  TAV_FILM_APP_HOME: join(root, 'home'),
  TAV_FILM_HOME: join(root, 'site'),
  XDG_RUNTIME_DIR: join(root, 'run'),
  XDG_CACHE_HOME: join(root, 'cache'),
};
let editor;
try {
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  // One headless request creates the website folder and its settings; the
  // generated diary then replaces its films.js.
  writeFileSync(join(root, 'request.json'), JSON.stringify({ route: '/api/settings', method: 'GET' }));
  execFileSync(binary, ['--diary-command', join(root, 'request.json'), '--output', join(root, 'response.json')],
    { env, cwd: root });
  const text = JSON.stringify(generateFilms(ENTRIES), null, 2)
    .replaceAll('<', '\\u003c').replaceAll('>', '\\u003e').replaceAll('&', '\\u0026');
  writeFileSync(join(env.TAV_FILM_HOME, 'films.js'), `window.FILMS = ${text};\n`);

  // Navigations return at once, so the watcher can be put into the new page
  // before the diary's answer arrives.
  editor = await startEditor({ binary, env, folder: root, capabilities: { pageLoadStrategy: 'none' } });
  const { session } = editor;
  await session.setWindowRect({ width: 1320, height: 920 });
  const count = await waitFor(async () => {
    const shown = await session.execute("return document.getElementById('result-count')?.textContent");
    return /\d/.test(shown ?? '') && shown;
  }, 'the first list', 60000);

  const loads = [];
  let missed = 0;
  while (loads.length < LOADS && missed < 3 * LOADS) {
    await session.execute('window.__previousPage = true');
    await session.navigate(`${PAGE}?load=${loads.length + missed}`);
    // Until the navigation commits, scripts still run in the old page.
    await waitFor(async () => (await session.execute('return window.__previousPage !== true')), 'the new page');
    const outcome = await session.executeAsync(WATCH_FIRST_RENDER);
    if (outcome.rendered === undefined) missed += 1;
    else loads.push(outcome);
  }
  if (loads.length === 0) throw new Error('no load could be watched from its start');

  await session.execute(WATCH_KEYSTROKES);
  await session.click('#search');
  const keys = ['n', 'i', 'g', Keys.Backspace, Keys.Backspace, Keys.Backspace, 'r', 'o', Keys.Backspace,
    Keys.Backspace, 'q', 'u', Keys.Backspace, Keys.Backspace, 's', 't', 'o', Keys.Backspace, Keys.Backspace,
    Keys.Backspace];
  for (let index = 0; index < KEYSTROKES; index += 1) {
    await session.press(keys[index % keys.length]);
    await waitFor(async () => (await session.execute('return window.__strokes.length')) > index, 'a keystroke');
  }
  const strokes = await session.execute('return window.__strokes');
  const full = strokes.filter((stroke) => stroke.rows === ENTRIES);

  const version = await session.execute('return navigator.userAgent');
  console.log(`diary: ${ENTRIES} entries (${count}); binary: ${binary}`);
  console.log(`webview: ${version}`);
  console.log(`first render, navigation start to list in the DOM, median of ${loads.length} loads: `
    + `${ms(median(loads.map((load) => load.rendered)))} (range ${ms(Math.min(...loads.map((l) => l.rendered)))}`
    + ` to ${ms(Math.max(...loads.map((l) => l.rendered)))}; rows in the DOM: ${loads[0].rows})`);
  console.log(`first render, navigation start to the next painted frame, median: ${ms(median(loads.map((l) => l.painted)))}`);
  console.log(`keystroke to rendered list, median of ${strokes.length}: ${ms(median(strokes.map((s) => s.rendered)))}`);
  console.log(`keystroke to painted frame, median of ${strokes.length}: ${ms(median(strokes.map((s) => s.painted)))}`);
  if (full.length) {
    console.log(`  of which with all ${ENTRIES} rows shown (${full.length}): median `
      + `${ms(median(full.map((s) => s.rendered)))} to the rendered list, `
      + `${ms(median(full.map((s) => s.painted)))} to the painted frame`);
  }
  const rows = strokes.map((stroke) => stroke.rows);
  console.log(`  rows shown after a keystroke: ${Math.min(...rows)} to ${Math.max(...rows)}`);
} finally {
  await editor?.close();
  rmSync(root, { recursive: true, force: true, maxRetries: 10 });
}
