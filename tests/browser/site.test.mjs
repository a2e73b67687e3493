// The public website in Chromium: website folders built by the real binary
// from small diaries, opened from the disk and from a local web server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtemp, readFile, rm, unlink, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { buildSiteWithBinary, writeSiteFixture, builderOrder, TINY_JPEG } from './site-fixture.mjs';

const HOSTILE = '<img src=x onerror=window.__pwned=1>';
const IMDB = 'https://www.imdb.com/title/';

// Thirty entries: some without year, rating, note or poster; every feeling;
// films and series; two entries with the same title; no 1960s or 1970s.
const FILMS = [
  { id: 'f01', title: 'Amélie', year: 2001, type: 'film', feeling: 'loved', note: 'Paris in green and red.\nSecond line.', image: '/images/present.jpg', imdbRating: 8.3, imdbVotes: 790000, imdbRatingCheckedAt: '2024-03-01T10:00:00Z', imdbRatingSource: IMDB + 'tt0211915/' },
  { id: 'f02', title: 'Brazil', year: 1985, type: 'film', feeling: 'liked', note: 'Paperwork as horror.', imdbRating: 7.9 },
  { id: 'f03', title: 'Chernobyl', year: 2019, type: 'series', feeling: 'loved', note: 'Slow dread.', imdbRating: 9.3, imdbVotes: 1200000, imdbRatingSource: IMDB + 'tt7366338/?ref_=x', posterSource: IMDB + 'tt7366338/' },
  { id: 'f04', title: 'Dark', year: 2017, type: 'series', feeling: 'liked', note: 'Knots of time.', imdbRating: 8, posterSource: IMDB + 'tt5753856/' },
  { id: 'f05', title: 'Eraserhead', type: 'film', feeling: 'not-for-me', note: '' },
  { id: 'f06', title: 'Fargo', year: 1996, type: 'film', feeling: 'loved', note: 'Snow and kindness.', image: '/images/missing.jpg', imdbRating: 8.1, imdbRatingSource: 'http://www.imdb.com/title/tt0116282/' },
  { id: 'f07', title: 'Gattaca', year: 1997, type: 'film', feeling: 'mixed', note: 'Cold and clean.', imdbRating: 7.8 },
  { id: 'f08', title: 'Heat', year: 1995, type: 'film', feeling: 'liked', note: 'The diner scene.', imdbRating: 8.3, imdbRatingSource: '', posterSource: IMDB + 'tt0113277/' },
  { id: 'f09', title: HOSTILE, year: 2010, type: 'film', feeling: 'mixed', note: '<b>not bold</b> & "quoted"' },
  { id: 'f10', title: 'Ikiru', year: 1952, type: 'film', feeling: 'loved', note: 'A swing in the snow.', imdbRating: 8.3 },
  { id: 'f11', title: 'Juno', year: 2007, type: 'film', feeling: 'liked', note: 'Hamburger phone.', imdbRating: 7.4 },
  { id: 'f12', title: 'Knives Out', year: 2019, type: 'film', feeling: 'mixed', note: 'Donut hole.', image: 'https://posters.example/knives.jpg?w=360&h=540', imdbRating: 7.9 },
  { id: 'f13', title: 'La Haine', year: 1995, type: 'film', feeling: 'loved', note: 'So far so good.', imdbRating: 8.1 },
  { id: 'f14', title: 'Mad Men', year: 2007, type: 'series', feeling: 'liked', note: 'Carousel.', imdbRating: 8.7 },
  { id: 'f15', title: 'Nomadland', year: 2020, type: 'film', feeling: 'unrated', note: '   ' },
  { id: 'f16', title: 'Oldboy', year: 2003, type: 'film', feeling: 'not-for-me', note: 'The hallway.', imdbRating: 8.3 },
  { id: 'f17', title: 'Paterson', year: 2016, type: 'film', feeling: 'loved', note: 'Small poems.', imdbRating: 7.3 },
  { id: 'f18', title: "Queen's Gambit", year: 2020, type: 'series', feeling: 'liked', note: 'Ceiling chess.', imdbRating: 8.5 },
  { id: 'f19', title: 'Rashomon', year: 1950, type: 'film', feeling: 'mixed', note: 'Four truths.', imdbRating: 8.2 },
  { id: 'f20', title: 'Succession', year: 2018, type: 'series', feeling: 'loved', note: 'Boar on the floor.', imdbRating: 8.9 },
  { id: 'f21', title: 'Tampopo', year: 1985, type: 'film', feeling: 'liked', note: 'Noodles.', imdbRating: 7.8 },
  { id: 'f22', title: 'Up', year: 2009, type: 'film', feeling: 'unrated', note: 'The first ten minutes.', imdbRating: 8.3 },
  { id: 'f23', title: 'Vertigo', year: 1958, type: 'film', feeling: 'mixed', note: 'Spirals.', imdbRating: 8.2 },
  { id: 'f24', title: 'Whiplash', year: 2014, type: 'film', feeling: 'not-for-me', note: 'Not quite my tempo.', imdbRating: 8.5 },
  { id: 'f25', title: 'xXx', year: 2002, type: 'film', feeling: 'not-for-me', note: 'Loud.', imdbRating: 5.9 },
  { id: 'f26', title: 'Yi Yi', type: 'film', feeling: 'unrated', note: 'Back of heads.' },
  { id: 'f27', title: 'Zodiac', year: 2007, type: 'film', feeling: 'liked', note: 'Basements.' },
  { id: 'f28', title: 'Heat', type: 'series', feeling: 'unrated', note: '' },
  { id: 'f29', title: 'Ōdishon', year: 1999, type: 'film', feeling: 'not-for-me', note: 'Kiri kiri.', imdbRating: 7.2 },
  { id: 'f30', title: 'Twin Peaks', year: 1990, type: 'series', feeling: 'loved', note: 'Damn fine COFFEE.', imdbRating: 8.8 },
];

