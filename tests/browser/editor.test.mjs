// The editor page in Chromium, every request answered by the real diary
// store through the headless filmwick binary.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { launchChromium } from './chromium.mjs';
import {
  createDiary, film, filmwickBinary, listedTitles, openEditor, recommendation, runEditor, startPageServer,
} from './editor-harness.mjs';

let browser;
let server;

before(async () => {
  await stat(filmwickBinary).catch(() => {
    throw new Error(`The filmwick binary is missing at ${filmwickBinary}; build it or set FILMWICK_BIN.`);
  });
  browser = await launchChromium();
  server = await startPageServer();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const withEditor = (options, body) => runEditor(browser, server, options, body);

async function waitForText(page, selector, expected) {
  try {
    await page.waitForFunction(([sel, text]) => document.querySelector(sel)?.textContent === text,
      [selector, expected], { timeout: 15000 });
  } catch {
    assert.equal(await page.textContent(selector), expected, `text of ${selector}`);
  }
}

async function toast(page, expected) {
  await waitForText(page, '#toast', expected);
  assert.ok(await page.$eval('#toast', (node) => node.classList.contains('visible')), 'toast visible');
}

// Waits for something only Node can see, such as the request log.
async function until(check, what) {
  for (let tries = 0; tries < 500; tries += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail(`gave up waiting for ${what}`);
}

const isOpen = (page, id) => page.$eval(`#${id}`, (dialog) => dialog.open);

async function waitForDialog(page, id, open) {
  await page.waitForFunction(([dialogId, wanted]) => document.getElementById(dialogId).open === wanted,
    [id, open], { timeout: 15000 });
}

const activeId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.name || '');

// The focus a dialog's close event puts back. The event comes a moment after
// the dialog closed, so the check waits a little for it first.
async function focusedId(page, expected, message) {
  await page.waitForFunction((id) => (document.activeElement?.id || document.activeElement?.name || '') === id,
    expected, { timeout: 5000 }).catch(() => {});
  assert.equal(await activeId(page), expected, message);
}

async function focusedText(page, expected) {
  await page.waitForFunction((text) => document.activeElement?.textContent === text, expected, { timeout: 5000 })
    .catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement.textContent), expected);
}

function entryValues(page) {
  return page.$eval('#entry-form', (form) => Object.fromEntries(
    ['title', 'year', 'type', 'feeling', 'imdbRating', 'note', 'image']
      .map((name) => [name, form.elements.namedItem(name).value])));
}

async function fillEntry(page, values) {
  for (const [name, value] of Object.entries(values)) {
    const selector = `#entry-form [name="${name}"]`;
    if (name === 'type' || name === 'feeling') await page.selectOption(selector, value);
    else if (name === 'image') {
      await page.$eval('#image-section', (details) => { details.open = true; });
      await page.fill(selector, value);
    } else await page.fill(selector, value);
  }
}

function rowOf(page, title) {
  return page.locator('#film-list .film-card').filter({
    has: page.locator('.film-title', { hasText: title }),
  });
}

// A diary holding the cases of filtering and ordering: notes with and
// without text (one of spaces only), accented and lower-case titles that a
// byte-wise comparison would put elsewhere, both types and every feeling.
const SAMPLE = [
  film('Heat', { id: 'f1', year: 1995, feeling: 'loved', note: 'The diner scene.\nTwo men who understand each other.', imdbRating: 8.3 }),
  film('The Wire', { id: 'f2', type: 'series', year: 2002, feeling: 'liked' }),
  film('arrival', { id: 'f3', year: 2016, feeling: 'not-for-me', note: '   ', imdbRating: 7 }),
  film('Zodiac', { id: 'f4', year: 2007, note: 'Slow dread, 1995 vibes' }),
  film('Éclair', { id: 'f5', year: 1999, feeling: 'loved' }),
  film('Mad Men', { id: 'f6', type: 'series', year: 2007, feeling: 'mixed', note: 'Ads and ache' }),
  film('Paddington 2', { id: 'f7', year: 2017, feeling: 'liked', note: 'Kindness, played straight.' }),
  film('Amélie', { id: 'f8', year: 2001, feeling: 'loved', note: 'Small joys.' }),
];

