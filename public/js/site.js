// The public website's script: rebuilds the cards from window.FILMS (set by
// films.js) and adds search, filters, sorting, paging, a view state kept in
// the address, and the details dialog.
//
// A classic script, not a module: the written website is often opened
// straight from the disk, and browsers refuse module scripts from file://.
// Every entry text goes into the page through textContent or an attribute,
// never as markup.
(function () {
  'use strict';

  const FEELING_LABELS = new Map([
    ['loved', 'Loved'],
    ['liked', 'Liked'],
    ['mixed', 'Mixed feelings'],
    ['not-for-me', 'Not for me'],
    ['unrated', 'Not rated yet'],
  ]);
  const FEELING_RANKS = new Map([['loved', 0], ['liked', 1], ['mixed', 2], ['not-for-me', 3]]);
  const UNRANKED = 4;
  // Answers of the search kept for corrections and longer texts.
  const KEPT_SEARCHES = 12;

  // The view state: each field's element id is its key in the address, in
  // the order the query lists them; `page` follows them.
  const FIELDS = [
    ['search', ''],
    ['type', 'all'],
    ['feeling', 'all'],
    ['decade', 'all'],
    ['sort', 'best-liked'],
    ['size', '12'],
  ];

  const LOCAL_POSTER = /^\/images\/[A-Za-z0-9_-]+\.jpg$/;
  const PROVIDER_TITLE_PAGE = /^https:\/\/www\.imdb\.com\/title\/tt[0-9]+\/$/;
  const voteFormat = new Intl.NumberFormat('en-US');
  // The same ordering as String.prototype.localeCompare without arguments,
  // made once instead of per comparison.
  const titleCollator = new Intl.Collator();

  function element(tag, className, text, owner = document) {
    const node = owner.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // ---------------------------------------------------------------------
  // Reading the diary. films.js can be edited by hand, so an entry may hold
  // anything a script can: members of any type, getters that throw, objects
  // whose conversion to text throws. Each member is read once, here, into a
  // plain record of texts and numbers; nothing later touches the entry.

  function member(film, key) {
    try {
      return film[key];
    } catch {
      return undefined;
    }
  }

  // Only plain values become text; an object's own conversion is never run.
  function textOf(value) {
    if (typeof value === 'string') return value;
    if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
    return '';
  }

  function stringOrNull(value) {
    return typeof value === 'string' ? value : null;
  }

  function yearOf(value) {
    return typeof value === 'number' && Number.isInteger(value) && value !== 0 ? value : null;
  }

  function ratingOf(value) {
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  }

  function posterAddress(image) {
    if (typeof image !== 'string') return null;
    if (LOCAL_POSTER.test(image)) return '.' + image;
    if (image.startsWith('https://')) return image;
    return null;
  }

  function providerAddress(primary, fallback) {
    const address = primary === undefined || primary === null || primary === '' ? fallback : primary;
    return typeof address === 'string' && PROVIDER_TITLE_PAGE.test(address) ? address : null;
  }

  function readEntry(film, index) {
    const read = film !== null && (typeof film === 'object' || typeof film === 'function')
      ? (key) => member(film, key)
      : () => undefined;
    const title = textOf(read('title'));
    const note = textOf(read('note'));
    const year = yearOf(read('year'));
    const rating = ratingOf(read('imdbRating'));
    const votes = read('imdbVotes');
    const type = textOf(read('type'));
    const feeling = textOf(read('feeling'));
    const yearText = year === null ? '' : String(year);
    return {
      index,
      title,
      note,
      year,
      yearText,
      rating,
      votes: Number.isInteger(votes) ? votes : null,
      checkedAt: stringOrNull(read('imdbRatingCheckedAt')),
      type,
      feeling,
      poster: posterAddress(read('image')),
      link: providerAddress(read('imdbRatingSource'), read('posterSource')),
      search: (title + ' ' + yearText + ' ' + note).toLowerCase(),
      decade: year === null ? 'unknown' : String(Math.floor(year / 10) * 10),
      rank: FEELING_RANKS.has(feeling) ? FEELING_RANKS.get(feeling) : UNRANKED,
      titleRank: 0,
      card: null,
    };
  }

  // The entries of window.FILMS in their order, or null when it is not a
  // list the script can read.
  function readDiary(films) {
    let length;
    try {
      if (!Array.isArray(films)) return null;
      length = films.length;
    } catch {
      return null;
    }
    const entries = new Array(length);
    for (let index = 0; index < length; index += 1) entries[index] = readEntry(member(films, index), index);
    return entries;
  }

  // ---------------------------------------------------------------------
  // The cards

  function ratingText(rating) {
    return 'IMDb ' + rating.toFixed(1) + '/10';
  }

  function metaLine(entry, withRating) {
    const parts = [entry.type === 'series' ? 'Series' : 'Film', entry.year === null ? 'Year unknown' : entry.yearText];
    if (withRating && entry.rating !== null) parts.push(ratingText(entry.rating));
    return parts.join(' · ');
  }

  function posterBox(entry, owner = document) {
    const box = element('div', 'poster', undefined, owner);
    if (entry.poster !== null) {
      const image = element('img', '', undefined, owner);
      image.alt = entry.title + ' poster';
      image.width = 360;
      image.height = 540;
      image.loading = 'lazy';
      image.decoding = 'async';
      image.src = entry.poster;
      box.append(image);
    }
    return box;
  }

  function providerLink(address, owner) {
    const link = element('a', 'card-source', 'IMDb ↗', owner);
    link.href = address;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.setAttribute('aria-label', 'View on IMDb');
    return link;
  }

  function detailsTemplate(entry) {
    const template = element('template', 'film-details');
    // Made directly in the templates' own inert document: nothing loads
    // there, and nothing has to be moved over, which makes building
    // thousands of cards several times faster.
    const owner = template.content.ownerDocument;
    const poster = posterBox(entry, owner);
    poster.classList.add('detail-poster');

    const info = element('div', 'detail-info', undefined, owner);
    const heading = element('h2', 'detail-heading', entry.title, owner);
    heading.id = 'detail-title';
    info.append(
      heading,
      element('p', 'detail-meta', metaLine(entry, false), owner),
      element('p', 'detail-feeling', FEELING_LABELS.get(entry.feeling) || 'Not rated yet', owner),
    );
    if (entry.rating !== null) {
      let text = ratingText(entry.rating);
      if (entry.votes !== null) text += ' · ' + voteFormat.format(entry.votes) + ' votes';
      info.append(element('p', 'detail-rating', text, owner));
      if (entry.checkedAt !== null) {
        info.append(element('p', 'rating-date', 'Checked ' + entry.checkedAt.slice(0, 10), owner));
      }
    }
    if (entry.link !== null) info.append(providerLink(entry.link, owner));
    if (entry.note.trim() !== '') info.append(element('p', 'full-note', entry.note, owner));

    template.content.append(poster, info);
    return template;
  }

  function buildCard(entry) {
    const card = element('article', 'diary-card');
    const data = card.dataset;
    data.title = entry.title;
    data.year = entry.yearText;
    data.rating = entry.rating === null ? '' : String(entry.rating);
    data.search = entry.search;
    data.type = entry.type;
    data.feeling = entry.feeling;
    data.decade = entry.decade;

    const open = element('button', 'card-open');
    open.type = 'button';
    // Named by what it shows (feeling, title, type, year, rating), so the
    // name holds the visible text; the poster beside the title adds nothing.
    const cover = posterBox(entry);
    cover.querySelector('img')?.setAttribute('alt', '');
    if (entry.feeling !== 'unrated' && FEELING_LABELS.has(entry.feeling)) {
      cover.append(element('span', 'feeling-tag', FEELING_LABELS.get(entry.feeling)));
    }
    const content = element('div', 'card-content');
    content.append(element('h2', 'card-title', entry.title), element('p', 'card-meta', metaLine(entry, true)));
    open.append(cover, content);

    card.append(open, detailsTemplate(entry));
    // Built hidden: only a render shows cards, one page at a time.
    card.hidden = true;
    const image = card.querySelector('.poster img');
    if (image) watchPoster(image);
    return card;
  }

  function watchPoster(image) {
    const fail = () => {
      image.hidden = true;
      const box = image.closest('.poster');
      if (box) box.classList.add('missing-poster');
    };
    image.addEventListener('error', fail);
    // An image that failed before this script ran sends no further event.
    if (image.complete && image.naturalWidth === 0 && image.getAttribute('src')) fail();
  }

  // The grid's cards, one per entry, each built when a render first shows
  // it: a card that is never shown costs nothing, and the hidden cards of a
  // large diary do not weigh on every later render.
  function cardShelf(grid) {
    function cardOf(entry) {
      if (entry.card === null) {
        entry.card = buildCard(entry);
        grid.append(entry.card);
      }
      return entry.card;
    }

    // The written cards go away before the first render builds its own.
    function clear() {
      grid.replaceChildren();
    }

    return { cardOf, clear };
  }

  // ---------------------------------------------------------------------
  // Statistics and the filters' choices

  function showStatistics(entries) {
    const numbers = document.querySelectorAll('.stat strong');
    if (numbers.length < 2) return;
    let filmCount = 0;
    let seriesCount = 0;
    for (const entry of entries) {
      if (entry.type === 'film') filmCount += 1;
      else if (entry.type === 'series') seriesCount += 1;
    }
    numbers[0].textContent = String(filmCount);
    numbers[1].textContent = String(seriesCount);
  }

  function fillDecades(select, entries) {
    const decades = new Set();
    let undated = false;
    for (const entry of entries) {
      if (entry.year === null) undated = true;
      else decades.add(Math.floor(entry.year / 10) * 10);
    }
    const options = [new Option('All decades', 'all')];
    for (const decade of [...decades].sort((a, b) => b - a)) options.push(new Option(decade + 's', String(decade)));
    if (undated) options.push(new Option('Year unknown', 'unknown'));
    select.replaceChildren(...options);
  }

  function countText(first, last, total) {
    if (total === 0) return 'No matching entries';
    return 'Showing ' + first + '–' + last + ' of ' + total + (total === 1 ? ' entry' : ' entries');
  }

  // Without the diary (films.js missing or broken) only the written cards
  // are known, without the data the filters need: they all stay in view and
  // the controls are switched off rather than left doing nothing.
  function keepWrittenCards(grid) {
    const total = grid.querySelectorAll('.diary-card').length;
    document.getElementById('count').textContent = countText(1, total, total);
    for (const [key] of FIELDS) document.getElementById(key).disabled = true;
    document.getElementById('clear-filters').disabled = true;
    const stats = document.querySelector('.stats');
    if (stats) stats.hidden = true;
  }

  // ---------------------------------------------------------------------
  // The orders. Each is worked out over the whole diary once, when first
  // chosen; filtering an ordered list keeps its order, so a keystroke only
  // filters. An order is its entries and, for quick walks, their positions
  // in the diary.

  // Ranks every entry by the locale-aware title comparison once, so that
  // sorting compares numbers. Equal titles share a rank.
  function rankTitles(entries) {
    const byTitle = entries.slice().sort((a, b) => titleCollator.compare(a.title, b.title));
    let rank = 0;
    byTitle.forEach((entry, position) => {
      if (position > 0 && titleCollator.compare(byTitle[position - 1].title, entry.title) !== 0) rank += 1;
      entry.titleRank = rank;
    });
  }

  const byTitle = (a, b) => a.titleRank - b.titleRank || a.index - b.index;
  const undatedLast = (a, b) => (a.year === null) - (b.year === null);
  const ORDERS = {
    'best-liked': (a, b) => a.rank - b.rank || byTitle(a, b),
    title: byTitle,
    'title-desc': (a, b) => b.titleRank - a.titleRank || a.index - b.index,
    imdb: (a, b) => (b.rating ?? -1) - (a.rating ?? -1) || byTitle(a, b),
    newest: (a, b) => undatedLast(a, b) || (a.year !== null && b.year - a.year) || byTitle(a, b),
    oldest: (a, b) => undatedLast(a, b) || (a.year !== null && a.year - b.year) || byTitle(a, b),
  };

  function orderings(entries) {
    const made = new Map();
    let ranked = false;
    return (name) => {
      const key = Object.hasOwn(ORDERS, name) ? name : 'best-liked';
      if (!made.has(key)) {
        if (!ranked) {
          rankTitles(entries);
          ranked = true;
        }
        const sorted = entries.slice().sort(ORDERS[key]);
        made.set(key, { entries: sorted, indices: Int32Array.from(sorted, (entry) => entry.index) });
      }
      return made.get(key);
    };
  }

  // ---------------------------------------------------------------------
  // The address state: the fields and the page, read from and written to
  // the address's query.

  function addressState(fields) {
    // The page of a view whose address is still to be written, or null.
    let pendingPage = null;

    function hasOption(select, value) {
      return Array.prototype.some.call(select.options, (option) => option.value === value);
    }

    // Sets the fields from the address and answers the page it asks for.
    function restore() {
      // The address being restored is the one to keep.
      pendingPage = null;
      const query = new URLSearchParams(location.search);
      for (const [key, fallback] of FIELDS) {
        const field = fields[key];
        const value = query.get(key);
        if (field instanceof HTMLSelectElement) field.value = value !== null && hasOption(field, value) ? value : fallback;
        else field.value = value ?? fallback;
      }
      const requested = Number.parseInt(query.get('page') ?? '', 10);
      return Number.isNaN(requested) ? 1 : Math.max(1, requested);
    }

    function isDefault(page) {
      return page === 1 && FIELDS.every(([key, fallback]) => fields[key].value === fallback);
    }

    function flush() {
      if (pendingPage === null) return;
      const page = pendingPage;
      pendingPage = null;
      const query = new URLSearchParams();
      for (const [key, fallback] of FIELDS) {
        if (fields[key].value !== fallback) query.set(key, fields[key].value);
      }
      if (page > 1) query.set('page', String(page));
      const text = query.toString();
      const address = location.pathname + (text ? '?' + text : '') + location.hash;
      if (address === location.pathname + location.search + location.hash) return;
      try {
        history.replaceState(history.state, '', address);
      } catch {
        // Some browsers refuse address changes for pages opened from the
        // disk; the view still works, it just isn't kept in the address.
      }
    }

    // Writes the view's address just after the frame that shows the view.
    // Replacing the history entry makes the browser bring every style up to
    // date and tell its other processes; in the keystroke it cost as much as
    // the rest of the render. Changes made within one frame write once.
    function write(page) {
      const scheduled = pendingPage !== null;
      pendingPage = page;
      if (document.hidden) flush();
      else if (!scheduled) requestAnimationFrame(() => setTimeout(flush, 0));
    }

    // A hidden page draws no frames: the address is written at once.
    document.addEventListener('visibilitychange', flush);

    return { restore, isDefault, write, flush };
  }

  // ---------------------------------------------------------------------
  // The search: which entries' search texts hold a text.

  // With the search texts joined by line breaks, a text without one never
  // matches across two entries, and one scan of that string answers for the
  // whole diary: the scan skips what cannot match instead of testing each
  // entry. The last answers are kept: a correction finds its text answered,
  // and a longer text tests only the few entries that a part of it matched.
  function searchIndex(entries) {
    const texts = entries.map((entry) => entry.search);
    const answered = new Map();
    // Made in idle time after the first page is shown, or by a search that
    // comes sooner; not while the page is loading.
    let starts = null;
    let joined = '';

    function joinTexts() {
      starts = new Int32Array(texts.length + 1);
      texts.forEach((text, index) => { starts[index + 1] = starts[index] + text.length + 1; });
      joined = texts.join('\n');
    }

    function scan(text) {
      if (starts === null) joinTexts();
      const found = [];
      let index = 0;
      for (let at = joined.indexOf(text); at !== -1; at = joined.indexOf(text, starts[index])) {
        while (starts[index + 1] <= at) index += 1;
        found.push(index);
        index += 1;
      }
      return Int32Array.from(found);
    }

    // Tests each entry of `among` (every entry when null) on its own.
    function narrow(among, text) {
      const found = [];
      if (among === null) texts.forEach((entryText, index) => { if (entryText.includes(text)) found.push(index); });
      else for (const index of among) if (texts[index].includes(text)) found.push(index);
      return Int32Array.from(found);
    }

    // The diary positions of the entries that hold the text, ascending.
    function matching(text) {
      let found = answered.get(text);
      if (found === undefined) {
        let among = null;
        for (const [known, positions] of answered) {
          if (text.includes(known) && (among === null || positions.length < among.length)) among = positions;
        }
        // Testing many entries one by one is slower than one scan; a text
        // with a line break (no search box gives one) could match across two.
        if (among !== null && among.length * 4 < texts.length) found = narrow(among, text);
        else found = text.includes('\n') ? narrow(null, text) : scan(text);
      }
      answered.delete(text);
      answered.set(text, found);
      if (answered.size > KEPT_SEARCHES) answered.delete(answered.keys().next().value);
      return found;
    }

    return {
      matching,
      prepare() {
        if (starts === null) joinTexts();
      },
    };
  }

  // ---------------------------------------------------------------------
  // The filters: which entries the fields keep, in the chosen order.

  function filterView(fields, ordered, { matching }) {
    return function keptEntries() {
      const text = fields.search.value.trim().toLowerCase();
      const type = fields.type.value;
      const feeling = fields.feeling.value;
      const decade = fields.decade.value;
      const order = ordered(fields.sort.value);
      if (text === '' && type === 'all' && feeling === 'all' && decade === 'all') return order.entries;

      let matched = null;
      if (text !== '') {
        matched = new Uint8Array(order.indices.length);
        for (const index of matching(text)) matched[index] = 1;
      }
      const kept = [];
      const { entries, indices } = order;
      for (let position = 0; position < indices.length; position += 1) {
        if (matched !== null && matched[indices[position]] === 0) continue;
        const entry = entries[position];
        if ((type === 'all' || entry.type === type) &&
          (feeling === 'all' || entry.feeling === feeling) &&
          (decade === 'all' || entry.decade === decade)) kept.push(entry);
      }
      return kept;
    };
  }

  // ---------------------------------------------------------------------
  // The page: the cards of the current page, the count, the page status and
  // the page buttons.

  function pageButton(label, target, className) {
    const button = element('button', className, label);
    button.type = 'button';
    button.dataset.page = String(target);
    return button;
  }

  function renderPagination(pagination, page, pageCount) {
    pagination.replaceChildren();
    pagination.hidden = pageCount <= 1;
    if (pageCount <= 1) return;

    const previous = pageButton('← Previous', page - 1, 'page-step');
    previous.disabled = page === 1;
    pagination.append(previous);

    const numbers = [1];
    for (let n = Math.max(2, page - 2); n <= Math.min(pageCount - 1, page + 2); n += 1) numbers.push(n);
    numbers.push(pageCount);
    let last = 0;
    for (const n of numbers) {
      if (n - last > 1) {
        const gap = element('span', 'page-gap', '…');
        gap.setAttribute('aria-hidden', 'true');
        pagination.append(gap);
      }
      const button = pageButton(String(n), n, 'page-button');
      if (n === page) {
        button.setAttribute('aria-current', 'page');
        button.setAttribute('aria-label', 'Page ' + n + ', current page');
      } else {
        button.setAttribute('aria-label', 'Page ' + n);
      }
      pagination.append(button);
      last = n;
    }

    const next = pageButton('Next →', page + 1, 'page-step');
    next.disabled = page === pageCount;
    pagination.append(next);
  }

  function pageView({ grid, fields, shelf, keptEntries, address, parts }) {
    let shown = [];
    // The page and page count the page buttons were made for.
    let buttonsFor = '';

    // Shows the page of the kept entries and answers the page actually
    // shown (the requested one, within the pages there are).
    return function render(requested) {
      const kept = keptEntries();
      const size = Number(fields.size.value) || 12;
      const pageCount = Math.ceil(kept.length / size);
      const page = Math.max(1, Math.min(requested, pageCount));
      const first = (page - 1) * size;
      const current = kept.slice(first, first + size);

      // Only this function shows cards, so hiding the ones shown last time
      // hides every card. Cards that stay in view, in the same order, are
      // left where they are.
      const staying = new Set(current);
      for (const entry of shown) if (!staying.has(entry)) entry.card.hidden = true;
      const cards = current.map((entry) => shelf.cardOf(entry));
      const inOrder = cards.every((card, index) => index === 0 ||
        (cards[index - 1].compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
      for (const card of cards) {
        card.hidden = false;
        if (!inOrder) grid.append(card);
      }
      shown = current;

      parts.countLine.textContent = countText(first + 1, first + current.length, kept.length);
      parts.pageStatus.textContent = pageCount > 0 ? 'Page ' + page + ' of ' + pageCount : '';
      parts.emptyNotice.hidden = kept.length > 0;
      // Most keystrokes change the count of pages; those that do not keep
      // the buttons they have.
      if (buttonsFor !== page + '/' + pageCount) {
        renderPagination(parts.pagination, page, pageCount);
        buttonsFor = page + '/' + pageCount;
      }
      parts.clearButton.disabled = address.isDefault(page);
      address.write(page);
      return page;
    };
  }

  // ---------------------------------------------------------------------
  // The details dialog

  function connectDetails(grid, popup, popupContent, closeButton) {
    grid.addEventListener('click', (event) => {
      const open = event.target.closest('.card-open');
      const details = open && open.closest('.diary-card')?.querySelector('template.film-details');
      if (!details) return;
      const copy = document.importNode(details.content, true);
      copy.querySelectorAll('.poster img').forEach(watchPoster);
      popupContent.replaceChildren(copy);
      if (!popup.open) popup.showModal();
    });
    closeButton.addEventListener('click', () => popup.close());
    popup.addEventListener('click', (event) => {
      // Clicks on the dialog's own padding also target the dialog; only a
      // point outside its box is the backdrop.
      if (event.target !== popup) return;
      const box = popup.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right &&
        event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) popup.close();
    });
  }

  // ---------------------------------------------------------------------
  // Start-up

  function start() {
    const byId = (id) => document.getElementById(id);
    const grid = byId('card-grid');
    const fields = Object.fromEntries(FIELDS.map(([key]) => [key, byId(key)]));
    const parts = {
      clearButton: byId('clear-filters'),
      countLine: byId('count'),
      pageStatus: byId('page-status'),
      emptyNotice: byId('empty'),
      pagination: byId('pagination'),
    };

    const entries = readDiary(window.FILMS);
    if (entries === null) {
      document.querySelectorAll('.poster img').forEach(watchPoster);
      keepWrittenCards(grid);
      return;
    }
    showStatistics(entries);
    fillDecades(fields.decade, entries);

    const address = addressState(fields);
    const shelf = cardShelf(grid);
    const ordered = orderings(entries);
    const search = searchIndex(entries);
    const render = pageView({
      grid, fields, shelf, address, parts,
      keptEntries: filterView(fields, ordered, search),
    });
    let page = 1;
    const show = (requested) => { page = render(requested); };

    for (const [key] of FIELDS) fields[key].addEventListener('input', () => show(1));
    parts.clearButton.addEventListener('click', () => {
      for (const [key, fallback] of FIELDS) fields[key].value = fallback;
      show(1);
    });
    window.addEventListener('popstate', () => {
      show(address.restore());
      address.flush();
    });
    parts.pagination.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-page]');
      if (!button || button.disabled) return;
      show(Number(button.dataset.page));
      byId('results-heading').scrollIntoView({ block: 'start' });
      // The pressed button may be gone with the old page: the reader goes on
      // from the first card of the new one.
      grid.querySelector('.diary-card:not([hidden]) .card-open')?.focus({ preventScroll: true });
    });

    shelf.clear();
    show(address.restore());
    // The address a visitor opened may ask for a page that is not there;
    // the one shown is in the address before anything else happens.
    address.flush();

    connectDetails(grid, byId('film-popup'), byId('popup-content'), byId('close-popup'));
    // The first search finds the texts joined. The other orders are not
    // worked out ahead: sorting a large diary is one long task (about 0.1 s
    // at 50,000 entries) that would hold up a keystroke typed meanwhile.
    if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(search.prepare);
    else setTimeout(search.prepare, 50);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
