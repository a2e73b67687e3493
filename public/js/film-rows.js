// The editor list's rows: pure builders from an entry to its DOM, without
// state of the page. The page decides where rows go and what a click opens.

// Local posters ("/images/<file>") are served to the page by the window's
// own poster scheme; the file name is the only part that varies.
const POSTER_BASE = 'diary-image://localhost/';
const LOCAL_POSTER_PREFIX = '/images/';

const FEELING_LABELS = {
  loved: 'Loved',
  liked: 'Liked',
  mixed: 'Mixed feelings',
  'not-for-me': 'Not for me',
};

export function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function hasNote(film) {
  return typeof film.note === 'string' && film.note.trim() !== '';
}

export function hasValue(value) {
  return value !== undefined && value !== null && value !== '';
}

function posterPlaceholder(film) {
  const box = make('div', 'still still-placeholder', Array.from(String(film.title ?? ''))[0] ?? '');
  box.setAttribute('aria-hidden', 'true');
  return box;
}

export function posterAddress(image) {
  return image.startsWith(LOCAL_POSTER_PREFIX)
    ? POSTER_BASE + encodeURIComponent(image.slice(LOCAL_POSTER_PREFIX.length))
    : image;
}

function renderPoster(film) {
  if (typeof film.image !== 'string' || film.image === '') return posterPlaceholder(film);
  const img = make('img', 'still');
  img.alt = '';
  img.loading = 'lazy';
  img.width = 96;
  img.height = 144;
  img.addEventListener('error', () => img.replaceWith(posterPlaceholder(film)), { once: true });
  img.src = posterAddress(film.image);
  return img;
}

// The meta line is one text and, when the entry has one, the feeling's
// label: every element of a row costs the page its style and layout each
// time a search puts the row back, and the plain parts need none.
function renderMeta(film) {
  const meta = make('p', 'film-meta');
  const parts = [film.type === 'film' ? 'FILM' : 'SERIES'];
  if (typeof film.imdbRating === 'number' && Number.isFinite(film.imdbRating)) {
    parts.push(`IMDb ${film.imdbRating.toFixed(1)}/10`);
  }
  if (hasValue(film.year)) parts.push(`· ${film.year}`);
  meta.textContent = parts.join(' ');
  const label = FEELING_LABELS[film.feeling];
  if (label) meta.append(' ', make('span', 'feeling', label));
  return meta;
}

// The fields a row shows: two entries alike in these show the same row.
const SHOWN_FIELDS = ['id', 'title', 'type', 'year', 'imdbRating', 'feeling', 'note', 'image'];

export function showsSame(a, b) {
  return SHOWN_FIELDS.every((name) => Object.is(a[name], b[name]));
}

// Fills a row, new or one that showed an earlier form of the entry.
export function fillRow(row, film) {
  row.dataset.id = String(film.id ?? '');
  const title = String(film.title ?? '');

  const content = make('div', 'film-content');
  const titleButton = make('button', 'film-title', title);
  titleButton.type = 'button';
  content.append(renderMeta(film), titleButton);
  // A note of white space only counts as no note everywhere, so the row
  // offers to add one, as the "Needs a note" filter and the sort say.
  if (hasNote(film)) {
    content.append(make('p', 'film-note', film.note));
  } else {
    const addNote = make('button', 'add-note', '+ What stayed with you?');
    addNote.type = 'button';
    // The name begins with the words the button shows, so a user who says
    // what they see (speech control) reaches it; the title tells rows apart.
    addNote.setAttribute('aria-label', `What stayed with you? Add a note for ${title}`);
    content.append(addNote);
  }

  const edit = make('button', 'edit-icon', '✎');
  edit.type = 'button';
  edit.setAttribute('aria-label', `Edit ${title}`);

  row.replaceChildren(renderPoster(film), content, edit);
  return row;
}

// A row of the list (an article of class film-card). Its buttons carry no
// handlers of their own: the list answers their clicks.
export function renderRow(film) {
  return fillRow(make('article', 'film-card'), film);
}