describe('the page and its modules', () => {
  test('markup carries every control, label, placeholder and limit', async () => {
    await withEditor({}, async ({ page }) => {
      const attributes = [
        ['html', 'lang', 'en'],
        ['meta[name="viewport"]', 'content', 'width=device-width, initial-scale=1'],
        ['meta[name="description"]', 'content', 'A personal diary of films, series, and the things that stayed with me.'],
        ['link[rel="icon"]', 'href', '/favicon.svg'],
        ['script[src="/js/app.js"]', 'type', 'module'],
        ['.topbar .brand', 'href', '/'],
        ['.topbar .brand', 'aria-label', 'Filmwick home'],
        ['.archive', 'aria-label', 'Film archive'],
        ['.type-tabs', 'aria-label', 'Filter by type'],
        ['.agent-panel', 'aria-labelledby', 'agent-title'],
        ['#search', 'type', 'search'],
        ['#search', 'placeholder', 'Find a title or something you liked…'],
        ['#search', 'aria-label', 'Search titles and notes'],
        ['#feeling-filter', 'aria-label', 'Filter entries'],
        ['#editor-sort', 'aria-label', 'Sort entries'],
        ['#film-list', 'aria-live', 'polite'],
        ['#close-editor', 'aria-label', 'Close editor'],
        ['#close-request', 'aria-label', 'Close request'],
        ['#close-settings', 'aria-label', 'Close settings'],
        ['#entry-form [name="title"]', 'maxlength', '200'],
        ['#entry-form [name="year"]', 'min', '1888'],
        ['#entry-form [name="year"]', 'max', '2200'],
        ['#entry-form [name="year"]', 'placeholder', 'Optional'],
        ['#entry-form [name="imdbRating"]', 'step', '0.1'],
        ['#entry-form [name="imdbRating"]', 'placeholder', 'Optional · out of 10'],
        ['#entry-form [name="note"]', 'rows', '3'],
        ['#entry-form [name="note"]', 'maxlength', '1500'],
        ['#entry-form [name="note"]', 'placeholder', 'One sentence is enough. What did you like, or not like?'],
        ['#entry-form [name="image"]', 'maxlength', '2000'],
        ['#entry-form [name="image"]', 'placeholder', 'https://…'],
        ['#settings-form [name="websiteFolder"]', 'placeholder', '/home/you/Documents/Filmwick'],
        ['#settings-form [name="author"]', 'maxlength', '80'],
        ['#settings-form [name="codePath"]', 'placeholder', 'Automatic detection'],
        ['#legacy-folder', 'placeholder', '/home/you/Projects/Tav Film Archive'],
        ['#request-text', 'rows', '7'],
        ['#save-entry', 'type', 'submit'],
        ['#save-settings', 'type', 'submit'],
      ];
      for (const [selector, name, value] of attributes) {
        assert.equal(await page.getAttribute(selector, name), value, `${selector} [${name}]`);
      }
      assert.equal(await page.title(), 'Filmwick — Editor');

      const texts = [
        ['#preview-website', 'Preview website'],
        ['#open-code', 'Open in VS Code'],
        ['#settings-button', 'Settings'],
        ['#add-film', '+ Add entry'],
        ['#rebuild-website', 'Rebuild website'],
        ['#export', 'Back up diary'],
        ['#clear-editor-filters', 'Clear filters'],
        ['#agent-request', 'Copy film-agent request'],
        ['#refresh', 'Refresh suggestion'],
        ['#delete-entry', 'Delete entry'],
        ['#cancel-editor', 'Cancel'],
        ['#save-entry', 'Save entry'],
        ['#copy-request', 'Copy request'],
        ['#import-project', 'Import old diary'],
        ['#cancel-settings', 'Cancel'],
        ['#save-settings', 'Save settings & build website'],
        ['#editor-title', 'Edit entry'],
        ['.heading h1', 'Filmwick'],
        ['#legacy-import summary', 'Import an old Filmwick project'],
        ['#letterboxd summary', 'Letterboxd'],
        ['#import-letterboxd', 'Import from Letterboxd…'],
        ['#export-letterboxd', 'Export for Letterboxd…'],
      ];
      for (const [selector, text] of texts) {
        assert.equal((await page.textContent(selector)).trim(), text, selector);
      }
      assert.deepEqual(await page.$$eval('#entry-form label > span', (nodes) => nodes.map((n) => n.textContent)),
        ['Title', 'Year', 'Type', 'How did it feel?', 'IMDb rating', 'Why it stayed with me', 'Image URL']);
      assert.deepEqual(await page.$$eval('#settings-form label > span', (nodes) => nodes.map((n) => n.textContent)),
        ['Website folder', 'Website author name', 'Default editor sort', 'VS Code executable', 'Old project folder']);

      const options = (selector) => page.$$eval(`${selector} option`,
        (nodes) => nodes.map((node) => [node.value, node.textContent]));
      const sorts = [['needs-note', 'Needs a note first'], ['title', 'Title A–Z'], ['best-liked', 'Best liked first']];
      assert.deepEqual(await options('#editor-sort'), sorts);
      assert.deepEqual(await options('#settings-form [name="editorSort"]'), sorts);
      assert.deepEqual(await options('#feeling-filter'), [
        ['all', 'All feelings'], ['loved', 'Loved'], ['liked', 'Liked'], ['mixed', 'Mixed feelings'],
        ['not-for-me', 'Not for me'], ['unrated', 'Not rated yet'], ['no-note', 'Needs a note'], ['with-note', 'With a note'],
      ]);
      assert.deepEqual(await options('#entry-form [name="feeling"]'), [
        ['unrated', 'Not rated yet'], ['loved', 'Loved'], ['liked', 'Liked'], ['mixed', 'Mixed feelings'], ['not-for-me', 'Not for me'],
      ]);
      assert.deepEqual(await options('#entry-form [name="type"]'), [['film', 'Film'], ['series', 'Series']]);
      assert.deepEqual(await page.$$eval('.type-tabs [data-type]', (nodes) => nodes.map((n) =>
        [n.dataset.type, n.textContent, n.getAttribute('aria-pressed')])),
      [['all', 'All entries', 'true'], ['film', 'Films', 'false'], ['series', 'Series', 'false']]);
      // The request label and hints use the Linux wording.
      const body = await page.textContent('body');
      assert.match(body, /paste the full path to the code program\./);
      assert.doesNotMatch(body, /Code\.exe|C:\\|F:\\/);
      assert.equal(await page.$eval('#form-error', (node) => node.hidden), true);
      assert.equal(await page.$eval('#delete-entry', (node) => node.hidden), true);
    });
  });

  test('the request client, the ordering and the agent text', async () => {
    await withEditor({}, async ({ page }) => {
      const result = await page.evaluate(async () => {
        const { api } = await import('/js/api.js');
        const { bestLikedFirst } = await import('/js/film-order.js');
        const { buildAgentRequest } = await import('/js/agent.js');
        const bridge = window.filmwick;
        const outcomes = [];
        for (const failure of ['Film not found', { code: 5 }, new Error('bridge down'), undefined]) {
          window.filmwick = { invoke: () => Promise.reject(failure) };
          outcomes.push(await api('/api/archive').then(() => 'resolved', (error) => error.message));
        }
        window.filmwick = undefined;
        outcomes.push(await api('/api/archive').then(() => 'resolved', (error) => error.message));
        let seen;
        window.filmwick = { invoke: (command, args) => { seen = [command, args]; return Promise.resolve({ a: 1 }); } };
        const answer = await api('/api/website');
        window.filmwick = bridge;
        const entries = [
          { title: 'b', feeling: 'unrated' }, { title: 'z', feeling: 'loved' }, { title: 'a', feeling: 'weird' },
          { title: 'c' }, { title: 'Ä', feeling: 'liked' }, { title: 'B', feeling: 'liked' }, { title: 'x', feeling: 'not-for-me' },
          { title: 'y', feeling: 'mixed' },
        ];
        return {
          outcomes,
          seen,
          answer,
          ordered: entries.sort(bestLikedFirst).map((entry) => entry.title),
          text: buildAgentRequest(),
        };
      });
      assert.deepEqual(result.outcomes, ['Film not found', 'Could not save your diary.', 'Could not save your diary.',
        'Could not save your diary.', 'Could not save your diary.']);
      assert.deepEqual(result.seen, ['diary_request', { route: '/api/website', method: 'GET', data: null }]);
      assert.deepEqual(result.answer, { a: 1 });
      // Unknown and missing feelings rank with "unrated"; titles compare by
      // locale, so "Ä" sits before "B".
      assert.deepEqual(result.ordered, ['z', 'Ä', 'B', 'y', 'x', 'a', 'b', 'c']);
      assert.equal(result.text, 'Read my selected Filmwick website folder from ~/.local/share/Filmwick/settings.json, then read its films.js data and private recommendation history. Search and verify exactly one new film based on my actual notes and feelings. Never equate watched with liked. Avoid watched and previously suggested films. If notes are empty, ask why I liked a film. Follow agent/FILM_AGENT.md to save a verified recommendation with the native filmwick diary command while the editor is closed. Keep the diary local and do not publish it.');
    });
  });
});

