// The editor page in the real window, end to end: the filmwick binary under
// Xvfb, driven through WebKitWebDriver, on a diary prepared beforehand with
// the headless mode. Run with
//   xvfb-run -a node --test --test-concurrency=1 tests/window/
// The tests share one window (each start costs seconds) and run in order;
// the folder switch comes last because it changes which diary is shown.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Keys, startEditor, waitFor, editorEnvironment } from './webdriver.mjs';

const binary = process.env.FILMWICK_BINARY ?? fileURLToPath(new URL('../../build/filmwick', import.meta.url));

const root = mkdtempSync(join(tmpdir(), 'filmwick-editor-window-'));
const home = join(root, 'home');
const site = join(root, 'site');
const runtime = join(root, 'run');

const env = editorEnvironment(root);

// An 8 × 12 baseline JPEG (a two-colour gradient), the smallest poster that
// still shows whether it was decoded.
const POSTER = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5a'
  + 'YVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAM'
  + 'AAgDASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAIG/8QAGRABAAIDAAAAAAAAAAAAAAAAAAMTFVFh/8QAFAEBAAAAAAAAAAAAAAAAAAAA'
  + 'A//EABcRAAMBAAAAAAAAAAAAAAAAAAABExT/2gAMAwEAAhEDEQA/AIyHRm7pNg8yFsz/2Q==', 'base64');

// The diary the window opens on. "The Wire" names a poster that is not
// there; "Amélie" has none at all.
const PREPARED = [
  { title: 'Heat', year: 1995, type: 'film', feeling: 'loved', note: 'The diner scene.', image: '/images/p1.jpg', imdbRating: 8.3 },
  { title: 'The Wire', year: 2002, type: 'series', feeling: 'liked', note: '', image: '/images/missing.jpg', imdbRating: null },
  { title: 'Amélie', year: 2001, type: 'film', feeling: 'loved', note: 'Small joys.', image: '', imdbRating: null },
];

let editor;
let session;
let requestNumber = 0;

// One request through the headless mode, as the film agent runs it; only
// while the editor is closed, since the single-instance guard refuses it
// otherwise.
async function headless(route, method, data) {
  requestNumber += 1;
  const request = join(root, `request-${requestNumber}.json`);
  const response = join(root, `response-${requestNumber}.json`);
  writeFileSync(request, JSON.stringify({ route, method, data }));
  await new Promise((resolve) => {
    execFile(binary, ['--diary-command', request, '--output', response], { env, cwd: root }, () => resolve());
  });
  const answer = JSON.parse(readFileSync(response, 'utf8'));
  if (!answer.ok) throw new Error(`${method} ${route}: ${answer.error}`);
  return answer.data;
}

function readFilms(folder) {
  const text = readFileSync(join(folder, 'films.js'), 'utf8');
  return JSON.parse(text.replace(/^\s*window\.FILMS\s*=\s*/, '').replace(/;\s*$/, ''));
}

const pageText = (selector) => session.execute('return document.querySelector(arguments[0])?.textContent ?? null', selector);

async function waitForText(selector, expected) {
  try {
    await waitFor(async () => (await pageText(selector)) === expected, `${selector} to read ${expected}`);
  } catch {
    assert.equal(await pageText(selector), expected, `text of ${selector}`);
  }
}

const listedTitles = () => session.execute(
  "return [...document.querySelectorAll('#film-list .film-card .film-title')].map((title) => title.textContent)");

const isOpen = (id) => session.execute('return document.getElementById(arguments[0]).open', id);

async function waitForDialog(id, open) {
  await waitFor(async () => (await isOpen(id)) === open, `${id} to be ${open ? 'open' : 'closed'}`);
}

const focusedId = () => session.execute('return document.activeElement?.id ?? ""');

// Selector of the row of the entry with this title.
async function rowSelector(title) {
  const id = await session.execute(`
    const row = [...document.querySelectorAll('#film-list .film-card')]
      .find((card) => card.querySelector('.film-title').textContent === arguments[0]);
    return row ? row.dataset.id : null;`, title);
  assert.ok(id, `a row for ${title}`);
  return `#film-list .film-card[data-id="${id}"]`;
}

