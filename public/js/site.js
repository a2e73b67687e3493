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

  function asText(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function yearOf(film) {
    const year = film.year;
    return typeof year === 'number' && Number.isInteger(year) && year !== 0 ? year : null;
  }

  function ratingOf(film) {
    const rating = film.imdbRating;
    return typeof rating === 'number' && Number.isFinite(rating) ? rating : null;
  }

  function ratingText(rating) {
    return 'IMDb ' + rating.toFixed(1) + '/10';
  }

  function metaLine(film, year, rating) {
    const parts = [film.type === 'series' ? 'Series' : 'Film', year === null ? 'Year unknown' : String(year)];
    if (rating !== null) parts.push(ratingText(rating));
    return parts.join(' · ');
  }

  function posterAddress(image) {
    if (typeof image !== 'string') return null;
    if (LOCAL_POSTER.test(image)) return '.' + image;
    if (image.startsWith('https://')) return image;
    return null;
  }

  function posterBox(film, title, owner = document) {
    const box = element('div', 'poster', undefined, owner);
    const address = posterAddress(film.image);
    if (address !== null) {
      const image = element('img', '', undefined, owner);
      image.alt = title + ' poster';
      image.width = 360;
      image.height = 540;
      image.loading = 'lazy';
      image.decoding = 'async';
      image.src = address;
      box.append(image);
    }
    return box;
  }

  function providerLink(film, owner) {
    const primary = film.imdbRatingSource;
    const address = primary === undefined || primary === null || primary === '' ? film.posterSource : primary;
    if (typeof address !== 'string' || !PROVIDER_TITLE_PAGE.test(address)) return null;
    const link = element('a', 'card-source', 'IMDb ↗', owner);
    link.href = address;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.setAttribute('aria-label', 'View on IMDb');
    return link;
  }

  function detailsTemplate(film, title, year, rating, note) {
    const template = element('template', 'film-details');
    // Made directly in the templates' own inert document: nothing loads
    // there, and nothing has to be moved over, which makes building
    // thousands of cards several times faster.
    const owner = template.content.ownerDocument;
    const poster = posterBox(film, title, owner);
    poster.classList.add('detail-poster');

    const info = element('div', 'detail-info', undefined, owner);
    const heading = element('h2', 'detail-heading', title, owner);
    heading.id = 'detail-title';
    info.append(
      heading,
      element('p', 'detail-meta', metaLine(film, year, null), owner),
      element('p', 'detail-feeling', FEELING_LABELS.get(film.feeling) || 'Not rated yet', owner),
    );
    if (rating !== null) {
      let text = ratingText(rating);
      if (Number.isInteger(film.imdbVotes)) text += ' · ' + voteFormat.format(film.imdbVotes) + ' votes';
      info.append(element('p', 'detail-rating', text, owner));
      if (typeof film.imdbRatingCheckedAt === 'string') {
        info.append(element('p', 'rating-date', 'Checked ' + film.imdbRatingCheckedAt.slice(0, 10), owner));
      }
    }
    const link = providerLink(film, owner);
    if (link) info.append(link);
    if (note.trim() !== '') info.append(element('p', 'full-note', note, owner));

    template.content.append(poster, info);
    return template;
  }

  function buildCard(film) {
    if (film === null || typeof film !== 'object') film = {};
    const title = asText(film.title);
    const note = asText(film.note);
    const year = yearOf(film);
    const rating = ratingOf(film);

    const card = element('article', 'diary-card');
    const data = card.dataset;
    data.title = title;
    data.year = year === null ? '' : String(year);
    data.rating = rating === null ? '' : String(rating);
    data.search = (title + ' ' + data.year + ' ' + note).toLowerCase();
    data.type = asText(film.type);
    data.feeling = asText(film.feeling);
    data.decade = year === null ? 'unknown' : String(Math.floor(year / 10) * 10);

    const open = element('button', 'card-open');
    open.type = 'button';
    // Named by what it shows (feeling, title, type, year, rating), so the
    // name holds the visible text; the poster beside the title adds nothing.
    const cover = posterBox(film, title);
    cover.querySelector('img')?.setAttribute('alt', '');
    if (film.feeling !== 'unrated' && FEELING_LABELS.has(film.feeling)) {
      cover.append(element('span', 'feeling-tag', FEELING_LABELS.get(film.feeling)));
    }
    const content = element('div', 'card-content');
    content.append(element('h2', 'card-title', title), element('p', 'card-meta', metaLine(film, year, rating)));
    open.append(cover, content);

    card.append(open, detailsTemplate(film, title, year, rating, note));
    // Built hidden: the first render shows the first page only, so thousands
    // of entries never lay out at once.
    card.hidden = true;
    return card;
  }

  function fillDecades(select, films) {
    const decades = new Set();
    let undated = false;
    for (const film of films) {
      const year = film && typeof film === 'object' ? yearOf(film) : null;
      if (year === null) undated = true;
      else decades.add(Math.floor(year / 10) * 10);
    }
    const options = [new Option('All decades', 'all')];
    for (const decade of [...decades].sort((a, b) => b - a)) options.push(new Option(decade + 's', String(decade)));
    if (undated) options.push(new Option('Year unknown', 'unknown'));
    select.replaceChildren(...options);
  }

  function showStatistics(films) {
    const numbers = document.querySelectorAll('.stat strong');
    if (numbers.length < 2) return;
    let filmCount = 0;
    let seriesCount = 0;
    for (const film of films) {
      const type = film && typeof film === 'object' ? film.type : undefined;
      if (type === 'film') filmCount += 1;
      else if (type === 'series') seriesCount += 1;
    }
    numbers[0].textContent = String(filmCount);
    numbers[1].textContent = String(seriesCount);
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

  // What the filters and sorts read from one card, taken once from its data
  // attributes.
  function cardRecord(card, index) {
    const data = card.dataset;
    const rating = data.rating ? Number(data.rating) : NaN;
    return {
      card,
      index,
      title: data.title,
      titleRank: 0,
      year: data.year ? Number(data.year) : null,
      rating: Number.isFinite(rating) ? rating : null,
      search: data.search,
      type: data.type,
      feeling: data.feeling,
      decade: data.decade,
      rank: FEELING_RANKS.has(data.feeling) ? FEELING_RANKS.get(data.feeling) : UNRANKED,
    };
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

  // Ranks every card by the locale-aware title comparison once, so that
  // sorting on each keystroke compares numbers. Equal titles share a rank.
  function rankTitles(records) {
    const byTitle = records.slice().sort((a, b) => titleCollator.compare(a.title, b.title));
    let rank = 0;
    byTitle.forEach((record, position) => {
      if (position > 0 && titleCollator.compare(byTitle[position - 1].title, record.title) !== 0) rank += 1;
      record.titleRank = rank;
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

  function start() {
    const byId = (id) => document.getElementById(id);
    const grid = byId('card-grid');
    const fields = Object.fromEntries(FIELDS.map(([key]) => [key, byId(key)]));
    const clearButton = byId('clear-filters');
    const countLine = byId('count');
    const pageStatus = byId('page-status');
    const emptyNotice = byId('empty');
    const pagination = byId('pagination');
    const resultsHeading = byId('results-heading');
    const popup = byId('film-popup');
    const popupContent = byId('popup-content');

    const films = window.FILMS;
    if (!Array.isArray(films)) {
      document.querySelectorAll('.poster img').forEach(watchPoster);
      keepWrittenCards(grid);
      return;
    }
    const cards = document.createDocumentFragment();
    for (const film of films) cards.append(buildCard(film));
    grid.replaceChildren(cards);
    showStatistics(films);
    fillDecades(fields.decade, films);

    const records = Array.from(grid.querySelectorAll('.diary-card'), cardRecord);
    rankTitles(records);
    let shown = [];
    let page = 1;

    document.querySelectorAll('.poster img').forEach(watchPoster);

    function hasOption(select, value) {
      return Array.prototype.some.call(select.options, (option) => option.value === value);
    }

    function restoreState() {
      const query = new URLSearchParams(location.search);
      for (const [key, fallback] of FIELDS) {
        const field = fields[key];
        const value = query.get(key);
        if (field instanceof HTMLSelectElement) field.value = value !== null && hasOption(field, value) ? value : fallback;
        else field.value = value ?? fallback;
      }
      const requested = Number.parseInt(query.get('page') ?? '', 10);
      page = Number.isNaN(requested) ? 1 : Math.max(1, requested);
    }

    function isDefaultView() {
      return page === 1 && FIELDS.every(([key, fallback]) => fields[key].value === fallback);
    }

    function writeState() {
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

    function pageButton(label, target, className) {
      const button = element('button', className, label);
      button.type = 'button';
      button.dataset.page = String(target);
      return button;
    }

    function renderPagination(pageCount) {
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

    function render() {
      const text = fields.search.value.trim().toLowerCase();
      const type = fields.type.value;
      const feeling = fields.feeling.value;
      const decade = fields.decade.value;
      const kept = records.filter((record) =>
        (text === '' || record.search.includes(text)) &&
        (type === 'all' || record.type === type) &&
        (feeling === 'all' || record.feeling === feeling) &&
        (decade === 'all' || record.decade === decade));
      kept.sort(ORDERS[fields.sort.value] || ORDERS['best-liked']);

      const size = Number(fields.size.value) || 12;
      const pageCount = Math.ceil(kept.length / size);
      page = Math.max(1, Math.min(page, pageCount));
      const first = (page - 1) * size;
      const current = kept.slice(first, first + size);

      // Cards are built hidden and only this function shows them, so hiding
      // the ones shown last time hides every card.
      for (const record of shown) record.card.hidden = true;
      for (const record of current) {
        record.card.hidden = false;
        grid.append(record.card);
      }
      shown = current;

      countLine.textContent = countText(first + 1, first + current.length, kept.length);
      pageStatus.textContent = pageCount > 0 ? 'Page ' + page + ' of ' + pageCount : '';
      emptyNotice.hidden = kept.length > 0;
      renderPagination(pageCount);
      clearButton.disabled = isDefaultView();
      writeState();
    }

    for (const [key] of FIELDS) {
      fields[key].addEventListener('input', () => {
        page = 1;
        render();
      });
    }
    clearButton.addEventListener('click', () => {
      for (const [key, fallback] of FIELDS) fields[key].value = fallback;
      page = 1;
      render();
    });
    window.addEventListener('popstate', () => {
      restoreState();
      render();
    });
    pagination.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-page]');
      if (!button || button.disabled) return;
      page = Number(button.dataset.page);
      render();
      resultsHeading.scrollIntoView({ block: 'start' });
      // The pressed button may be gone with the old page: the reader goes on
      // from the first card of the new one.
      shown[0]?.card.querySelector('.card-open')?.focus({ preventScroll: true });
    });

    restoreState();
    render();

    grid.addEventListener('click', (event) => {
      const open = event.target.closest('.card-open');
      const details = open && open.closest('.diary-card')?.querySelector('template.film-details');
      if (!details) return;
      const copy = document.importNode(details.content, true);
      copy.querySelectorAll('.poster img').forEach(watchPoster);
      popupContent.replaceChildren(copy);
      if (!popup.open) popup.showModal();
    });
    byId('close-popup').addEventListener('click', () => popup.close());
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

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