// Enough entries for twenty pages of twelve.
const MANY = Array.from({ length: 235 }, (_, i) => ({
  id: 'm' + i,
  title: 'Entry ' + String(i + 1).padStart(3, '0'),
  year: 1950 + (i % 70),
  type: 'film',
  feeling: 'liked',
  note: '',
}));

// Entries as a hand-edited films.js could hold them; the site reads them with fallbacks.
const ODD = [
  { id: 'o1', title: 42, year: '1999', type: 'movie', feeling: 'great', note: null, image: 5, imdbRating: '8', imdbVotes: 10, imdbRatingSource: IMDB + 'tt1/' },
  { id: 'o2', title: 'Zero year', year: 0, type: 'series', feeling: 'liked', note: 'x', imdbRating: 7, imdbVotes: 12.5, imdbRatingCheckedAt: 20240101, image: 'http://example.com/a.jpg', posterSource: IMDB + 'tt2/x' },
  { id: 'o3', title: 'No feeling', year: 1988, type: 'film', image: '/images/A.JPG' },
];

// A hand-edited films.js is a script and can hold what JSON cannot: members
// whose reading or conversion to text throws. Each such member reads as absent.
const HAND_EDITED_FILMS_JS = `window.FILMS = [
  { id: 'h1', title: { toString: 'not a function' }, year: 2001, type: 'film', feeling: 'loved', note: 'object title' },
  { id: 'h2', title: 'Plain', year: 1999, type: 'film', feeling: 'liked', note: { toString() { return {}; } } },
  { id: 'h3', get title() { throw new Error('no title'); }, year: { valueOf() { throw new Error('no year'); } }, type: 'series', feeling: 'mixed', note: 'getter' },
  { id: 'h4', title: 'Symbols', type: Symbol('film'), feeling: { [Symbol.toPrimitive]() { throw new Error('no feeling'); } }, imdbRating: 7, imdbRatingSource: { toString: 1 }, image: ['/images/a.jpg'] },
  null,
  'a string entry',
  new Proxy({}, { get() { throw new Error('trap'); } }),
];
`;
const titlesOf = (films) => films.map((film) => film.title);
const collator = new Intl.Collator('en-US');

let root;
let browser;
let server;
let httpBase;

