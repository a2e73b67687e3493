// Measures the editor page in Chromium on a diary of 5,000 generated
// entries, loaded through the headless filmwick binary:
//   - the first render: from the page's start, and from the archive answer
//     to the rendered list (and to the next painted frame);
//   - the median time from a keystroke in the search box to the rendered,
//     painted list.
// Run: node bench/editor-search.mjs [entries] [keystrokes]
import { launchChromium } from '../tests/browser/chromium.mjs';
import { createDiary, openEditor, startPageServer } from '../tests/browser/editor-harness.mjs';
import { generateFilms } from './generated-diary.mjs';

const ENTRIES = Number(process.argv[2] ?? 5000);
const KEYSTROKES = Number(process.argv[3] ?? 60);


// Installed before the page's scripts: notes when the archive answer comes
// back and when the list is rendered after it, and times each keystroke in
// the search box to the frame painted after its render.
function instrument() {
  const marks = { keystrokes: [] };
  window.__bench = marks;
  const afterPaint = (callback) => requestAnimationFrame(() => setTimeout(callback, 0));
  const invoke = window.filmwick.invoke;
  window.filmwick.invoke = (command, args) => invoke(command, args).then((answer) => {
    // app.js renders in the continuation of this answer.
    if (args.route === '/api/archive' && marks.archiveAnswered === undefined) {
      marks.archiveAnswered = performance.now();
    }
    return answer;
  });
  const watchCount = () => {
    const count = document.getElementById('result-count');
    new MutationObserver(() => {
      if (marks.listRendered === undefined && /\d/.test(count.textContent)) {
        marks.listRendered = performance.now();
        afterPaint(() => { marks.listPainted = performance.now(); });
      }
    }).observe(count, { childList: true, characterData: true, subtree: true });
  };
  document.addEventListener('DOMContentLoaded', watchCount);
  let pressed;
  document.addEventListener('keydown', (event) => {
    if (event.target.id === 'search') pressed = performance.now();
  }, true);
  // Bubbling on window runs after the page's own input listener has rendered.
  window.addEventListener('input', (event) => {
    if (event.target.id !== 'search' || pressed === undefined) return;
    const started = pressed;
    const rendered = performance.now();
    afterPaint(() => marks.keystrokes.push({
      rendered: rendered - started,
      painted: performance.now() - started,
      rows: document.querySelectorAll('#film-list .film-card').length,
    }));
    pressed = undefined;
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value) => `${value.toFixed(1)} ms`;

const diary = await createDiary();
const server = await startPageServer();
const browser = await launchChromium();
try {
  await diary.writeFilms(generateFilms(ENTRIES));
  const editor = await openEditor(browser, server, diary, { initScripts: [instrument] });
  const { page } = editor;
  await page.waitForFunction(() => window.__bench.listPainted !== undefined);
  const load = await page.evaluate(() => ({ ...window.__bench }));
  const count = await page.textContent('#result-count');

  // Keystrokes that move the query between empty (every entry shown) and a
  // few letters (a handful shown), as someone typing and correcting would.
  await page.focus('#search');
  const keys = ['n', 'i', 'g', 'Backspace', 'Backspace', 'Backspace', 'r', 'o', 'Backspace', 'Backspace',
    'q', 'u', 'Backspace', 'Backspace', 's', 't', 'o', 'Backspace', 'Backspace', 'Backspace'];
  for (let index = 0; index < KEYSTROKES; index += 1) {
    await page.keyboard.press(keys[index % keys.length]);
    await page.waitForFunction((done) => window.__bench.keystrokes.length > done, index);
  }
  const strokes = await page.evaluate(() => window.__bench.keystrokes);
  const full = strokes.filter((stroke) => stroke.rows === ENTRIES);

  console.log(`diary: ${ENTRIES} entries (${count}); binary: ${process.env.FILMWICK_BIN || 'build/filmwick'}`);
  console.log(`first render, page start to list in the DOM (three headless requests included): ${ms(load.listRendered)}`);
  console.log(`first render, archive answer to list in the DOM: ${ms(load.listRendered - load.archiveAnswered)}`);
  console.log(`first render, archive answer to the next painted frame: ${ms(load.listPainted - load.archiveAnswered)}`);
  console.log(`keystroke to rendered list, median of ${strokes.length}: ${ms(median(strokes.map((s) => s.rendered)))}`);
  console.log(`keystroke to painted frame, median of ${strokes.length}: ${ms(median(strokes.map((s) => s.painted)))}`);
  if (full.length) {
    console.log(`  of which with all ${ENTRIES} rows shown (${full.length}): median ${ms(median(full.map((s) => s.painted)))} to the painted frame`);
  }
  await editor.close();
} finally {
  await browser.close();
  await server.close();
  await diary.remove();
}