describe('loading', () => {
  test('an empty diary', async () => {
    await withEditor({}, async ({ page, requests }, diary) => {
      assert.deepEqual(requests.map((r) => `${r.method} ${r.route} ${JSON.stringify(r.data)}`),
        ['GET /api/settings null', 'GET /api/archive null', 'GET /api/website null']);
      assert.deepEqual(await page.$$eval('#stats .stat', (items) => items.map((item) =>
        [...item.children].map((child) => child.textContent))),
      [['0', 'films'], ['0', 'series'], ['0', 'notes']]);
      assert.equal(await page.textContent('#result-count'), '0 entries');
      assert.equal(await page.textContent('#film-list .empty'), 'Your diary is ready. Add your first film.');
      assert.equal(await page.textContent('#taste-summary'), 'Start with a film you loved. A single honest sentence is enough.');
      assert.equal(await page.$$eval('#taste-notes > *', (nodes) => nodes.length), 0);
      assert.equal(await page.textContent('#recommendation strong'), 'Your next favourite starts here.');
      assert.equal(await page.textContent('#recommendation p'), 'Add a note, then ask the film agent to find your next watch.');
      assert.equal(await page.textContent('#website-status'), `Ready to publish: ${diary.site}`);
      assert.equal(await page.$eval('#legacy-import', (node) => node.hidden), false);
    });
  });

  const firstLoadFailures = [
    {
      name: 'a malformed films.js',
      setup: (diary) => diary.writeFilmsText('window.FILMS = oops;\n'),
      expected: async (diary) => (await diary.request('/api/archive')).error,
    },
    {
      name: 'a bridge failure that is not a text',
      override: (route) => (route === '/api/website' ? { failure: { broken: true } } : undefined),
      expected: async () => 'Could not save your diary.',
    },
  ];
  for (const { name, setup, override, expected } of firstLoadFailures) {
    test(`the first load failing: ${name}`, async () => {
      await withEditor({ setup, override }, async ({ page }, diary) => {
        const message = await expected(diary);
        assert.ok(message, 'the failure has a text');
        assert.equal(await page.textContent('#result-count'), 'Unable to load the diary');
        assert.deepEqual(await page.$$eval('#film-list > *', (nodes) => nodes.map((n) => [n.tagName, n.className, n.textContent])),
          [['P', 'error', `${message} Try reopening Filmwick.`]]);
      });
    });
  }

  test('statistics, taste summary, quotes and rows', async () => {
    const films = SAMPLE.map((entry) => ({ ...entry }));
    films[0].image = '/images/heat_1-a.jpg';
    films[1].image = 'https://posters.example/wire.jpg';
    films[5].image = 'https://posters.example/missing.jpg';
    const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    const diary = await createDiary();
    await diary.writeFilms(films);
    // Tall enough that every lazy poster is loaded.
    const editor = await openEditor(browser, server, diary, { viewport: { width: 1320, height: 4000 }, waitForLoad: false });
    try {
      const { page } = editor;
      await page.route('https://posters.example/**', (route) => (route.request().url().endsWith('/wire.jpg')
        ? route.fulfill({ status: 200, contentType: 'image/png', body: pixel })
        : route.fulfill({ status: 404, body: '' })));
      await page.reload();
      await editor.loaded();

      assert.deepEqual(await page.$$eval('#stats .stat', (items) => items.map((item) =>
        [...item.children].map((child) => child.textContent))),
      [['6', 'films'], ['2', 'series'], ['5', 'notes']]);
      assert.equal(await page.textContent('#taste-summary'), '5 personal notes for your agent to learn from.');
      assert.deepEqual(await page.$$eval('#taste-notes figure', (nodes) => nodes.map((node) =>
        [node.querySelector('blockquote').textContent, node.querySelector('cite').textContent])),
      [['The diner scene.\nTwo men who understand each other.', 'Heat'], ['Kindness, played straight.', 'Paddington 2']]);
      // With notes but without a suggestion.
      assert.equal(await page.textContent('#recommendation strong'), 'Ready for your next discovery.');
      assert.equal(await page.textContent('#recommendation p'),
        'Ask your film agent for one thoughtful recommendation. It will appear here when saved.');

      const meta = (title) => rowOf(page, title).locator('.film-meta').textContent();
      assert.equal(await meta('Heat'), 'FILM IMDb 8.3/10 · 1995 Loved');
      assert.equal(await meta('arrival'), 'FILM IMDb 7.0/10 · 2016 Not for me');
      assert.equal(await meta('The Wire'), 'SERIES · 2002 Liked');
      assert.equal(await meta('Zodiac'), 'FILM · 2007');
      assert.equal(await rowOf(page, 'Heat').locator('.feeling').textContent(), 'Loved');
      assert.equal(await rowOf(page, 'Zodiac').locator('.feeling').count(), 0);

      const note = rowOf(page, 'Heat').locator('.film-note');
      assert.equal(await note.textContent(), 'The diner scene.\nTwo men who understand each other.');
      assert.equal(await note.evaluate((node) => getComputedStyle(node).whiteSpace), 'pre-line');
      for (const title of ['The Wire', 'arrival']) {
        const addNote = rowOf(page, title).locator('.add-note');
        assert.equal(await addNote.textContent(), '+ What stayed with you?');
        assert.equal(await addNote.getAttribute('aria-label'), `What stayed with you? Add a note for ${title}`);
      }
      assert.equal(await rowOf(page, 'Heat').locator('.edit-icon').getAttribute('aria-label'), 'Edit Heat');
      assert.equal(await rowOf(page, 'Heat').locator('.edit-icon').textContent(), '✎');

      // Local posters go through the poster scheme by file name; this page
      // is not in the window, so the scheme fails and the placeholder shows.
      assert.ok((await page.evaluate(() => window.__posterSources)).includes('diary-image://localhost/heat_1-a.jpg'));
      await page.waitForFunction(() => document.querySelectorAll('#film-list .still-placeholder').length === 7);
      const poster = (title) => rowOf(page, title).locator('.still').evaluate((node) =>
        [node.tagName, node.className, node.textContent, node.getAttribute('src')]);
      assert.deepEqual(await poster('Heat'), ['DIV', 'still still-placeholder', 'H', null]);
      assert.deepEqual(await poster('Mad Men'), ['DIV', 'still still-placeholder', 'M', null]);
      assert.deepEqual(await poster('Éclair'), ['DIV', 'still still-placeholder', 'É', null]);
      const wire = rowOf(page, 'The Wire').locator('img.still');
      assert.deepEqual(await wire.evaluate((img) => [img.getAttribute('src'), img.alt, img.loading, img.width, img.height, img.naturalWidth]),
        ['https://posters.example/wire.jpg', '', 'lazy', 96, 144, 1]);
      assert.deepEqual(editor.pageErrors, []);
    } finally {
      await editor.close();
      await diary.remove();
    }
  });

  test('a hostile title and note stay text', async () => {
    const hostile = '<img src=x onerror=window.__pwned=1>';
    await withEditor({
      setup: (diary) => diary.writeFilms([
        film(hostile, { id: 'h1', feeling: 'loved', note: '<b onmouseover=window.__pwned=2>bold</b>' }),
      ]),
    }, async ({ page }) => {
      const confirmations = [];
      page.on('dialog', (dialog) => { confirmations.push(dialog.message()); dialog.dismiss(); });
      assert.equal(await page.textContent('#film-list .film-title'), hostile);
      assert.equal(await page.textContent('#film-list .film-note'), '<b onmouseover=window.__pwned=2>bold</b>');
      assert.equal(await page.textContent('#taste-notes cite'), hostile);
      assert.equal(await page.$$eval('img[src="x"], b', (nodes) => nodes.length), 0);
      await page.click('#film-list .film-title');
      assert.equal((await entryValues(page)).title, hostile);
      await page.click('#delete-entry');
      assert.deepEqual(confirmations, [`Delete “${hostile}” and its note from your diary and website?`]);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});

describe('filters and sorts', () => {
  const needsNote = ['arrival', 'Éclair', 'The Wire', 'Amélie', 'Heat', 'Mad Men', 'Paddington 2', 'Zodiac'];
  const cases = [
    { name: 'everything, default order', expected: needsNote },
    { name: 'series tab', tab: 'series', expected: ['The Wire', 'Mad Men'] },
    { name: 'films tab', tab: 'film', expected: ['arrival', 'Éclair', 'Amélie', 'Heat', 'Paddington 2', 'Zodiac'] },
    { name: 'a year finds its entries and notes', search: '1995', expected: ['Heat', 'Zodiac'] },
    { name: 'search is trimmed and ignores case', search: '  DINER ', expected: ['Heat'], count: '1 entry' },
    { name: 'needs a note (spaces only count as none)', feeling: 'no-note', expected: ['arrival', 'Éclair', 'The Wire'] },
    { name: 'with a note', feeling: 'with-note', expected: ['Amélie', 'Heat', 'Mad Men', 'Paddington 2', 'Zodiac'] },
    { name: 'not rated yet', feeling: 'unrated', expected: ['Zodiac'] },
    { name: 'loved by title', feeling: 'loved', sort: 'title', expected: ['Amélie', 'Éclair', 'Heat'] },
    { name: 'title order', sort: 'title', expected: ['Amélie', 'arrival', 'Éclair', 'Heat', 'Mad Men', 'Paddington 2', 'The Wire', 'Zodiac'] },
    { name: 'best liked', sort: 'best-liked', expected: ['Amélie', 'Éclair', 'Heat', 'Paddington 2', 'The Wire', 'Mad Men', 'arrival', 'Zodiac'] },
    { name: 'all filters together', tab: 'series', search: 'ache', feeling: 'mixed', sort: 'title', expected: ['Mad Men'] },
    { name: 'nothing matches', tab: 'film', search: 'no such words', expected: [] },
  ];

  test('tabs, search, feeling filter and sort select', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page }) => {
      for (const { name, tab = 'all', search = '', feeling = 'all', sort = 'needs-note', expected, count } of cases) {
        await page.click(`.type-tabs [data-type="${tab}"]`);
        await page.fill('#search', search);
        await page.selectOption('#feeling-filter', feeling);
        await page.selectOption('#editor-sort', sort);
        assert.deepEqual(await listedTitles(page), expected, name);
        assert.equal(await page.textContent('#result-count'),
          count ?? `${expected.length} ${expected.length === 1 ? 'entry' : 'entries'}`, name);
        assert.deepEqual(await page.$$eval('.type-tabs [data-type]', (tabs) => tabs.map((t) => t.getAttribute('aria-pressed'))),
          ['all', 'film', 'series'].map((type) => String(type === tab)), name);
        if (expected.length === 0) {
          assert.equal(await page.textContent('#film-list .empty'), 'No entries match. Try another title, phrase, or filter.');
        }
      }
    });
  });

  // Rows out of view are skipped by the browser and stand in at an estimated
  // height; a search that empties such rows must shrink that estimate too,
  // or the list keeps the height of everything it held before.
  test('a search leaves the list as tall as the rows it shows, in order', async () => {
    const films = Array.from({ length: 600 }, (_, index) => film(`Entry ${String(index).padStart(3, '0')}`,
      { id: `g${index}`, year: 2000, note: index % 50 === 7 ? 'A rare one.' : '' }));
    await withEditor({ setup: (diary) => diary.writeFilms(films) }, async ({ page }) => {
      await page.selectOption('#editor-sort', 'title');
      await page.waitForFunction(() => document.querySelectorAll('#film-list .film-card').length === 600, null, { timeout: 30000 });
      const height = () => page.$eval('#film-list', (list) => list.getBoundingClientRect().height);
      const rowHeight = await page.$eval('#film-list .film-card', (row) => row.getBoundingClientRect().height);
      assert.ok(await height() > 590 * rowHeight, 'every row takes its place');
      await page.fill('#search', 'rare');
      const rare = films.filter((entry) => entry.note !== '').map((entry) => entry.title);
      assert.deepEqual(await listedTitles(page), rare);
      assert.ok(await height() < (rare.length + 2) * rowHeight, `${await height()} for ${rare.length} rows`);
      await page.fill('#search', '');
      assert.deepEqual(await listedTitles(page), films.map((entry) => entry.title));
      assert.ok(await height() > 590 * rowHeight, 'every row is back');
    });
  });

  // A large diary shows its first rows at once and builds the rest in idle
  // time; a search that comes before they are all built must not build them
  // all in its keystroke, and must still end with every matching row, in order.
  test('a search before every row is built finishes its list in idle time, in order', async () => {
    const films = Array.from({ length: 300 }, (_, index) => film(`Entry ${String(index).padStart(3, '0')}`,
      { id: `h${index}`, year: 2000, note: index % 3 === 0 ? 'A third.' : '' }));
    const holdIdleTime = () => {
      window.__idle = [];
      window.requestIdleCallback = (callback) => window.__idle.push(callback);
      window.cancelIdleCallback = () => {};
    };
    const runIdleTime = (page) => page.evaluate(() => {
      while (window.__idle.length > 0) window.__idle.shift()({ timeRemaining: () => 50, didTimeout: false });
    });
    const busy = (page) => page.$eval('#film-list', (list) => list.getAttribute('aria-busy'));
    const titles = (list) => list.map((entry) => entry.title);
    const noted = films.filter((entry) => entry.note !== '');
    const plain = films.filter((entry) => entry.note === '');
    await withEditor({ setup: (diary) => diary.writeFilms(films), initScripts: [holdIdleTime] }, async ({ page }) => {
      const first = await listedTitles(page);
      assert.ok(first.length < films.length, 'the first screenful comes first');
      assert.deepEqual(first, titles([...plain, ...noted]).slice(0, first.length));
      assert.equal(await busy(page), 'true');

      await page.fill('#search', 'third');
      const shown = await listedTitles(page);
      assert.ok(shown.length < noted.length, 'the keystroke builds only a screenful');
      assert.deepEqual(shown, titles(noted).slice(0, shown.length));
      assert.equal(await page.textContent('#result-count'), `${noted.length} entries`);
      await runIdleTime(page);
      assert.deepEqual(await listedTitles(page), titles(noted));
      assert.equal(await busy(page), null);

      await page.fill('#search', '');
      await runIdleTime(page);
      assert.deepEqual(await listedTitles(page), titles([...plain, ...noted]));
      assert.equal(await busy(page), null);
    });
  });

  test('"Clear filters" resets tab, search and feeling but keeps the sort', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page }) => {
      await page.click('.type-tabs [data-type="series"]');
      await page.fill('#search', 'wire');
      await page.selectOption('#feeling-filter', 'liked');
      await page.selectOption('#editor-sort', 'best-liked');
      assert.deepEqual(await listedTitles(page), ['The Wire']);
      await page.click('#clear-editor-filters');
      assert.equal(await page.inputValue('#search'), '');
      assert.equal(await page.inputValue('#feeling-filter'), 'all');
      assert.equal(await page.inputValue('#editor-sort'), 'best-liked');
      assert.equal(await page.getAttribute('[data-type="all"]', 'aria-pressed'), 'true');
      assert.equal(await page.getAttribute('[data-type="series"]', 'aria-pressed'), 'false');
      assert.deepEqual(await listedTitles(page),
        ['Amélie', 'Éclair', 'Heat', 'Paddington 2', 'The Wire', 'Mad Men', 'arrival', 'Zodiac']);
    });
  });

  test('the default sort comes from the settings at every load', async () => {
    const setup = async (diary) => {
      await diary.writeFilms(SAMPLE);
      await diary.must('/api/settings', 'PATCH', { websiteFolder: diary.site, author: '', editorSort: 'title', codePath: '' });
    };
    await withEditor({ setup }, async ({ page }) => {
      assert.equal(await page.inputValue('#editor-sort'), 'title');
      assert.equal((await listedTitles(page))[0], 'Amélie');
      await page.selectOption('#editor-sort', 'best-liked');
      assert.equal((await listedTitles(page))[4], 'The Wire');
      await page.click('#refresh');
      await toast(page, 'Diary refreshed.');
      assert.equal(await page.inputValue('#editor-sort'), 'title');
      assert.deepEqual(await listedTitles(page),
        ['Amélie', 'arrival', 'Éclair', 'Heat', 'Mad Men', 'Paddington 2', 'The Wire', 'Zodiac']);
    });
  });
});

