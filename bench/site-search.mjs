// Measures the public website with 5,000 entries in Chromium:
//   - time to first render: from the start of navigation to the first frame
//     after the script has built the cards and shown the first page (also
//     the browser's first contentful paint, which may come earlier, from the
//     written cards);
//   - search: from a keystroke in the search box to the next rendered frame.
// Run: node bench/site-search.mjs [entries] [loads] [keystrokes]
import http from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launchChromium } from '../tests/browser/chromium.mjs';
import { writeSiteFixture, TINY_JPEG } from '../tests/browser/site-fixture.mjs';

const ENTRIES = Number(process.argv[2] ?? 5000);
const LOADS = Number(process.argv[3] ?? 5);
const KEYSTROKES = Number(process.argv[4] ?? 60);

// A repeatable pseudo-random diary.
let seed = 12345;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];
const WORDS = ['night', 'river', 'the', 'last', 'summer', 'city', 'of', 'glass', 'winter', 'light', 'house', 'dark',
  'red', 'road', 'ghost', 'king', 'silent', 'island', 'blue', 'velvet', 'station', 'garden', 'storm', 'letter'];
const FEELINGS = ['loved', 'liked', 'mixed', 'not-for-me', 'unrated'];
const films = Array.from({ length: ENTRIES }, (_, i) => {
  const film = {
    id: 'bench-' + i,
    title: Array.from({ length: 1 + Math.floor(random() * 4) }, () => pick(WORDS)).join(' ').replace(/^./, (c) => c.toUpperCase()),
    type: random() < 0.8 ? 'film' : 'series',
    feeling: pick(FEELINGS),
    note: Array.from({ length: Math.floor(random() * 40) }, () => pick(WORDS)).join(' '),
  };
  if (random() < 0.95) film.year = 1930 + Math.floor(random() * 95);
  if (random() < 0.9) film.imdbRating = Math.round(10 + random() * 90) / 10;
  if (random() < 0.9) film.image = '/images/p' + (i % 10) + '.jpg';
  return film;
});

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => value.toFixed(1) + ' ms';

const root = await mkdtemp(path.join(os.tmpdir(), 'filmwick-bench-'));
const images = Object.fromEntries(Array.from({ length: 10 }, (_, i) => ['p' + i + '.jpg', TINY_JPEG]));
await writeSiteFixture(root, films, { images });
const server = http.createServer(async (request, response) => {
  try {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://host').pathname));
    if (!file.startsWith(root + path.sep)) throw new Error('outside');
    const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg' };
    response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    response.end(await readFile(file));
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await launchChromium();

try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  // The first frame after the script's start-up: deferred scripts run before
  // DOMContentLoaded, so the frame after that event shows the script's view.
  await context.addInitScript(() => {
    document.addEventListener('DOMContentLoaded', () => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.__firstRender = performance.now(); };
        channel.port2.postMessage(null);
      });
    });
  });
  const page = await context.newPage();

  const firstRenders = [];
  const contentfulPaints = [];
  for (let i = 0; i < LOADS; i += 1) {
    await page.goto(address + '?load=' + i);
    await page.waitForFunction(() => window.__firstRender !== undefined);
    const timing = await page.evaluate(() => ({
      firstRender: window.__firstRender,
      fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
      count: document.getElementById('count').textContent,
    }));
    if (!timing.count.endsWith(`of ${ENTRIES} entries`)) throw new Error('unexpected count line: ' + timing.count);
    firstRenders.push(timing.firstRender);
    contentfulPaints.push(timing.fcp);
  }

  // Each keystroke's time runs from the key event's time stamp to a task
  // queued from the next animation frame, which runs once that frame is painted.
  await page.evaluate(() => {
    window.__keyTimes = [];
    const search = document.getElementById('search');
    search.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__keyTimes.push(performance.now() - start);
        channel.port2.postMessage(null);
      });
    });
  });
  await page.focus('#search');
  const queries = ['the night', 'river of glass', 'summer light', 'ghost king'];
  let typed = 0;
  while (typed < KEYSTROKES) {
    for (const key of [...pick(queries)].slice(0, KEYSTROKES - typed)) {
      const before = await page.evaluate(() => window.__keyTimes.length);
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      await page.waitForFunction((n) => window.__keyTimes.length > n, before);
      typed += 1;
    }
    await page.fill('#search', '');
  }
  const keyTimes = await page.evaluate(() => window.__keyTimes);

  console.log(`Chromium ${browser.version()}, ${ENTRIES} entries, ${os.cpus().length} CPU(s)`);
  console.log(`time to first render (script's first page shown), median of ${LOADS} loads: ${ms(median(firstRenders))}` +
    ` (each: ${firstRenders.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`first contentful paint, median of ${LOADS} loads: ${ms(median(contentfulPaints))}`);
  console.log(`search keystroke to next frame, median of ${keyTimes.length} keystrokes: ${ms(median(keyTimes))}` +
    ` (fastest ${ms(Math.min(...keyTimes))}, slowest ${ms(Math.max(...keyTimes))})`);
  await context.close();
} finally {
  await browser.close();
  await new Promise((resolve) => server.close(resolve));
  await rm(root, { recursive: true, force: true });
}