before(async () => {
  root = await mkdtemp(path.join(os.tmpdir(), 'filmwick-site-'));
  const images = { 'present.jpg': TINY_JPEG };
  // The real binary builds the three diaries; the odd one holds entries that
  // the store would refuse, as only a hand-edited films.js can.
  await buildSiteWithBinary(path.join(root, 'site'), FILMS, { author: 'Ann <& Co>', images });
  await buildSiteWithBinary(path.join(root, 'many'), MANY);
  await buildSiteWithBinary(path.join(root, 'no-diary'), FILMS, { images });
  await writeSiteFixture(path.join(root, 'odd'), ODD);
  await writeSiteFixture(path.join(root, 'hand-edited'), []);
  await writeFile(path.join(root, 'hand-edited', 'films.js'), HAND_EDITED_FILMS_JS);
  await unlink(path.join(root, 'no-diary', 'films.js'));

  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg' };
  server = http.createServer(async (request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://host').pathname));
    try {
      if (!file.startsWith(root + path.sep)) throw new Error('outside');
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  httpBase = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (root) await rm(root, { recursive: true, force: true });
});

function siteAddress(origin, folder) {
  return origin === 'file' ? pathToFileURL(path.join(root, folder)).href + '/' : httpBase + folder + '/';
}

// Opens a website folder in a fresh browser context; the context closes and
// any script error fails the test when it ends.
async function openSite(t, { origin = 'http', folder = 'site', query = '', javaScriptEnabled = true, initScript, viewport, prepare } = {}) {
  const context = await browser.newContext({ javaScriptEnabled, locale: 'en-US', viewport: viewport ?? { width: 1280, height: 900 } });
  const errors = [];
  t.after(async () => {
    await context.close();
    assert.deepEqual(errors, [], 'no script errors');
  });
  // Remote posters come from a stand-in host; nothing else leaves the machine.
  await context.route(/^https?:\/\//, (route) => {
    const url = route.request().url();
    if (url.startsWith('https://posters.example/')) return route.fulfill({ contentType: 'image/jpeg', body: TINY_JPEG });
    if (url.startsWith(httpBase)) return route.continue();
    return route.abort();
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  if (initScript) await page.addInitScript(initScript);
  if (prepare) await prepare(page);
  await page.goto(siteAddress(origin, folder) + 'index.html' + query);
  return page;
}

// Opens the details of the (first) card with this title.
function openCard(page, title) {
  return page.locator('#card-grid .diary-card')
    .filter({ has: page.getByRole('heading', { name: title, exact: true }) })
    .first().locator('.card-open').click();
}

// What a visitor sees of the list, read in one go once the frame that shows
// the last change is drawn (the address is written just after it).
function view(page) {
  return page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const byId = (id) => document.getElementById(id);
    const visible = [...document.querySelectorAll('#card-grid .diary-card:not([hidden])')];
    return {
      titles: visible.map((card) => card.querySelector('.card-title').textContent),
      years: visible.map((card) => card.dataset.year),
      count: byId('count').textContent,
      status: byId('page-status').textContent,
      query: location.search,
      hash: location.hash,
      fields: Object.fromEntries(['search', 'type', 'feeling', 'decade', 'sort', 'size'].map((id) => [id, byId(id).value])),
      pages: byId('pagination').hidden ? null : [...byId('pagination').children].map((node) => node.textContent),
      clearDisabled: byId('clear-filters').disabled,
      emptyShown: !byId('empty').hidden,
    };
  });
}

// Waits until a poster image has loaded or been given up on.
async function settled(page, image) {
  await page.waitForFunction((node) => node.hidden || (node.complete && node.naturalWidth > 0), await image.elementHandle());
}

// The expected order of a sort, worked out from the diary itself.
const RANK = { loved: 0, liked: 1, mixed: 2, 'not-for-me': 3 };
const rank = (film) => RANK[film.feeling] ?? 4;
const byTitle = (a, b) => collator.compare(a.title, b.title);
const undatedLast = (a, b) => (a.year === undefined) - (b.year === undefined);
const ORDERS = {
  'best-liked': (a, b) => rank(a) - rank(b) || byTitle(a, b),
  title: byTitle,
  'title-desc': (a, b) => byTitle(b, a),
  imdb: (a, b) => (b.imdbRating ?? -1) - (a.imdbRating ?? -1) || byTitle(a, b),
  newest: (a, b) => undatedLast(a, b) || (a.year !== undefined && b.year - a.year) || byTitle(a, b),
  oldest: (a, b) => undatedLast(a, b) || (a.year !== undefined && a.year - b.year) || byTitle(a, b),
};

test('without scripts every written card is shown in the written order, entry text as text', async (t) => {
  const page = await openSite(t, { javaScriptEnabled: false });
  const cards = await page.locator('#card-grid .diary-card').evaluateAll((nodes) =>
    nodes.map((card) => ({ title: card.querySelector('.card-title').textContent, shown: card.getClientRects().length > 0 })));
  assert.deepEqual(cards.map((card) => card.title), titlesOf(builderOrder(FILMS)));
  assert.ok(cards.every((card) => card.shown));
  assert.equal(await page.locator('.noscript').textContent(), 'Enable JavaScript for search, filters and pagination. All entries are shown below.');
  assert.ok(await page.locator('.noscript').isVisible());
  assert.equal(await page.locator('.site-footer span').textContent(), 'by Ann <& Co>');
});

test('the site works opened from the disk and from a web server', async (t) => {
  for (const origin of ['file', 'http']) {
    const page = await openSite(t, { origin, query: '?sort=title&page=2' });
    const seen = await view(page);
    assert.equal(seen.count, 'Showing 13–24 of 30 entries', origin);
    assert.deepEqual(seen.titles, titlesOf(FILMS.slice().sort(ORDERS.title)).slice(12, 24), origin);
    await page.fill('#search', 'coffee');
    assert.deepEqual((await view(page)).titles, ['Twin Peaks'], origin);
    assert.equal((await view(page)).query, '?search=coffee&sort=title', origin);
    const poster = page.locator('.diary-card:not([hidden]) .poster img');
    await page.fill('#search', 'amélie');
    await settled(page, poster);
    assert.equal(await poster.evaluate((image) => image.naturalWidth), 1, origin);
  }
});

test('cards carry the diary data, texts and statistics, and entry text stays text', async (t) => {
  const page = await openSite(t, { query: '?size=48' });
  const cards = await page.locator('#card-grid .diary-card').evaluateAll((nodes) => nodes.map((card) => ({
    data: { ...card.dataset },
    label: card.querySelector('.card-open').getAttribute('aria-label'),
    name: card.querySelector('.card-open').textContent,
    meta: card.querySelector('.card-meta').textContent,
    tag: card.querySelector('.poster .feeling-tag')?.textContent ?? null,
  })));
  assert.equal(cards.length, FILMS.length);
  const byTitleAndYear = (title, year) => cards.find((card) => card.data.title === title && card.data.year === year);
  const cases = [
    ['Amélie', '2001', { rating: '8.3', type: 'film', feeling: 'loved', decade: '2000', search: 'amélie 2001 paris in green and red.\nsecond line.' }, 'Film · 2001 · IMDb 8.3/10', 'Loved'],
    ['Dark', '2017', { rating: '8', type: 'series', feeling: 'liked', decade: '2010' }, 'Series · 2017 · IMDb 8.0/10', 'Liked'],
    ['Eraserhead', '', { rating: '', decade: 'unknown', search: 'eraserhead  ' }, 'Film · Year unknown', 'Not for me'],
    ['Ōdishon', '1999', { decade: '1990' }, 'Film · 1999 · IMDb 7.2/10', 'Not for me'],
    ['Gattaca', '1997', { feeling: 'mixed' }, 'Film · 1997 · IMDb 7.8/10', 'Mixed feelings'],
    ['Nomadland', '2020', { feeling: 'unrated', rating: '' }, 'Film · 2020', null],
    ['Heat', '', { type: 'series', decade: 'unknown' }, 'Series · Year unknown', null],
    [HOSTILE, '2010', { search: HOSTILE + ' 2010 <b>not bold</b> & "quoted"' }, 'Film · 2010', 'Mixed feelings'],
  ];
  for (const [title, year, data, meta, tag] of cases) {
    const card = byTitleAndYear(title, year);
    assert.ok(card, title);
    for (const [key, value] of Object.entries(data)) assert.equal(card.data[key], value, `${title} data-${key}`);
    assert.equal(card.meta, meta, title);
    assert.equal(card.tag, tag, title);
    // The button is named by what it shows: feeling, title and meta line.
    assert.equal(card.label, null);
    assert.equal(card.name, (tag ?? '') + title + meta);
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#card-grid img:not([src*="images/"]):not([src^="https://posters.example/"])').count(), 0);

  assert.deepEqual(await page.locator('.stat strong').allTextContents(), ['23', '7']);
  const decades = await page.locator('#decade option').evaluateAll((options) => options.map((o) => [o.value, o.textContent]));
  assert.deepEqual(decades, [['all', 'All decades'], ['2020', '2020s'], ['2010', '2010s'], ['2000', '2000s'], ['1990', '1990s'], ['1980', '1980s'], ['1950', '1950s'], ['unknown', 'Year unknown']]);
});

test('a diary with every entry dated offers no "Year unknown" decade', async (t) => {
  const page = await openSite(t, { folder: 'many' });
  const values = await page.locator('#decade option').evaluateAll((options) => options.map((o) => o.value));
  assert.equal(values.includes('unknown'), false);
  assert.deepEqual(values.slice(0, 2), ['all', '2010']);
});

test('search matches title, year and note, ignoring case and surrounding spaces', async (t) => {
  const page = await openSite(t, { query: '?page=2' });
  const cases = [
    ['coffee', ['Twin Peaks']],
    ['  TWIN ', ['Twin Peaks']],
    ['1999', ['Ōdishon']],
    ['AMÉLIE', ['Amélie']],
    ['<img', [HOSTILE]],
    ['"quoted"', [HOSTILE]],
    ['heat', ['Heat', 'Heat']],
    ['snow', ['Fargo', 'Ikiru']],
  ];
  for (const [text, titles] of cases) {
    await page.fill('#search', text);
    const seen = await view(page);
    assert.deepEqual(seen.titles, titles, text);
    assert.equal(seen.status, 'Page 1 of 1', text);
    assert.equal(seen.emptyShown, false, text);
    assert.equal(new URLSearchParams(seen.query).get('page'), null, 'typing returns to page 1');
  }
  await page.fill('#search', 'nothing like this');
  const none = await view(page);
  assert.deepEqual(none.titles, []);
  assert.equal(none.count, 'No matching entries');
  assert.equal(none.status, '');
  assert.equal(none.emptyShown, true);
  assert.equal(none.pages, null);
});

test('typing and correcting key by key always shows the entries that hold the text', async (t) => {
  // Answers are kept between keystrokes and a longer text looks among a
  // shorter one's matches: every step is checked against the whole diary.
  const page = await openSite(t, { query: '?size=48' });
  const searchText = (film) => (film.title + ' ' + (film.year ?? '') + ' ' + film.note).toLowerCase();
  const expected = (text) => titlesOf(FILMS.filter((film) => searchText(film).includes(text.trim().toLowerCase()))
    .sort(ORDERS['best-liked']));
  const keys = ['t', 'w', 'i', 'Backspace', 'Backspace', 'h', 'e', ' ', 'd', 'Backspace', 'Backspace', 'Backspace',
    'Backspace', 'Backspace', 'E', '.', 'Backspace', 'n', 'Backspace', 'Backspace', '1', '9', '9', '5', 'Backspace'];
  await page.focus('#search');
  for (const key of keys) {
    await page.keyboard.press(key);
    const seen = await view(page);
    const titles = expected(seen.fields.search);
    assert.deepEqual(seen.titles, titles, JSON.stringify(seen.fields.search));
    assert.equal(seen.count, titles.length ? `Showing 1–${titles.length} of ${titles.length} ${titles.length === 1 ? 'entry' : 'entries'}` : 'No matching entries');
  }
  assert.equal((await view(page)).fields.search, '199');
});

test('type, feeling and decade filters keep exactly the matching entries', async (t) => {
  const page = await openSite(t, { query: '?size=48&sort=title' });
  const decadeOf = (film) => (film.year === undefined ? 'unknown' : String(Math.floor(film.year / 10) * 10));
  const cases = [
    [{ type: 'film' }, (film) => film.type === 'film'],
    [{ type: 'series' }, (film) => film.type === 'series'],
    ...['loved', 'liked', 'mixed', 'not-for-me', 'unrated'].map((feeling) => [{ feeling }, (film) => film.feeling === feeling]),
    [{ decade: '1990' }, (film) => decadeOf(film) === '1990'],
    [{ decade: 'unknown' }, (film) => film.year === undefined],
    [{ type: 'series', feeling: 'loved', decade: '2010' }, (film) => film.type === 'series' && film.feeling === 'loved' && decadeOf(film) === '2010'],
  ];
  for (const [selection, keep] of cases) {
    await page.click('#clear-filters');
    await page.selectOption('#size', '48');
    await page.selectOption('#sort', 'title');
    for (const [id, value] of Object.entries(selection)) await page.selectOption('#' + id, value);
    const expected = FILMS.filter(keep).sort(ORDERS.title);
    const seen = await view(page);
    assert.ok(expected.length > 0);
    assert.deepEqual(seen.titles, titlesOf(expected), JSON.stringify(selection));
    assert.equal(seen.count, `Showing 1–${expected.length} of ${expected.length} ${expected.length === 1 ? 'entry' : 'entries'}`);
  }
});

test('each sort orders the entries with its tie-breaks', async (t) => {
  const page = await openSite(t, { query: '?size=48' });
  for (const sort of Object.keys(ORDERS)) {
    await page.selectOption('#sort', sort);
    const seen = await view(page);
    assert.deepEqual(seen.titles, titlesOf(FILMS.slice().sort(ORDERS[sort])), sort);
    assert.equal(seen.pages, null, 'one page needs no pagination');
    // Equal titles keep the diary's order, in either direction.
    const heats = seen.titles.flatMap((title, i) => (title === 'Heat' ? [seen.years[i]] : []));
    if (sort === 'title' || sort === 'title-desc') assert.deepEqual(heats, ['1995', ''], sort);
    if (sort === 'newest' || sort === 'oldest') assert.deepEqual(seen.titles.slice(-3), ['Eraserhead', 'Heat', 'Yi Yi'], sort);
    if (sort === 'imdb') assert.deepEqual(seen.titles.slice(-6), [HOSTILE, 'Eraserhead', 'Heat', 'Nomadland', 'Yi Yi', 'Zodiac']);
  }
  await page.selectOption('#sort', 'newest');
  assert.deepEqual((await view(page)).titles.slice(0, 2), ['Nomadland', "Queen's Gambit"]);
  await page.selectOption('#sort', 'oldest');
  assert.deepEqual((await view(page)).titles.slice(0, 3), ['Rashomon', 'Ikiru', 'Vertigo']);
});

test('pagination shows the first, last and nearby pages with gaps, and moves between pages', async (t) => {
  const page = await openSite(t, { folder: 'many' });
  const cases = [
    [1, ['← Previous', '1', '2', '3', '…', '20', 'Next →']],
    [3, ['← Previous', '1', '2', '3', '4', '5', '…', '20', 'Next →']],
    [5, ['← Previous', '1', '…', '3', '4', '5', '6', '7', '…', '20', 'Next →']],
    [10, ['← Previous', '1', '…', '8', '9', '10', '11', '12', '…', '20', 'Next →']],
    [20, ['← Previous', '1', '…', '18', '19', '20', 'Next →']],
  ];
  for (const [number, items] of cases) {
    await page.goto(httpBase + 'many/index.html?page=' + number);
    const seen = await view(page);
    assert.deepEqual(seen.pages, items, `page ${number}`);
    assert.equal(seen.status, `Page ${number} of 20`);
    const buttons = await page.locator('#pagination > *').evaluateAll((nodes) => nodes.map((node) => ({
      text: node.textContent,
      label: node.getAttribute('aria-label'),
      current: node.getAttribute('aria-current'),
      hidden: node.getAttribute('aria-hidden'),
      disabled: node.disabled ?? null,
      numbered: node.classList.contains('page-button'),
    })));
    for (const button of buttons) {
      if (button.text === '…') assert.equal(button.hidden, 'true');
      else if (button.numbered) {
        const current = button.text === String(number);
        assert.equal(button.label, current ? `Page ${button.text}, current page` : `Page ${button.text}`);
        assert.equal(button.current, current ? 'page' : null);
      }
    }
    assert.equal(buttons[0].disabled, number === 1);
    assert.equal(buttons.at(-1).disabled, number === 20);
  }

  await page.getByRole('button', { name: 'Page 1', exact: true }).click();
  await page.getByRole('button', { name: 'Next →' }).click();
  let seen = await view(page);
  assert.equal(seen.count, 'Showing 13–24 of 235 entries');
  assert.deepEqual(seen.titles, ['Entry 013', 'Entry 014', 'Entry 015', 'Entry 016', 'Entry 017', 'Entry 018', 'Entry 019', 'Entry 020', 'Entry 021', 'Entry 022', 'Entry 023', 'Entry 024']);
  // A page button far down the page brings the results heading to the top.
  await page.getByRole('button', { name: 'Page 20' }).click();
  seen = await view(page);
  assert.equal(seen.count, 'Showing 229–235 of 235 entries');
  assert.equal(seen.query, '?page=20');
  assert.equal(await page.locator('#results-heading').evaluate((node) => Math.round(node.getBoundingClientRect().top)), 0);
  await page.getByRole('button', { name: '← Previous' }).click();
  assert.equal((await view(page)).status, 'Page 19 of 20');
  await page.selectOption('#size', '48');
  seen = await view(page);
  assert.equal(seen.status, 'Page 1 of 5');
  assert.equal(seen.titles.length, 48);
});

test('the view opens from the address, with fallbacks for what it cannot show', async (t) => {
  const defaults = { search: '', type: 'all', feeling: 'all', decade: 'all', sort: 'best-liked', size: '12' };
  const cases = [
    ['?sort=imdb&page=3', { sort: 'imdb' }, 'Showing 25–30 of 30 entries', 'Page 3 of 3', '?sort=imdb&page=3'],
    ['?sort=imdb&page=9', { sort: 'imdb' }, 'Showing 25–30 of 30 entries', 'Page 3 of 3', '?sort=imdb&page=3'],
    ['?size=10', {}, 'Showing 1–12 of 30 entries', 'Page 1 of 3', ''],
    ['?decade=1970', {}, 'Showing 1–12 of 30 entries', 'Page 1 of 3', ''],
    ['?page=abc', {}, 'Showing 1–12 of 30 entries', 'Page 1 of 3', ''],
    ['?page=-4', {}, 'Showing 1–12 of 30 entries', 'Page 1 of 3', ''],
    ['?page=2x', {}, 'Showing 13–24 of 30 entries', 'Page 2 of 3', '?page=2'],
    ['?type=all&sort=unknown&feeling=LOVED', {}, 'Showing 1–12 of 30 entries', 'Page 1 of 3', ''],
    ['?feeling=loved&page=2', { feeling: 'loved' }, 'Showing 1–8 of 8 entries', 'Page 1 of 1', '?feeling=loved'],
    ['?size=24&search=%20Twin%20&decade=1990&type=series&feeling=loved&sort=oldest', { search: ' Twin ', type: 'series', feeling: 'loved', decade: '1990', sort: 'oldest', size: '24' },
      'Showing 1–1 of 1 entry', 'Page 1 of 1', '?search=+Twin+&type=series&feeling=loved&decade=1990&sort=oldest&size=24'],
    ['?decade=unknown&size=48', { decade: 'unknown', size: '48' }, 'Showing 1–3 of 3 entries', 'Page 1 of 1', '?decade=unknown&size=48'],
  ];
  const page = await openSite(t);
  for (const [query, fields, count, status, written] of cases) {
    await page.goto(httpBase + 'site/index.html' + query + '#notes');
    const seen = await view(page);
    assert.deepEqual(seen.fields, { ...defaults, ...fields }, query);
    assert.equal(seen.count, count, query);
    assert.equal(seen.status, status, query);
    assert.equal(seen.query, written, query);
    assert.equal(seen.hash, '#notes', 'the fragment stays');
  }
  await page.goto(httpBase + 'site/index.html?sort=imdb&page=3');
  assert.deepEqual((await view(page)).titles, [HOSTILE, 'Eraserhead', 'Heat', 'Nomadland', 'Yi Yi', 'Zodiac']);
});

test('changes are written to the address in a fixed order, and "Clear filters" resets them', async (t) => {
  const page = await openSite(t);
  const historyLength = await page.evaluate(() => history.length);
  assert.equal((await view(page)).clearDisabled, true);
  const steps = [
    [() => page.selectOption('#size', '24'), '?size=24'],
    [() => page.selectOption('#sort', 'title'), '?sort=title&size=24'],
    [() => page.getByRole('button', { name: 'Page 2' }).click(), '?sort=title&size=24&page=2'],
    [() => page.selectOption('#type', 'film'), '?type=film&sort=title&size=24'],
    [() => page.fill('#search', 'a b&c'), '?search=a+b%26c&type=film&sort=title&size=24'],
    [() => page.fill('#search', ''), '?type=film&sort=title&size=24'],
  ];
  for (const [act, query] of steps) {
    await act();
    const seen = await view(page);
    assert.equal(seen.query, query);
    assert.equal(seen.clearDisabled, false, query);
  }
  await page.click('#clear-filters');
  const cleared = await view(page);
  assert.equal(cleared.query, '');
  assert.deepEqual(cleared.fields, { search: '', type: 'all', feeling: 'all', decade: 'all', sort: 'best-liked', size: '12' });
  assert.equal(cleared.clearDisabled, true);
  assert.equal(await page.evaluate(() => history.length), historyLength, 'entries are replaced, never added');

  // The page alone is enough to offer clearing.
  await page.getByRole('button', { name: 'Page 3' }).click();
  assert.equal((await view(page)).clearDisabled, false);
  await page.click('#clear-filters');
  assert.equal((await view(page)).status, 'Page 1 of 3');
});

test('changes made within one frame leave the last view in the address, also for a visitor who leaves at once', async (t) => {
  const page = await openSite(t, {
    initScript: () => {
      window.__addresses = [];
      const replace = History.prototype.replaceState;
      History.prototype.replaceState = function (state, unused, address) {
        window.__addresses.push(String(address));
        return replace.call(this, state, unused, address);
      };
    },
  });
  // Four keystrokes and a sort change faster than a frame.
  await page.evaluate(() => {
    window.__addresses = [];
    const search = document.getElementById('search');
    for (const text of ['h', 'he', 'hea', 'heat']) {
      search.value = text;
      search.dispatchEvent(new Event('input', { bubbles: true }));
    }
    const sort = document.getElementById('sort');
    sort.value = 'title';
    sort.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const seen = await view(page);
  assert.equal(seen.query, '?search=heat&sort=title');
  assert.deepEqual(seen.titles, ['Heat', 'Heat']);
  assert.equal(await page.evaluate(() => window.__addresses.length), 1, 'one history update for the frame');

  // A change made just before the visitor leaves is in the address they come back to.
  await page.evaluate(() => {
    const type = document.getElementById('type');
    type.value = 'series';
    type.dispatchEvent(new Event('input', { bubbles: true }));
    location.href = './favicon.svg';
  });
  await page.waitForURL(/favicon\.svg$/);
  await page.goBack();
  await page.waitForFunction(() => document.getElementById('type')?.value === 'series');
  const back = await view(page);
  assert.equal(back.query, '?search=heat&type=series&sort=title');
  assert.deepEqual(back.titles, ['Heat']);
});

test('a refused address update is ignored', async (t) => {
  const page = await openSite(t, {
    query: '?sort=title',
    initScript: () => {
      History.prototype.replaceState = () => {
        throw new DOMException('refused', 'SecurityError');
      };
    },
  });
  let seen = await view(page);
  assert.equal(seen.fields.sort, 'title');
  assert.equal(seen.count, 'Showing 1–12 of 30 entries');
  await page.fill('#search', 'coffee');
  seen = await view(page);
  assert.deepEqual(seen.titles, ['Twin Peaks']);
  assert.equal(seen.query, '?sort=title');
});

test('moving through the history restores the view of each entry', async (t) => {
  const page = await openSite(t, { query: '?type=series' });
  await page.evaluate(() => history.pushState(null, '', '?sort=title&page=2'));
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => location.search === '?type=series' && document.getElementById('type').value === 'series');
  let seen = await view(page);
  assert.equal(seen.count, 'Showing 1–7 of 7 entries');
  assert.equal(seen.fields.sort, 'best-liked');

  await page.evaluate(() => history.forward());
  await page.waitForFunction(() => document.getElementById('sort').value === 'title');
  seen = await view(page);
  assert.equal(seen.fields.type, 'all');
  assert.equal(seen.count, 'Showing 13–24 of 30 entries');

  // An in-page link adds an entry; the view changed there is undone by Back.
  await page.evaluate(() => { location.hash = 'top'; });
  await page.selectOption('#feeling', 'loved');
  assert.equal((await view(page)).query, '?feeling=loved&sort=title');
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => document.getElementById('feeling').value === 'all');
  seen = await view(page);
  assert.equal(seen.query, '?sort=title&page=2');
  assert.equal(seen.count, 'Showing 13–24 of 30 entries');
});

test('the details dialog shows one copy of an entry\'s details and closes from its button or backdrop', async (t) => {
  const page = await openSite(t, { query: '?size=48' });
  const details = () => page.locator('#popup-content').evaluate((content) => ({
    headings: [...content.querySelectorAll('#detail-title')].map((node) => node.textContent),
    texts: [...content.querySelectorAll('.detail-info > *')].map((node) => node.innerText),
    link: content.querySelector('.card-source') && {
      href: content.querySelector('.card-source').href,
      label: content.querySelector('.card-source').getAttribute('aria-label'),
      target: content.querySelector('.card-source').target,
      rel: content.querySelector('.card-source').rel,
    },
    poster: !!content.querySelector('.poster.detail-poster'),
    tag: !!content.querySelector('.feeling-tag'),
  }));
  const link = (id) => ({ href: IMDB + id + '/', label: 'View on IMDb', target: '_blank', rel: 'noopener noreferrer' });
  const cases = [
    ['Amélie', ['Amélie', 'Film · 2001', 'Loved', 'IMDb 8.3/10 · 790,000 votes', 'Checked 2024-03-01', 'IMDb ↗', 'Paris in green and red.\nSecond line.'], link('tt0211915')],
    ['Chernobyl', ['Chernobyl', 'Series · 2019', 'Loved', 'IMDb 9.3/10 · 1,200,000 votes', 'Slow dread.'], null],
    ['Dark', ['Dark', 'Series · 2017', 'Liked', 'IMDb 8.0/10', 'IMDb ↗', 'Knots of time.'], link('tt5753856')],
    ['Fargo', ['Fargo', 'Film · 1996', 'Loved', 'IMDb 8.1/10', 'Snow and kindness.'], null],
    ['Nomadland', ['Nomadland', 'Film · 2020', 'Not rated yet'], null],
    ['Eraserhead', ['Eraserhead', 'Film · Year unknown', 'Not for me'], null],
    [HOSTILE, [HOSTILE, 'Film · 2010', 'Mixed feelings', '<b>not bold</b> & "quoted"'], null],
  ];
  for (const [title, texts, expectedLink] of cases) {
    await openCard(page, title);
    assert.equal(await page.locator('#film-popup').evaluate((dialog) => dialog.open && dialog.matches(':modal')), true, title);
    const seen = await details();
    assert.deepEqual(seen.headings, [title]);
    assert.deepEqual(seen.texts, texts, title);
    assert.deepEqual(seen.link, expectedLink, title);
    assert.equal(seen.poster, true);
    assert.equal(seen.tag, false);
    await page.getByRole('button', { name: 'Close film details' }).click();
    assert.equal(await page.locator('#film-popup').evaluate((dialog) => dialog.open), false, title);
  }
  // The same entry's source rule with an empty rating source falls back to the poster source.
  await page.locator('.diary-card[data-title="Heat"][data-year="1995"] .card-open').click();
  assert.deepEqual((await details()).link, link('tt0113277'));
  // A second open while one is showing replaces it.
  await page.locator('.diary-card[data-title="Heat"][data-year="1995"] .card-open').evaluate((button) => button.click());
  assert.deepEqual((await details()).headings, ['Heat']);

  // Clicks inside the dialog, on its padding or content, leave it open.
  const box = await page.locator('#film-popup').boundingBox();
  await page.mouse.click(box.x + 20, box.y + box.height - 20);
  await page.locator('#popup-content .detail-meta').click();
  assert.equal(await page.locator('#film-popup').evaluate((dialog) => dialog.open), true);
  await page.mouse.click(box.x / 2, 10);
  assert.equal(await page.locator('#film-popup').evaluate((dialog) => dialog.open), false);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('posters load from the images folder or HTTPS, and a missing one shows "Poster unavailable"', async (t) => {
  const page = await openSite(t);
  const posterState = (box) => box.evaluate((node) => {
    const image = node.querySelector('img');
    return {
      loaded: !!image && !image.hidden && image.naturalWidth > 0,
      missing: node.classList.contains('missing-poster'),
      notice: getComputedStyle(node, '::after').content,
      size: image && [image.getAttribute('width'), image.getAttribute('height'), image.loading, image.decoding, image.alt],
    };
  });
  const cases = [
    ['amélie', 'Amélie', true],
    ['knives', 'Knives Out', true],
    ['fargo', 'Fargo', false],
    ['brazil', 'Brazil', false],
  ];
  for (const [search, title, loads] of cases) {
    await page.fill('#search', search);
    const box = page.locator('.diary-card:not([hidden]) .poster');
    const image = box.locator('img');
    if (await image.count()) await settled(page, image);
    const state = await posterState(box);
    assert.equal(state.loaded, loads, title);
    assert.equal(state.notice, loads ? 'none' : '"Poster unavailable"', title);
    // In the card the title stands beside the poster, which therefore has no text of its own.
    if (state.size) assert.deepEqual(state.size, ['360', '540', 'lazy', 'async', '']);
    if (title === 'Fargo') {
      assert.equal(state.missing, true);
      // The copy in the details dialog falls back the same way.
      await openCard(page, 'Fargo');
      const detail = page.locator('#popup-content .detail-poster');
      await settled(page, detail.locator('img'));
      assert.equal((await posterState(detail)).notice, '"Poster unavailable"');
      await page.keyboard.press('Escape');
    }
  }
});

test('without the diary the written cards all stay in view', async (t) => {
  // The script arrives only after the missing poster has failed, as on a slow line.
  const prepare = async (page) => {
    const posterFailed = page.waitForEvent('response', (response) => response.url().endsWith('/images/missing.jpg'));
    await page.route('**/site.js', async (route) => {
      const script = await route.fetch();
      await posterFailed;
      await route.fulfill({ response: script });
    });
  };
  const page = await openSite(t, { folder: 'no-diary', prepare });
  const shown = await page.locator('#card-grid .diary-card').evaluateAll((cards) => cards.filter((card) => card.getClientRects().length > 0).length);
  assert.equal(shown, FILMS.length);
  assert.equal(await page.locator('#count').textContent(), 'Showing 1–30 of 30 entries');
  assert.equal(await page.locator('#search').isDisabled(), true);
  // The written poster that is missing falls back even though it failed before the script ran.
  await page.waitForFunction(() => document.querySelector('.poster img[src="./images/missing.jpg"]')?.hidden === true);
});

test('entries with unexpected field types are shown with fallbacks', async (t) => {
  const page = await openSite(t, { folder: 'odd', query: '?sort=title' });
  const cards = await page.locator('#card-grid .diary-card').evaluateAll((nodes) => nodes.map((card) => {
    const details = card.querySelector('template').content;
    return {
      data: { ...card.dataset },
      meta: card.querySelector('.card-meta').textContent,
      images: card.querySelectorAll('img').length + details.querySelectorAll('img').length,
      tag: card.querySelector('.feeling-tag')?.textContent ?? null,
      details: [...details.querySelectorAll('.detail-info > *')].map((node) => node.textContent),
    };
  }));
  assert.deepEqual(cards.map((card) => card.data.title), ['42', 'No feeling', 'Zero year']);
  assert.deepEqual(cards.map((card) => card.meta), ['Film · Year unknown', 'Film · 1988', 'Series · Year unknown · IMDb 7.0/10']);
  assert.deepEqual(cards.map((card) => [card.data.year, card.data.decade, card.data.rating]), [['', 'unknown', ''], ['1988', '1980', ''], ['', 'unknown', '7']]);
  assert.deepEqual(cards.map((card) => card.images), [0, 0, 0]);
  assert.deepEqual(cards.map((card) => card.tag), [null, null, 'Liked']);
  assert.deepEqual(cards.map((card) => card.details), [
    ['42', 'Film · Year unknown', 'Not rated yet', 'IMDb ↗'],
    ['No feeling', 'Film · 1988', 'Not rated yet'],
    ['Zero year', 'Series · Year unknown', 'Liked', 'IMDb 7.0/10', 'x'],
  ]);
  assert.equal(cards[0].data.search, '42  ');
  assert.deepEqual(await page.locator('.stat strong').allTextContents(), ['1', '1']);
});

test('members that cannot be read or turned into text read as absent, and search and filters keep working', async (t) => {
  const page = await openSite(t, { folder: 'hand-edited', query: '?sort=title&size=48' });
  const cards = await page.locator('#card-grid .diary-card').evaluateAll((nodes) => nodes.map((card) => ({
    title: card.dataset.title,
    search: card.dataset.search,
    type: card.dataset.type,
    feeling: card.dataset.feeling,
    meta: card.querySelector('.card-meta').textContent,
    link: card.querySelector('template').content.querySelector('.card-source') !== null,
    images: card.querySelectorAll('img').length,
  })));
  assert.equal(cards.length, 7, 'one card per entry, also for entries that are not objects');
  const byId = Object.fromEntries(['h1', 'h2', 'h3', 'h4'].map((id, i) => [id, cards.find((card) =>
    card.search === [' 2001 object title', 'plain 1999 ', '  getter', 'symbols  '][i])]));
  assert.ok(byId.h1 && byId.h2 && byId.h3 && byId.h4, JSON.stringify(cards));
  assert.equal(byId.h1.title, '');
  assert.equal(byId.h3.meta, 'Series · Year unknown');
  assert.deepEqual([byId.h4.type, byId.h4.feeling, byId.h4.meta, byId.h4.link, byId.h4.images], ['', '', 'Film · Year unknown · IMDb 7.0/10', false, 0]);
  assert.equal((await view(page)).count, 'Showing 1–7 of 7 entries');

  await page.fill('#search', 'plain');
  assert.deepEqual((await view(page)).titles, ['Plain']);
  await page.fill('#search', '');
  await page.selectOption('#feeling', 'loved');
  assert.equal((await view(page)).count, 'Showing 1–1 of 1 entry');
  await page.selectOption('#type', 'series');
  assert.equal((await view(page)).count, 'No matching entries');
  assert.deepEqual(await page.locator('.stat strong').allTextContents(), ['2', '1']);
});