describe('the entry dialog', () => {
  test('adding an entry sends the fields, shows it and updates the status', async () => {
    await withEditor({}, async ({ page, requests, sent }, diary) => {
      await page.click('#add-film');
      await waitForDialog(page, 'editor', true);
      assert.equal(await page.textContent('#editor-title'), 'Add to the diary');
      assert.equal(await page.$eval('#delete-entry', (node) => node.hidden), true);
      assert.deepEqual(await entryValues(page),
        { title: '', year: '', type: 'film', feeling: 'unrated', imdbRating: '', note: '', image: '' });
      await fillEntry(page, { title: '  Heat  ', year: '1995', feeling: 'loved', imdbRating: '8.3', note: 'The diner scene.', image: 'https://posters.example/heat.jpg' });
      const before = requests.length;
      await page.click('#save-entry');
      await toast(page, 'Saved to your diary.');
      await waitForDialog(page, 'editor', false);
      assert.deepEqual(sent('POST', '/api/films').map((r) => r.data), [{
        title: '  Heat  ', year: 1995, type: 'film', feeling: 'loved', imdbRating: 8.3, note: 'The diner scene.', image: 'https://posters.example/heat.jpg',
      }]);
      await until(() => requests.length - before === 2, 'the website status after the save');
      assert.deepEqual(requests.slice(before).map((r) => `${r.method} ${r.route}`), ['POST /api/films', 'GET /api/website']);
      assert.deepEqual(await listedTitles(page), ['Heat']);
      assert.equal(await page.textContent('#result-count'), '1 entry');
      const stored = await diary.must('/api/archive');
      assert.equal(stored.films.length, 1);
      assert.equal(stored.films[0].title, 'Heat');
      assert.equal(await page.textContent('#taste-summary'), '1 personal note for your agent to learn from.');
    });
  });

  test('empty year and rating are sent as null', async () => {
    await withEditor({}, async ({ page, sent }) => {
      await page.click('#add-film');
      await fillEntry(page, { title: 'Paterson', type: 'series' });
      await page.click('#save-entry');
      await toast(page, 'Saved to your diary.');
      assert.deepEqual(sent('POST', '/api/films').map((r) => r.data),
        [{ title: 'Paterson', year: null, type: 'series', feeling: 'unrated', imdbRating: null, note: '', image: '' }]);
    });
  });

  test('the browser refuses out-of-range values before any request', async () => {
    await withEditor({}, async ({ page, sent }) => {
      await page.click('#add-film');
      const refused = [
        { year: '1887' }, { year: '2201' }, { year: '1999.5' },
        { imdbRating: '0.95' }, { imdbRating: '10.1' }, { imdbRating: '7.25' },
      ];
      for (const values of refused) {
        await fillEntry(page, { title: 'Limits', year: '', imdbRating: '', ...values });
        await page.click('#save-entry');
        assert.equal(await page.$eval('#entry-form', (form) => form.checkValidity()), false, JSON.stringify(values));
      }
      await fillEntry(page, { title: '', year: '', imdbRating: '' });
      await page.click('#save-entry');
      assert.equal(sent('POST', '/api/films').length, 0);
      assert.equal(await isOpen(page, 'editor'), true);
    });
  });

  const storeErrors = [
    { name: 'a title of spaces', values: { title: '   ' }, message: 'Add a title (up to 200 characters).' },
    { name: 'a plain-HTTP image', values: { title: 'Heat', image: 'http://posters.example/heat.jpg' }, message: 'Use a local poster path or HTTPS image URL.' },
  ];
  test('store errors show in the dialog, which stays open', async () => {
    await withEditor({}, async ({ page, sent }) => {
      for (const { name, values, message } of storeErrors) {
        await page.click('#add-film');
        await fillEntry(page, values);
        await page.click('#save-entry');
        await waitForText(page, '#form-error', message);
        assert.equal(await page.$eval('#form-error', (node) => node.hidden), false, name);
        assert.equal(await isOpen(page, 'editor'), true, name);
        assert.equal(await page.$eval('#save-entry', (node) => node.disabled), false, name);
        await page.keyboard.press('Escape');
        await waitForDialog(page, 'editor', false);
        // Opening again clears the old message.
        await page.click('#add-film');
        assert.equal(await page.$eval('#form-error', (node) => node.hidden && node.textContent === ''), true, name);
        await page.click('#cancel-editor');
      }
      assert.equal(sent('POST', '/api/films').length, storeErrors.length);
      assert.equal(await page.textContent('#result-count'), '0 entries');
    });
  });

  test('two quick clicks on "Save entry" send one request', async () => {
    await withEditor({}, async (editor, diary) => {
      const { page, sent } = editor;
      await page.click('#add-film');
      await fillEntry(page, { title: 'Ronin' });
      const held = editor.hold('POST', '/api/films');
      await page.evaluate(() => {
        const save = document.getElementById('save-entry');
        save.click();
        save.click();
        document.getElementById('entry-form').requestSubmit();
      });
      await held.reached;
      assert.equal(await page.$eval('#save-entry', (node) => node.disabled), true);
      held.release();
      await toast(page, 'Saved to your diary.');
      assert.equal(await page.$eval('#save-entry', (node) => node.disabled), false);
      assert.equal(sent('POST', '/api/films').length, 1);
      assert.equal((await diary.must('/api/archive')).films.length, 1);
    });
  });

  test('changing an entry keeps its place and opens with the focus in the note', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page, sent }) => {
      await page.selectOption('#editor-sort', 'title');
      await rowOf(page, 'Heat').locator('.film-title').click();
      await waitForDialog(page, 'editor', true);
      assert.equal(await page.textContent('#editor-title'), 'A note on this story');
      assert.equal(await page.$eval('#delete-entry', (node) => node.hidden), false);
      assert.deepEqual(await entryValues(page), {
        title: 'Heat', year: '1995', type: 'film', feeling: 'loved', imdbRating: '8.3',
        note: 'The diner scene.\nTwo men who understand each other.', image: '',
      });
      assert.equal(await activeId(page), 'note');
      await page.fill('#entry-form [name="note"]', '  Still the diner scene.  ');
      await page.click('#save-entry');
      await toast(page, 'Saved to your diary.');
      assert.deepEqual(sent('PATCH', /^\/api\/films\//).map((r) => [r.route, r.data]), [['/api/films/f1', {
        title: 'Heat', year: 1995, type: 'film', feeling: 'loved', imdbRating: 8.3, note: '  Still the diner scene.  ', image: '',
      }]]);
      // The stored, trimmed answer replaces the entry in place.
      assert.equal(await rowOf(page, 'Heat').locator('.film-note').textContent(), 'Still the diner scene.');
      assert.equal(await page.textContent('#result-count'), '8 entries');
      // Focus goes back to the entry's (re-created) title button.
      await focusedText(page, 'Heat');

      // The other two ways into the same dialog.
      await rowOf(page, 'The Wire').locator('.add-note').click();
      assert.equal((await entryValues(page)).title, 'The Wire');
      await page.click('#close-editor');
      await rowOf(page, 'Zodiac').locator('.edit-icon').click();
      assert.deepEqual(await entryValues(page), {
        title: 'Zodiac', year: '2007', type: 'film', feeling: 'unrated', imdbRating: '', note: 'Slow dread, 1995 vibes', image: '',
      });
      await page.click('#cancel-editor');
      assert.equal(sent('PATCH', /^\/api\/films\//).length, 1);
    });
  });

  test('a change of an entry refills its own row and keeps every other row', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page }, diary) => {
      await page.selectOption('#editor-sort', 'title');
      // Each row node remembers which entry it was made for.
      const markRows = () => page.$$eval('#film-list .film-card', (rows) => rows.forEach((row) => { row.madeFor = row.dataset.id; }));
      const rows = () => page.$$eval('#film-list .film-card', (rows) => rows.map((row) => ({
        id: row.dataset.id,
        madeFor: row.madeFor ?? null,
        title: row.querySelector('.film-title').textContent,
        note: row.querySelector('.film-note')?.textContent ?? null,
        meta: row.querySelector('.film-meta').textContent,
      })));
      await markRows();

      // Saved through the dialog: the row shows the stored answer.
      await rowOf(page, 'Zodiac').locator('.edit-icon').click();
      await fillEntry(page, { title: 'Zodiac (director\'s cut)', feeling: 'loved' });
      await page.click('#save-entry');
      await toast(page, 'Saved to your diary.');
      let seen = await rows();
      assert.deepEqual(seen.map((row) => row.title), ['Amélie', 'arrival', 'Éclair', 'Heat', 'Mad Men', 'Paddington 2', 'The Wire', 'Zodiac (director\'s cut)']);
      assert.ok(seen.every((row) => row.madeFor === row.id), 'no row was made anew');
      assert.match(seen.at(-1).meta, /Loved/);

      // Changed behind the page's back, then loaded: every entry arrives as
      // a new object, and only the changed one looks different.
      await diary.must('/api/films/f2', 'PATCH', film('The Wire', { type: 'series', year: 2002, feeling: 'liked', note: 'All the pieces matter.' }));
      await page.click('#refresh');
      await toast(page, 'Diary refreshed.');
      seen = await rows();
      assert.ok(seen.every((row) => row.madeFor === row.id), 'no row was made anew');
      assert.equal(seen.find((row) => row.id === 'f2').note, 'All the pieces matter.');
      assert.equal(await rowOf(page, 'The Wire').locator('.add-note').count(), 0);

      // The refilled row still opens its entry, as it is now.
      await rowOf(page, 'The Wire').locator('.film-title').click();
      assert.equal((await entryValues(page)).note, 'All the pieces matter.');
      await page.click('#cancel-editor');
    });
  });

  test('deleting: cancelled, refused by the store, and confirmed', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page, sent }, diary) => {
      const answers = [];
      const prompts = [];
      page.on('dialog', (dialog) => {
        prompts.push(dialog.message());
        if (answers.shift()) dialog.accept(); else dialog.dismiss();
      });

      answers.push(false);
      await rowOf(page, 'Mad Men').locator('.film-title').click();
      await page.click('#delete-entry');
      assert.deepEqual(prompts, ['Delete “Mad Men” and its note from your diary and website?']);
      assert.equal(sent('DELETE', /^\/api\/films\//).length, 0);
      assert.equal(await isOpen(page, 'editor'), true);

      // Deleted behind the page's back: the store's answer shows in the dialog.
      await diary.must('/api/films/f6', 'DELETE');
      answers.push(true);
      await page.click('#delete-entry');
      await waitForText(page, '#form-error', 'Film not found');
      assert.equal(await isOpen(page, 'editor'), true);
      assert.equal(await page.$eval('#delete-entry', (node) => node.disabled), false);
      await page.click('#cancel-editor');

      answers.push(true);
      await rowOf(page, 'Heat').locator('.edit-icon').click();
      await page.click('#delete-entry');
      await toast(page, 'Entry deleted. Website updated.');
      assert.equal(await isOpen(page, 'editor'), false);
      assert.deepEqual(sent('DELETE', /^\/api\/films\//).map((r) => [r.route, r.data]),
        [['/api/films/f6', null], ['/api/films/f1', null]]);
      const titles = await listedTitles(page);
      assert.equal(titles.includes('Heat'), false);
      assert.equal(titles.includes('Mad Men'), false, 'the reload shows the store as it is');
      assert.equal(titles.length, 6);
      assert.equal(await page.$eval('#delete-entry', (node) => node.disabled), false);
    });
  });
});