before(async () => {
  mkdirSync(runtime, { mode: 0o700 });
  for (const film of PREPARED) await headless('/api/films', 'POST', film);
  mkdirSync(join(site, 'images'), { recursive: true });
  writeFileSync(join(site, 'images', 'p1.jpg'), POSTER);
  editor = await startEditor({ binary, env, folder: root });
  session = editor.session;
  // Script failures of the page after start-up, checked after every test.
  await session.execute(`
    window.pageErrors = [];
    window.addEventListener('error', (event) => window.pageErrors.push(String(event.message)));
    window.addEventListener('unhandledrejection', (event) => window.pageErrors.push(String(event.reason)));`);
});

afterEach(async () => {
  if (session) assert.deepEqual(await session.execute('return window.pageErrors'), [], 'the page threw');
});

after(async () => {
  await editor?.close();
  rmSync(root, { recursive: true, force: true, maxRetries: 10 });
});

test('start-up shows the prepared diary: statistics, rows in the default order and the status', async () => {
  await waitForText('#result-count', '3 entries');
  // The default sort puts entries without a note first, each group by title.
  assert.deepEqual(await listedTitles(), ['The Wire', 'Amélie', 'Heat']);
  assert.deepEqual(await session.execute(
    "return [...document.querySelectorAll('#stats .stat')].map((stat) => stat.textContent)"),
  ['2films', '1series', '2notes']);
  await waitForText('#website-status', `Ready to publish: ${site}`);
  assert.equal(await pageText('#taste-summary'), '2 personal notes for your agent to learn from.');
});

test('posters: a local one is shown through diary-image, a missing or absent one as the first letter', async () => {
  const cases = [
    ['Heat', { src: 'diary-image://localhost/p1.jpg', width: 8 }],
    ['The Wire', { placeholder: 'T' }],
    ['Amélie', { placeholder: 'A' }],
  ];
  for (const [title, expected] of cases) {
    const row = await rowSelector(title);
    // The posters load lazily: bring the row into view as the user would.
    await session.execute('document.querySelector(arguments[0]).scrollIntoView()', row);
    const poster = () => session.execute(`
      const still = document.querySelector(arguments[0] + ' .still');
      if (still.tagName !== 'IMG') return { placeholder: still.textContent };
      return still.complete && still.naturalWidth > 0
        ? { src: still.getAttribute('src'), width: still.naturalWidth }
        : null;`, row);
    // A failing image is replaced only when its error arrives.
    await waitFor(async () => {
      const shown = await poster();
      return shown && (expected.placeholder === undefined || shown.placeholder !== undefined);
    }, `the poster of ${title}`).catch(() => {});
    assert.deepEqual(await poster(), expected, title);
  }
});

test('an entry added through the dialog shows in the list and in the rebuilt website', async () => {
  await session.click('#add-film');
  await waitForDialog('editor', true);
  assert.equal(await pageText('#editor-title'), 'Add to the diary');
  await session.type('#entry-form [name="title"]', 'Zodiac & <Co>');
  await session.type('#entry-form [name="year"]', '2007');
  // Typing into a closed select picks the option, as on the keyboard.
  await session.type('#entry-form [name="type"]', 'Series');
  await session.type('#entry-form [name="feeling"]', 'Mixed');
  await session.type('#entry-form [name="imdbRating"]', '7.7');
  await session.type('#entry-form [name="note"]', `Slow dread.${Keys.Enter}The basement.`);
  await session.click('#save-entry');

  await waitForDialog('editor', false);
  await waitForText('#toast', 'Saved to your diary.');
  await waitForText('#result-count', '4 entries');
  const row = await rowSelector('Zodiac & <Co>');
  assert.equal(await pageText(`${row} .film-meta`), 'SERIES IMDb 7.7/10 · 2007 Mixed feelings');
  assert.equal(await pageText(`${row} .film-note`), 'Slow dread.\nThe basement.');

  const id = await session.execute('return document.querySelector(arguments[0]).dataset.id', row);
  const { id: savedId, ...saved } = readFilms(site).find((film) => film.id === id) ?? {};
  assert.equal(savedId, id, 'films.js holds the entry of the new row');
  assert.deepEqual(saved, { title: 'Zodiac & <Co>', year: 2007, type: 'series', feeling: 'mixed', imdbRating: 7.7,
    note: 'Slow dread.\nThe basement.', image: '' });
  assert.match(readFileSync(join(site, 'index.html'), 'utf8'),
    /<h2 class="card-title">Zodiac &amp; &lt;Co&gt;<\/h2><p>2007<\/p><p class="full-note">Slow dread.\nThe basement.<\/p>/);
});