describe('the suggestion', () => {
  const setup = async (diary) => {
    await diary.writeFilms(SAMPLE);
    await diary.must('/api/recommendations', 'POST', recommendation('Le Cercle Rouge', 1970, {
      sources: [{ title: 'Criterion essay', url: 'https://criterion.example/cercle' }, { title: 'Review', url: 'https://reviews.example/cercle' }],
    }));
  };

  test('it shows with its sources, and "I watched it" opens the new entry for a note', async () => {
    await withEditor({ setup }, async ({ page, sent }, diary) => {
      const box = page.locator('#recommendation');
      assert.equal(await box.locator('.eyebrow').textContent(), 'YOUR NEXT WATCH');
      assert.equal(await box.locator('h3').textContent(), 'Le Cercle Rouge');
      assert.equal(await box.locator('.film-meta').textContent(), '1970');
      assert.deepEqual(await box.locator('p').allTextContents(), ['YOUR NEXT WATCH', '1970',
        'A crew plans one last job in Lyon.', 'You loved quiet, patient heist films.']);
      assert.deepEqual(await box.locator('a').evaluateAll((links) => links.map((a) => [a.textContent, a.href, a.target, a.rel])), [
        ['Criterion essay', 'https://criterion.example/cercle', '_blank', 'noopener noreferrer'],
        ['Review', 'https://reviews.example/cercle', '_blank', 'noopener noreferrer'],
      ]);
      const id = (await diary.must('/api/archive')).recommendations[0].id;

      await box.getByRole('button', { name: 'I watched it' }).click();
      await waitForDialog(page, 'editor', true);
      assert.deepEqual(sent('PATCH', /^\/api\/recommendations\//).map((r) => [r.route, r.data]),
        [[`/api/recommendations/${id}`, { status: 'watched' }]]);
      assert.equal(await page.textContent('#editor-title'), 'A note on this story');
      const values = await entryValues(page);
      assert.deepEqual([values.title, values.year, values.note], ['Le Cercle Rouge', '1970', '']);
      assert.equal(await activeId(page), 'note');
      assert.equal(await page.$eval('#delete-entry', (node) => node.hidden), false);
      assert.ok((await listedTitles(page)).includes('Le Cercle Rouge'));
      assert.equal(await page.textContent('#recommendation strong'), 'Ready for your next discovery.');

      await page.fill('#entry-form [name="note"]', 'Silence as suspense.');
      await page.click('#save-entry');
      await toast(page, 'Saved to your diary.');
      const saved = (await diary.must('/api/archive')).films.filter((entry) => entry.title === 'Le Cercle Rouge');
      assert.deepEqual(saved.map((entry) => [entry.year, entry.note]), [[1970, 'Silence as suspense.']]);
      // The opener was replaced by the render; focus lands on the entry.
      await focusedText(page, 'Le Cercle Rouge');
    });
  });

  test('"Skip this film" resolves it and tells the user', async () => {
    await withEditor({ setup }, async ({ page, sent }, diary) => {
      await page.getByRole('button', { name: 'Skip this film' }).click();
      await toast(page, 'Skipped. Your agent will avoid this suggestion.');
      assert.deepEqual(sent('PATCH', /^\/api\/recommendations\//).map((r) => r.data), [{ status: 'skipped' }]);
      assert.equal(await page.textContent('#recommendation strong'), 'Ready for your next discovery.');
      assert.equal(await isOpen(page, 'editor'), false);
      const archive = await diary.must('/api/archive');
      assert.deepEqual(archive.recommendations.map((r) => r.status), ['skipped']);
      assert.equal(archive.films.length, SAMPLE.length);
    });
  });

  test('a refused resolution shows the message and enables both buttons again', async () => {
    await withEditor({ setup }, async (editor, diary) => {
      const { page } = editor;
      const id = (await diary.must('/api/archive')).recommendations[0].id;
      await diary.must(`/api/recommendations/${id}`, 'PATCH', { status: 'skipped' });
      const held = editor.hold('PATCH', `/api/recommendations/${id}`);
      await page.getByRole('button', { name: 'I watched it' }).click();
      await held.reached;
      assert.deepEqual(await page.$$eval('#recommendation button', (buttons) => buttons.map((b) => b.disabled)), [true, true]);
      held.release();
      await toast(page, 'Active suggestion not found');
      assert.deepEqual(await page.$$eval('#recommendation button', (buttons) => buttons.map((b) => b.disabled)), [false, false]);
      assert.equal(await isOpen(page, 'editor'), false);
    });
  });
});

describe('the settings dialog', () => {
  test('opens filled, saves a new folder, and refuses bad values in the dialog', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async (editor, diary) => {
      const { page, sent } = editor;
      await page.click('#settings-button');
      await waitForDialog(page, 'settings-dialog', true);
      const values = () => page.$eval('#settings-form', (form) => Object.fromEntries(
        ['websiteFolder', 'editorSort', 'codePath', 'author'].map((name) => [name, form.elements.namedItem(name).value])));
      assert.deepEqual(await values(), { websiteFolder: diary.site, editorSort: 'needs-note', codePath: '', author: '' });

      const refusals = [
        [{ websiteFolder: 'relative/folder' }, 'Enter a full absolute folder path.'],
        [{ websiteFolder: diary.site, codePath: '/usr/bin/vim' }, 'Choose the full path to the code program or leave it blank.'],
      ];
      for (const [fields, message] of refusals) {
        await page.$eval('details:has([name="codePath"])', (details) => { details.open = true; });
        for (const [name, value] of Object.entries(fields)) await page.fill(`#settings-form [name="${name}"]`, value);
        await page.click('#save-settings');
        await waitForText(page, '#settings-error', message);
        assert.equal(await isOpen(page, 'settings-dialog'), true, message);
        assert.equal(await page.$eval('#save-settings', (node) => node.disabled), false);
      }

      const newSite = path.join(diary.root, 'second site');
      await page.fill('#settings-form [name="websiteFolder"]', newSite);
      await page.fill('#settings-form [name="codePath"]', '');
      await page.fill('#settings-form [name="author"]', 'Ann');
      await page.selectOption('#settings-form [name="editorSort"]', 'best-liked');
      const held = editor.hold('PATCH', '/api/settings');
      await page.click('#save-settings');
      await held.reached;
      assert.equal(await page.$eval('#save-settings', (node) => node.disabled), true);
      held.release();
      await toast(page, 'Settings saved. Website folder updated.');
      assert.equal(await isOpen(page, 'settings-dialog'), false);
      assert.deepEqual(sent('PATCH', '/api/settings').at(-1).data,
        { websiteFolder: newSite, author: 'Ann', editorSort: 'best-liked', codePath: '' });
      // The new folder is a new, empty diary, sorted as chosen.
      assert.equal(await page.textContent('#website-status'), `Ready to publish: ${newSite}`);
      assert.equal(await page.textContent('#result-count'), '0 entries');
      assert.equal(await page.inputValue('#editor-sort'), 'best-liked');
      await focusedId(page, 'settings-button');

      await page.$eval('#settings-form [name="author"]', (input) => { input.value = 'changed, not saved'; });
      await page.click('#settings-button');
      await waitForDialog(page, 'settings-dialog', true);
      assert.deepEqual(await values(), { websiteFolder: newSite, editorSort: 'best-liked', codePath: '', author: 'Ann' });
      assert.equal(await page.$eval('#settings-error', (node) => node.hidden), true, 'opening clears the old error');
      await page.click('#cancel-settings');
      assert.equal(await isOpen(page, 'settings-dialog'), false);
    });
  });

  test('a failure to read the settings is a toast and the dialog stays closed', async () => {
    let failing = false;
    await withEditor({
      override: (route) => (failing && route === '/api/settings' ? { failure: 'Diary storage unavailable' } : undefined),
    }, async ({ page }) => {
      failing = true;
      await page.click('#settings-button');
      await toast(page, 'Diary storage unavailable');
      assert.equal(await isOpen(page, 'settings-dialog'), false);
    });
  });

  test('importing an old project', async () => {
    await withEditor({}, async (editor, diary) => {
      const { page, sent } = editor;
      const old = path.join(diary.root, 'old project');
      await mkdir(path.join(old, 'data'), { recursive: true });
      await writeFile(path.join(old, 'data', 'archive.json'), JSON.stringify({
        films: [
          film('Old Boy', { id: 'old-1', year: 2003, feeling: 'loved', note: 'The corridor.' }),
          film('Memories of Murder', { id: 'old-2', year: 2003, feeling: 'liked' }),
        ],
        recommendations: [{
          id: 'film-old-rec', status: 'suggested', title: '<img src=x onerror=window.__pwned=1>', year: 2009,
          reason: 'Bong again.', synopsis: 'A mother searches.',
          sources: [{ title: 'Unsafe', url: 'javascript:window.__pwned=3' }, { title: 'Safe', url: 'https://films.example/mother' }],
        }],
      }));

      await page.click('#settings-button');
      await page.$eval('#legacy-import', (details) => { details.open = true; });
      await page.fill('#legacy-folder', 'relative');
      await page.click('#import-project');
      await waitForText(page, '#settings-error', 'Enter a full absolute folder path.');

      await page.fill('#legacy-folder', `  ${old}  `);
      const held = editor.hold('POST', '/api/import-project');
      await page.click('#import-project');
      await held.reached;
      assert.equal(await page.$eval('#import-project', (node) => node.disabled), true);
      held.release();
      await toast(page, 'Imported 2 entries. Your old project is kept.');
      assert.equal(await isOpen(page, 'settings-dialog'), false);
      assert.deepEqual(sent('POST', '/api/import-project').map((r) => r.data), [{ folder: 'relative' }, { folder: old }]);
      assert.deepEqual(await listedTitles(page), ['Memories of Murder', 'Old Boy']);

      // The imported history's suggestion shows as text, and only its HTTPS
      // source becomes a link.
      const box = page.locator('#recommendation');
      assert.equal(await box.locator('h3').textContent(), '<img src=x onerror=window.__pwned=1>');
      assert.deepEqual(await box.locator('a').evaluateAll((links) => links.map((a) => [a.textContent, a.href])),
        [['Safe', 'https://films.example/mother']]);
      assert.equal(await box.locator('.sources li').first().textContent(), 'Unsafe');
      await box.locator('.sources li').first().click();
      assert.equal(await page.evaluate(() => window.__pwned), undefined);

      await page.click('#settings-button');
      await page.$eval('#legacy-import', (details) => { details.open = true; });
      await page.fill('#legacy-folder', old);
      await page.click('#import-project');
      await waitForText(page, '#settings-error', 'Import into an empty diary.');
      assert.equal(await isOpen(page, 'settings-dialog'), true);
      assert.equal(await page.$eval('#import-project', (node) => node.disabled), false);
    });
  });
});

describe('Letterboxd', () => {
  const fixture = fileURLToPath(new URL('../fixtures/letterboxd/export/', import.meta.url));

  test('the toast groups its numbers and counts in words', async () => {
    await withEditor({}, async ({ page }) => {
      const messages = await page.evaluate(async () => {
        const { importMessage, exportMessage } = await import('/js/letterboxd.js');
        return [
          importMessage({ added: 1204, alreadyThere: 37, shortenedNotes: 0 }),
          importMessage({ added: 1, alreadyThere: 1, shortenedNotes: 1 }),
          importMessage({ added: 0, alreadyThere: 0, shortenedNotes: 0 }),
          importMessage({ added: 12000, alreadyThere: 0, shortenedNotes: 2 }),
          exportMessage({ entries: 1204, path: '/home/ann/filmwick-letterboxd.csv' }),
          exportMessage({ entries: 1, path: '/tmp/one.csv' }),
        ];
      });
      assert.deepEqual(messages, [
        'Imported 1,204 films; 37 were already in your diary.',
        'Imported 1 film; 1 was already in your diary. 1 long review was shortened to fit a note.',
        'Imported 0 films.',
        'Imported 12,000 films. 2 long reviews were shortened to fit a note.',
        'Exported 1,204 entries for Letterboxd: /home/ann/filmwick-letterboxd.csv',
        'Exported 1 entry for Letterboxd: /tmp/one.csv',
      ]);
    });
  });

  test('importing asks the desktop for the export and reports the outcome', async () => {
    // What the desktop's chooser answers next: a path, null for "cancelled",
    // or a failure.
    let chosen = { data: { path: null } };
    await withEditor({
      override: (route) => (route === '/api/desktop/choose-path' ? chosen : undefined),
    }, async (editor, diary) => {
      const { page, sent } = editor;
      const zip = path.join(diary.root, 'letterboxd-ann.zip');
      const csv = ['watched.csv', 'ratings.csv', 'diary.csv', 'reviews.csv'].map((name) => path.join(fixture, name));
      await promisify(execFile)('python3', ['-m', 'zipfile', '-c', zip, ...csv]);

      await page.click('#settings-button');
      await page.click('#letterboxd summary');
      await page.click('#import-letterboxd');
      await until(() => sent('POST', '/api/desktop/choose-path').length === 1, 'the chooser');
      await page.waitForFunction(() => !document.getElementById('import-letterboxd').disabled);
      assert.equal(sent('POST', '/api/import-letterboxd').length, 0, 'a cancelled chooser imports nothing');
      assert.equal(await isOpen(page, 'settings-dialog'), true);
      assert.equal(await page.$eval('#settings-error', (node) => node.hidden), true);

      chosen = { failure: 'This needs the desktop editor.' };
      await page.click('#import-letterboxd');
      await waitForText(page, '#settings-error', 'This needs the desktop editor.');

      const missing = path.join(diary.root, 'gone.zip');
      chosen = { data: { path: missing } };
      await page.click('#import-letterboxd');
      await waitForText(page, '#settings-error', `There is no file or folder at “${missing}”.`);
      assert.equal(await isOpen(page, 'settings-dialog'), true);

      chosen = { data: { path: zip } };
      const held = editor.hold('POST', '/api/import-letterboxd');
      await page.click('#import-letterboxd');
      await held.reached;
      assert.deepEqual(await page.$$eval('#letterboxd button', (nodes) => nodes.map((node) => node.disabled)),
        [true, true]);
      assert.equal(await page.$eval('#settings-error', (node) => node.hidden), true, 'the old error is gone');
      held.release();
      await toast(page, 'Imported 6 films.');
      assert.equal(await isOpen(page, 'settings-dialog'), false);
      assert.deepEqual(sent('POST', '/api/desktop/choose-path').map((r) => r.data.purpose),
        Array(4).fill('letterboxd-import'));
      assert.deepEqual(sent('POST', '/api/import-letterboxd').map((r) => r.data), [{ file: missing }, { file: zip }]);
      // Needs a note first: the four without a review, then the two with one.
      assert.deepEqual(await listedTitles(page), ['Cats', 'Crouching Tiger, Hidden Dragon', 'Tokyo Story',
        'Untitled Home Movie', 'Heat', 'Paris, Texas']);
      assert.equal(await page.textContent('#result-count'), '6 entries');

      await page.click('#settings-button');
      await page.click('#import-letterboxd');
      await toast(page, 'Imported 0 films; 6 were already in your diary.');
      assert.equal(await page.textContent('#result-count'), '6 entries');
      assert.deepEqual(await page.$$eval('#letterboxd button', (nodes) => nodes.map((node) => node.disabled)),
        [false, false]);
    });
  });

  test('exporting writes the CSV file the desktop chose', async () => {
    let chosen;
    await withEditor({
      setup: (diary) => diary.writeFilms([
        film('Heat', { id: 'f1', year: 1995, feeling: 'loved', note: 'Still, "great".' }),
        film('Paris, Texas', { id: 'f2' }),
      ]),
      override: (route) => (route === '/api/desktop/choose-path' ? chosen : undefined),
    }, async (editor, diary) => {
      const { page, sent } = editor;
      await page.click('#settings-button');
      await page.click('#letterboxd summary');

      chosen = { data: { path: path.join(diary.site, 'letterboxd.csv') } };
      await page.click('#export-letterboxd');
      await waitForText(page, '#settings-error', 'Choose a place outside the website folder: everything in it is published.');

      const target = path.join(diary.root, 'exports', 'filmwick-letterboxd.csv');
      chosen = { data: { path: target } };
      const held = editor.hold('POST', '/api/export-letterboxd');
      await page.click('#export-letterboxd');
      await held.reached;
      assert.deepEqual(await page.$$eval('#letterboxd button', (nodes) => nodes.map((node) => node.disabled)),
        [true, true]);
      held.release();
      await toast(page, `Exported 2 entries for Letterboxd: ${target}`);
      assert.equal(await isOpen(page, 'settings-dialog'), false);
      assert.deepEqual(sent('POST', '/api/desktop/choose-path').map((r) => r.data.purpose),
        ['letterboxd-export', 'letterboxd-export']);
      assert.equal(await readFile(target, 'utf8'),
        'Title,Year,imdbID,Review,Tags\r\nHeat,1995,,"Still, ""great"".",loved\r\n"Paris, Texas",,,,\r\n');
    });
  });
});

describe('other actions', () => {
  test('rebuild, backup and refresh', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async (editor, diary) => {
      const { page } = editor;
      const held = editor.hold('POST', '/api/website');
      await page.click('#rebuild-website');
      await held.reached;
      assert.equal(await page.$eval('#rebuild-website', (node) => node.disabled), true);
      held.release();
      await toast(page, 'Website ready for publishing.');
      assert.equal(await page.$eval('#rebuild-website', (node) => node.disabled), false);
      assert.equal((await stat(path.join(diary.site, 'index.html'))).isFile(), true);

      await page.click('#export');
      await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Backup saved: '));
      const backup = (await page.textContent('#toast')).slice('Backup saved: '.length);
      assert.equal(JSON.parse(await readFile(backup, 'utf8')).films.length, SAMPLE.length);

      await diary.must('/api/films', 'POST', film('Added elsewhere', { year: 2020 }));
      await page.click('#refresh');
      await toast(page, 'Diary refreshed.');
      assert.ok((await listedTitles(page)).includes('Added elsewhere'));
    });
  });

  test('a website that cannot be built shows in the status and the rebuild', async () => {
    // A folder where index.html must go makes every build fail.
    const setup = async (diary) => {
      await diary.writeFilms(SAMPLE);
      await rm(path.join(diary.site, 'index.html'), { force: true });
      await mkdir(path.join(diary.site, 'index.html', 'blocker'), { recursive: true });
    };
    await withEditor({ setup }, async ({ page }) => {
      const status = await page.textContent('#website-status');
      assert.match(status, /^Diary saved\. Website export needs attention: ./);
      await page.click('#rebuild-website');
      await page.waitForFunction(() => document.getElementById('toast').classList.contains('visible'));
      assert.equal(await page.textContent('#toast'), status.slice('Diary saved. Website export needs attention: '.length));
      assert.equal(await page.$eval('#rebuild-website', (node) => node.disabled), false);
    });
  });

  test('VS Code and preview failures are toasts', async () => {
    await withEditor({
      override: (route) => (route === '/api/website/preview' ? { failure: 'The system could not open this file or link.' } : undefined),
    }, async ({ page, sent }) => {
      await page.click('#open-code');
      await toast(page, 'VS Code was not found. Set the path to the code program in Settings.');
      assert.deepEqual(sent('POST', '/api/website/open-code').map((r) => r.data), [{}]);
      assert.equal(await page.$eval('#open-code', (node) => node.disabled), false);
      await page.click('#preview-website');
      await toast(page, 'The system could not open this file or link.');
      assert.deepEqual(sent('POST', '/api/website/preview').map((r) => r.data), [null]);
    });
  });

  const clipboardCases = [
    {
      name: 'granted',
      permissions: ['clipboard-read', 'clipboard-write'],
      message: 'Copied. Paste it into a coding assistant with local access.',
      open: false,
    },
    {
      name: 'refused',
      initScripts: [() => {
        Object.defineProperty(navigator, 'clipboard', {
          value: { writeText: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')) },
        });
      }],
      message: 'Select and copy the request above.',
      open: true,
    },
  ];
  for (const { name, message, open, ...options } of clipboardCases) {
    test(`the film-agent request with the clipboard ${name}`, async () => {
      await withEditor(options, async ({ page }) => {
        await page.click('#agent-request');
        await waitForDialog(page, 'request-dialog', true);
        const text = await page.inputValue('#request-text');
        assert.match(text, /^Read my selected Filmwick website folder/);
        await page.click('#copy-request');
        await toast(page, message);
        assert.equal(await isOpen(page, 'request-dialog'), open);
        if (open) {
          assert.deepEqual(await page.$eval('#request-text', (area) =>
            [document.activeElement === area, area.selectionStart, area.selectionEnd]), [true, 0, text.length]);
          await page.click('#close-request');
          assert.equal(await isOpen(page, 'request-dialog'), false);
        } else {
          assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
        }
        assert.equal(await activeId(page), 'agent-request');
      });
    });
  }

  test('the toast hides 4000 ms after its last message', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE) }, async ({ page, context }) => {
      await context.clock.install();
      await page.reload();
      await page.waitForFunction(() => document.getElementById('result-count').textContent === '8 entries');
      const visible = () => page.$eval('#toast', (node) => node.classList.contains('visible'));
      await page.click('#refresh');
      await toast(page, 'Diary refreshed.');
      await context.clock.runFor(3000);
      await page.click('#open-code');
      await toast(page, 'VS Code was not found. Set the path to the code program in Settings.');
      await context.clock.runFor(3000);
      assert.equal(await visible(), true, 'a new message restarts the time');
      await context.clock.runFor(1001);
      assert.equal(await visible(), false);
      assert.equal(await page.$eval('#toast', (node) => getComputedStyle(node).pointerEvents), 'none');
    });
  });

  test('the browser tool is registered only where the host offers a registry', async () => {
    const registry = () => {
      document.modelContext = { registerTool(tool) { window.__tool = tool; } };
    };
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE), initScripts: [registry] }, async ({ page }) => {
      const tool = await page.evaluate(async () => {
        const { execute, ...rest } = window.__tool;
        const answer = await execute({});
        return { ...rest, titles: answer.films.map((f) => f.title), recommendations: answer.recommendations };
      });
      assert.deepEqual(tool, {
        name: 'read_film_diary',
        description: 'Read the current local film diary and recommendation history.',
        inputSchema: { type: 'object', properties: {}, additionalProperties: false },
        annotations: { readOnlyHint: true, untrustedContentHint: true },
        titles: SAMPLE.map((f) => f.title),
        recommendations: [],
      });
    });
    const throwing = () => {
      document.modelContext = { registerTool() { throw new Error('no tools here'); } };
    };
    await withEditor({ initScripts: [throwing] }, async ({ page }) => {
      assert.equal(await page.textContent('#result-count'), '0 entries');
    });
  });
});

describe('keyboard', () => {
  test('every control is reachable with Tab', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE.slice(0, 2)) }, async ({ page }) => {
      const reached = new Set();
      for (let step = 0; step < 40; step += 1) {
        await page.keyboard.press('Tab');
        reached.add(await page.evaluate(() => {
          const node = document.activeElement;
          return node.id || node.dataset.type || `${node.className}:${node.textContent}`;
        }));
      }
      for (const id of ['preview-website', 'open-code', 'settings-button', 'add-film', 'rebuild-website',
        'all', 'film', 'series', 'export', 'search', 'feeling-filter', 'clear-editor-filters', 'editor-sort',
        'film-title:Heat', 'edit-icon:✎', 'add-note:+ What stayed with you?', 'agent-request', 'refresh']) {
        assert.ok(reached.has(id), `${id} reached`);
      }
    });
  });

  test('dialogs open from the keyboard, close with Escape and give the focus back', async () => {
    await withEditor({ setup: (diary) => diary.writeFilms(SAMPLE.slice(0, 2)) }, async ({ page }) => {
      const dialogs = [
        ['add-film', 'editor'],
        ['settings-button', 'settings-dialog'],
        ['agent-request', 'request-dialog'],
      ];
      for (const [opener, dialog] of dialogs) {
        await page.focus(`#${opener}`);
        await page.keyboard.press('Enter');
        await waitForDialog(page, dialog, true);
        assert.equal(await page.evaluate((id) => document.getElementById(id).contains(document.activeElement), dialog), true,
          `focus inside ${dialog}`);
        await page.keyboard.press('Escape');
        await waitForDialog(page, dialog, false);
        await focusedId(page, opener, `focus back on ${opener}`);
      }
      // Inside the entry dialog, Tab reaches every field and button.
      await page.focus('#add-film');
      await page.keyboard.press('Enter');
      await waitForDialog(page, 'editor', true);
      // A new entry starts in its title box.
      assert.equal(await activeId(page), 'title');
      const inside = new Set();
      for (let step = 0; step < 14; step += 1) {
        await page.keyboard.press('Tab');
        inside.add(await page.evaluate(() => document.activeElement.id || document.activeElement.name
          || document.activeElement.tagName));
      }
      for (const name of ['close-editor', 'title', 'year', 'type', 'feeling', 'imdbRating', 'note', 'SUMMARY', 'cancel-editor', 'save-entry']) {
        assert.ok(inside.has(name), `${name} reached in the dialog`);
      }
      await page.keyboard.press('Escape');
      await rowOf(page, 'The Wire').locator('.add-note').focus();
      await page.keyboard.press('Enter');
      await waitForDialog(page, 'editor', true);
      assert.equal(await activeId(page), 'note');
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'What stayed with you? Add a note for The Wire');
    });
  });
});