test('dialogs open from the keyboard, close with Escape and give the focus back', async () => {
  const cases = [
    ['add-film', 'editor'],
    ['settings-button', 'settings-dialog'],
    ['agent-request', 'request-dialog'],
  ];
  for (const [opener, dialog] of cases) {
    await session.execute('document.getElementById(arguments[0]).focus()', opener);
    await session.press(Keys.Enter);
    await waitForDialog(dialog, true);
    await session.press(Keys.Escape);
    await waitForDialog(dialog, false);
    await waitFor(async () => (await focusedId()) === opener, `the focus back on ${opener}`).catch(() => {});
    assert.equal(await focusedId(), opener, `focus after closing ${dialog}`);
  }
  // Escape in the entry dialog saves nothing.
  assert.equal(await pageText('#result-count'), '4 entries');
});

// Layout facts of the stylesheet that WebKitGTK must honour, and screenshots
// for a person to look at.
test('the editor and its dialogs fit the window at 1320 and 800 px wide', async () => {
  const widths = [
    [1320, { panel: 300, localLabel: true }],
    [800, { panel: 270, localLabel: false }],
  ];
  const layout = () => session.execute(`
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const archive = box('.archive');
    const panel = box('.agent-panel');
    return {
      overflow: document.documentElement.scrollWidth > innerWidth,
      panel: Math.round(panel.width),
      besideList: panel.left >= archive.right,
      localLabel: getComputedStyle(document.querySelector('.local-label')).display !== 'none',
    };`);
  try {
    for (const [width, expected] of widths) {
      await session.setWindowRect({ width, height: 900 });
      await waitFor(async () => (await session.execute('return innerWidth')) === width, `a window ${width} px wide`);
      await session.execute('scrollTo(0, 0)');
      assert.deepEqual(await layout(), { overflow: false, besideList: true, ...expected }, `at ${width} px`);
      writeFileSync(join(tmpdir(), `filmwick-editor-${width}.png`), await session.screenshot());
    }

    const dialogs = [
      ['.film-card .edit-icon', 'editor', 520, 'entry'],
      ['#settings-button', 'settings-dialog', 660, 'settings'],
    ];
    for (const [opener, dialog, maxWidth, name] of dialogs) {
      await session.click(opener);
      await waitForDialog(dialog, true);
      const fits = await session.execute(`
        const box = document.getElementById(arguments[0]).getBoundingClientRect();
        return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight
          && box.width <= arguments[1];`, dialog, maxWidth);
      writeFileSync(join(tmpdir(), `filmwick-editor-${name}-dialog.png`), await session.screenshot());
      await session.press(Keys.Escape);
      await waitForDialog(dialog, false);
      assert.ok(fits, `the ${name} dialog lies within the window and is at most ${maxWidth} px wide`);
    }
  } finally {
    await session.setWindowRect({ width: 1320, height: 920 });
  }
});

test('the settings dialog switches to a new website folder and shows its empty diary', async () => {
  const before = readFileSync(join(site, 'films.js'), 'utf8');
  const second = join(root, 'second site');
  await session.click('#settings-button');
  await waitForDialog('settings-dialog', true);
  assert.equal(await session.execute(
    "return document.querySelector('#settings-form [name=\"websiteFolder\"]').value"), site);
  await session.clear('#settings-form [name="websiteFolder"]');
  await session.type('#settings-form [name="websiteFolder"]', second);
  await session.click('#save-settings');

  await waitForDialog('settings-dialog', false);
  await waitForText('#toast', 'Settings saved. Website folder updated.');
  await waitForText('#result-count', '0 entries');
  assert.equal(await pageText('#film-list'), 'Your diary is ready. Add your first film.');
  await waitForText('#website-status', `Ready to publish: ${second}`);
  assert.deepEqual(readFilms(second), []);
  assert.ok(existsSync(join(second, 'index.html')), 'the new folder holds the website');
  assert.equal(JSON.parse(readFileSync(join(home, 'settings.json'), 'utf8')).websiteFolder, second);
  assert.equal(readFileSync(join(site, 'films.js'), 'utf8'), before, 'the previous diary is kept as it was');
});
