// The editor page: loads the diary, shows and filters the entries, and sends
// every change to the native side as one request through `api`.
import { api } from './api.js';
import { bestLikedFirst, compareTitles } from './film-order.js';
import { buildAgentRequest } from './agent.js';
import { connectFolderChooser, connectPoster, openWebsiteFolder } from './desktop.js';
import { fillRow, hasNote, hasValue, make, posterAddress, renderRow, showsSame } from './film-rows.js';
import { exportForLetterboxd, importFromLetterboxd } from './letterboxd.js';

const TOAST_MS = 4000;

const state = {
  archive: { films: [], recommendations: [] },
  typeTab: 'all',
  settings: { editorSort: 'needs-note' },
  editingId: null,
  toastTimer: null,
};

const $ = (id) => document.getElementById(id);

const el = {
  previewWebsite: $('preview-website'),
  openCode: $('open-code'),
  settingsButton: $('settings-button'),
  addFilm: $('add-film'),
  stats: $('stats'),
  websiteStatus: $('website-status'),
  rebuildWebsite: $('rebuild-website'),
  exportButton: $('export'),
  search: $('search'),
  feelingFilter: $('feeling-filter'),
  clearFilters: $('clear-editor-filters'),
  resultCount: $('result-count'),
  editorSort: $('editor-sort'),
  filmList: $('film-list'),
  recommendation: $('recommendation'),
  tasteSummary: $('taste-summary'),
  tasteNotes: $('taste-notes'),
  agentRequest: $('agent-request'),
  refresh: $('refresh'),
  editor: $('editor'),
  entryForm: $('entry-form'),
  editorTitle: $('editor-title'),
  closeEditor: $('close-editor'),
  formError: $('form-error'),
  deleteEntry: $('delete-entry'),
  cancelEditor: $('cancel-editor'),
  saveEntry: $('save-entry'),
  imageSection: $('image-section'),
  choosePoster: $('choose-poster'),
  posterPreview: $('poster-preview'),
  openWebsiteFolder: $('open-website-folder'),
  chooseWebsiteFolder: $('choose-website-folder'),
  chooseLegacyFolder: $('choose-legacy-folder'),
  requestDialog: $('request-dialog'),
  closeRequest: $('close-request'),
  requestText: $('request-text'),
  copyRequest: $('copy-request'),
  settingsDialog: $('settings-dialog'),
  settingsForm: $('settings-form'),
  closeSettings: $('close-settings'),
  legacyImport: $('legacy-import'),
  legacyFolder: $('legacy-folder'),
  importProject: $('import-project'),
  importLetterboxd: $('import-letterboxd'),
  exportLetterboxd: $('export-letterboxd'),
  settingsError: $('settings-error'),
  cancelSettings: $('cancel-settings'),
  saveSettings: $('save-settings'),
  toast: $('toast'),
  typeTabs: [...document.querySelectorAll('.type-tabs [data-type]')],
};

const numberFormat = new Intl.NumberFormat('en');

// ---------------------------------------------------------------------------
// Small helpers

function field(form, name) {
  // Named access on a form element can be shadowed by its own properties
  // ("title" among them), so fields are always looked up by name.
  return form.elements.namedItem(name);
}

function showError(line, message) {
  line.textContent = message;
  line.hidden = !message;
}

function showToast(message) {
  el.toast.textContent = message;
  el.toast.classList.add('visible');
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(() => {
    el.toast.classList.remove('visible');
    state.toastTimer = null;
  }, TOAST_MS);
}

// Runs one request with its button disabled, so a second click cannot send
// the same request again while the first is under way.
async function whileDisabled(buttons, action) {
  const list = Array.isArray(buttons) ? buttons : [buttons];
  for (const button of list) button.disabled = true;
  try {
    return await action();
  } finally {
    for (const button of list) button.disabled = false;
  }
}

// ---------------------------------------------------------------------------
// Dialogs and focus

// The element focused when a dialog opened, to return to when it closes. The
// opener may have been replaced by a render meanwhile (a row re-created after
// a save, a suggestion button after resolving); then the nearest sensible
// control takes the focus instead of the page body.
const dialogOpeners = new WeakMap();

function openDialog(dialog) {
  if (!dialog.open) {
    dialogOpeners.set(dialog, document.activeElement);
    dialog.showModal();
  }
}

function restoreFocus(dialog, fallback) {
  const opener = dialogOpeners.get(dialog);
  dialogOpeners.delete(dialog);
  // The close event comes a moment after the dialog closed; by then the
  // browser may have put the focus back itself, or the user moved it on.
  const current = document.activeElement;
  if (current && current !== document.body && !dialog.contains(current)) return;
  const target = opener && opener !== document.body && opener.isConnected && !opener.disabled
    ? opener
    : fallback();
  target?.focus();
}

// ---------------------------------------------------------------------------
// Load, status and render

async function load() {
  const settings = await api('/api/settings');
  state.settings = settings;
  el.editorSort.value = settings.editorSort;
  const archive = await api('/api/archive');
  // Marks when the diary came, so a measurement can tell the page's own
  // time from the time the diary took to arrive.
  performance.mark('archive-arrived');
  state.archive = {
    films: Array.isArray(archive?.films) ? archive.films : [],
    recommendations: Array.isArray(archive?.recommendations) ? archive.recommendations : [],
  };
  render();
  await updateWebsiteStatus();
}

async function updateWebsiteStatus() {
  const status = await api('/api/website');
  el.legacyImport.hidden = status.standalone !== true;
  el.websiteStatus.textContent = typeof status.error === 'string' && status.error !== ''
    ? `Diary saved. Website export needs attention: ${status.error}`
    : `Ready to publish: ${status.path}`;
}

const SORTS = {
  'best-liked': bestLikedFirst,
  title: compareTitles,
  'needs-note': (a, b) => Number(factsOf(a).noted) - Number(factsOf(b).noted) || compareTitles(a, b),
};

// What the filters read from each entry, made once per entry object: a load
// or a save brings new objects, and only those are read again.
const facts = new WeakMap();

function factsOf(film) {
  let known = facts.get(film);
  if (known === undefined) {
    const year = hasValue(film.year) ? film.year : '';
    known = {
      text: `${film.title ?? ''} ${year} ${film.note ?? ''}`.toLowerCase(),
      noted: hasNote(film),
    };
    facts.set(film, known);
  }
  return known;
}

// The whole diary in each order, kept until the films change. Filtering an
// ordered list gives the same result as ordering the filtered one, because
// the sort is stable: entries that compare equal keep their diary order.
let ordered = { films: null, lists: new Map() };

function orderedFilms(sort) {
  if (ordered.films !== state.archive.films) ordered = { films: state.archive.films, lists: new Map() };
  const key = Object.hasOwn(SORTS, sort) ? sort : 'needs-note';
  let list = ordered.lists.get(key);
  if (list === undefined) {
    list = [...state.archive.films].sort(SORTS[key]);
    ordered.lists.set(key, list);
  }
  return list;
}

// The last filter's result, reused when only the search text grew: what
// the longer text matches is among what the shorter one matched.
let lastFilter = null;

function visibleFilms() {
  const query = el.search.value.trim().toLowerCase();
  const feeling = el.feelingFilter.value;
  const typeTab = state.typeTab;
  const list = orderedFilms(el.editorSort.value);
  const narrowing = lastFilter !== null && lastFilter.list === list && lastFilter.typeTab === typeTab
    && lastFilter.feeling === feeling && query.includes(lastFilter.query);
  const visible = (narrowing ? lastFilter.visible : list).filter((film) => {
    if (typeTab !== 'all' && film.type !== typeTab) return false;
    const known = factsOf(film);
    if (query && !known.text.includes(query)) return false;
    if (feeling === 'all') return true;
    if (feeling === 'no-note') return !known.noted;
    if (feeling === 'with-note') return known.noted;
    return film.feeling === feeling;
  });
  lastFilter = { list, typeTab, feeling, query, visible };
  return { list, visible };
}

function renderStats() {
  const films = state.archive.films;
  const items = [
    [films.filter((film) => film.type === 'film').length, 'films'],
    [films.filter((film) => film.type === 'series').length, 'series'],
    [films.filter(hasNote).length, 'notes'],
  ];
  el.stats.replaceChildren(...items.map(([count, word]) => {
    const item = make('p', 'stat');
    item.append(make('strong', '', numberFormat.format(count)), make('span', '', word));
    return item;
  }));
}

// Rows follow the entry's id, not its object, so that a load or a save
// keeps every row whose entry still shows the same, and refills in place
// the row of an entry that changed. Which entry a row shows is kept beside
// it for the row's buttons.
const rowsById = new Map();
const filmOfRow = new WeakMap();

// Rows beyond the first screenful wait for idle time when a render has to
// build many at once (the first list of a large diary).
const FIRST_ROWS = 40;
let pendingRows = null;

function rowFor(film, used) {
  const key = typeof film.id === 'string' || typeof film.id === 'number' ? String(film.id) : null;
  let kept = key === null ? undefined : rowsById.get(key);
  // Two entries with one id (a hand-edited diary) each get a row.
  if (kept !== undefined && used.has(kept.row)) kept = undefined;
  if (kept === undefined) {
    const row = renderRow(film);
    if (key !== null && !rowsById.has(key)) rowsById.set(key, { film, row });
    filmOfRow.set(row, film);
    return row;
  }
  if (kept.film !== film) {
    if (!showsSame(kept.film, film)) fillRow(kept.row, film);
    kept.film = film;
    filmOfRow.set(kept.row, film);
  }
  return kept.row;
}

function hasRow(film) {
  return rowsById.has(String(film.id));
}

// Rows of entries that are gone are let go.
function forgetRows(films) {
  if (rowsById.size <= films.length) return;
  const present = new Set(films.map((film) => String(film.id)));
  for (const key of rowsById.keys()) if (!present.has(key)) rowsById.delete(key);
}

// The list holds its rows in blocks: block k holds the rows of whichever
// entries at positions 25k to 25k + 24 of the whole ordered diary are
// visible. A change of filter then only takes out the rows of entries that
// left and puts back those of entries that came back; every other row stays
// where it is, untouched. A block out of view is neither laid out nor
// painted (content-visibility), and its estimated height follows the rows it
// holds, so the list's height stays right while blocks fill and empty.
const ENTRIES_PER_BLOCK = 25;
const blocks = [];
const blockIndex = new WeakMap();
const estimatedRows = new WeakMap();

// Where each entry stands in an ordered list, found once per list.
const positionsOf = new WeakMap();

function positions(list) {
  let known = positionsOf.get(list);
  if (known === undefined) {
    known = new Map();
    list.forEach((film, index) => known.set(film, index));
    positionsOf.set(list, known);
  }
  return known;
}

function blockAt(index) {
  let block = blocks[index];
  if (block === undefined) {
    block = make('div', 'film-rows');
    blocks[index] = block;
    blockIndex.set(block, index);
  }
  return block;
}

function sizeBlock(block) {
  const rows = block.childElementCount;
  if (estimatedRows.get(block) === rows) return;
  estimatedRows.set(block, rows);
  block.style.setProperty('contain-intrinsic-height', `calc(${rows} * var(--row-height))`);
}

// Makes a block's rows exactly these, in this order, keeping in place the
// rows already there in that order.
function fillBlock(block, wanted) {
  const keep = new Set(wanted);
  let node = block.firstChild;
  while (node !== null) {
    const next = node.nextSibling;
    if (!keep.has(node)) node.remove();
    node = next;
  }
  let cursor = block.firstChild;
  for (const row of wanted) {
    if (row === cursor) cursor = cursor.nextSibling;
    else block.insertBefore(row, cursor);
  }
}

// The rows of the given entries (in the order of `list`), grouped by block.
function groupRows(list, films, rows, from) {
  const where = positions(list);
  const groups = new Map();
  for (let index = from; index < rows.length; index += 1) {
    const block = Math.floor(where.get(films[index]) / ENTRIES_PER_BLOCK);
    let group = groups.get(block);
    if (group === undefined) {
      group = [];
      groups.set(block, group);
    }
    group.push(rows[index]);
  }
  return groups;
}

// Puts exactly these rows into the list, in order; rows[i] shows films[i],
// and the films stand in the order of `list`.
function placeRows(list, films, rows) {
  const container = el.filmList;
  const groups = groupRows(list, films, rows, 0);
  // Blocks left with no row, and a notice, go as a whole.
  for (const node of [...container.children]) {
    if (!groups.has(blockIndex.get(node))) node.remove();
  }
  // What stays is in block order, so each wanted block is either the next
  // one in the list or goes in before it.
  let cursor = container.firstChild;
  for (const [index, group] of groups) {
    const block = blockAt(index);
    if (block.parentNode === container) {
      fillBlock(block, group);
      cursor = block.nextSibling;
    } else {
      // Filled before it goes in, at no cost to the page.
      block.replaceChildren(...group);
      container.insertBefore(block, cursor);
    }
    sizeBlock(block);
  }
}

// Adds rows[from..] after the rows placed so far, which they follow.
function appendRows(list, films, rows, from) {
  const container = el.filmList;
  for (const [index, group] of groupRows(list, films, rows, from)) {
    const block = blockAt(index);
    if (block.parentNode === container) {
      block.append(...group);
    } else {
      block.replaceChildren(...group);
      container.append(block);
    }
    sizeBlock(block);
  }
}

function whenIdle(callback) {
  if (typeof window.requestIdleCallback === 'function') {
    return window.requestIdleCallback((deadline) => callback(() => deadline.timeRemaining() > 1), { timeout: 500 });
  }
  return setTimeout(() => {
    const end = performance.now() + 12;
    callback(() => performance.now() < end);
  }, 0);
}

function cancelPendingRows() {
  if (pendingRows === null) return;
  if (typeof window.cancelIdleCallback === 'function') window.cancelIdleCallback(pendingRows.handle);
  clearTimeout(pendingRows.handle);
  pendingRows = null;
  el.filmList.removeAttribute('aria-busy');
}

// Builds the rest of a list a slice at a time and puts it in after the
// rows already shown; any render in between replaces it with a complete
// list of its own.
function continueRows(list, visible, rows, used) {
  const work = { handle: 0 };
  pendingRows = work;
  el.filmList.setAttribute('aria-busy', 'true');
  const step = (hasTime) => {
    if (pendingRows !== work) return;
    const from = rows.length;
    // A few rows each turn even without idle time, so that a busy page
    // still completes its list.
    while (rows.length < visible.length && (rows.length < from + 20 || hasTime())) {
      const row = rowFor(visible[rows.length], used);
      used.add(row);
      rows.push(row);
    }
    appendRows(list, visible, rows, from);
    if (rows.length < visible.length) work.handle = whenIdle(step);
    else cancelPendingRows();
  };
  work.handle = whenIdle(step);
}

function renderList() {
  cancelPendingRows();
  forgetRows(state.archive.films);
  const { list, visible } = visibleFilms();
  el.resultCount.textContent = `${numberFormat.format(visible.length)} ${visible.length === 1 ? 'entry' : 'entries'}`;
  if (visible.length === 0) {
    el.filmList.replaceChildren(make('p', 'empty', state.archive.films.length > 0
      ? 'No entries match. Try another title, phrase, or filter.'
      : 'Your diary is ready. Add your first film.'));
    return;
  }
  let now = visible.length;
  // Rows still unbuilt from the load go on being built in idle time when a
  // search or filter comes first, instead of all at once in its keystroke.
  if (visible.length > FIRST_ROWS && rowsById.size < state.archive.films.length) {
    const unbuilt = visible.reduce((count, film) => count + (hasRow(film) ? 0 : 1), 0);
    if (unbuilt > FIRST_ROWS) now = FIRST_ROWS;
  }
  const used = new Set();
  const rows = [];
  for (let index = 0; index < now; index += 1) {
    const row = rowFor(visible[index], used);
    used.add(row);
    rows.push(row);
  }
  placeRows(list, visible, rows);
  if (now < visible.length) continueRows(list, visible, rows, used);
}

function renderTaste() {
  const films = state.archive.films;
  const noted = films.filter(hasNote).length;
  el.tasteSummary.textContent = noted > 0
    ? `${numberFormat.format(noted)} personal ${noted === 1 ? 'note' : 'notes'} for your agent to learn from.`
    : 'Start with a film you loved. A single honest sentence is enough.';
  const quotes = films
    .filter((film) => hasNote(film) && (film.feeling === 'loved' || film.feeling === 'liked'))
    .slice(0, 2)
    .map((film) => {
      const figure = make('figure', 'taste-quote');
      const quote = make('blockquote');
      quote.append(make('p', '', film.note));
      const caption = make('figcaption');
      caption.append(make('cite', '', String(film.title ?? '')));
      figure.append(quote, caption);
      return figure;
    });
  el.tasteNotes.replaceChildren(...quotes);
}

function renderSource(source) {
  const item = make('li');
  const title = String(source?.title ?? '');
  const url = typeof source?.url === 'string' ? source.url : '';
  // The history can be edited by hand or come from an imported project, so
  // only addresses the store would accept ever become links.
  if (url.startsWith('https://')) {
    const link = make('a', '', title);
    link.href = url;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    item.append(link);
  } else {
    item.append(make('span', '', title));
  }
  return item;
}

function renderRecommendation(anyNotes) {
  const active = state.archive.recommendations.find((rec) => rec?.status === 'suggested');
  const box = el.recommendation;
  if (!active) {
    const [headline, text] = anyNotes
      ? ['Ready for your next discovery.', 'Ask your film agent for one thoughtful recommendation. It will appear here when saved.']
      : ['Your next favourite starts here.', 'Add a note, then ask the film agent to find your next watch.'];
    box.replaceChildren(make('strong', '', headline), make('p', '', text));
    return;
  }
  const parts = [make('p', 'eyebrow', 'YOUR NEXT WATCH'), make('h3', '', String(active.title ?? ''))];
  if (hasValue(active.year)) parts.push(make('p', 'film-meta', String(active.year)));
  if (hasValue(active.synopsis)) parts.push(make('p', 'synopsis', String(active.synopsis)));
  if (hasValue(active.reason)) parts.push(make('p', 'reason', String(active.reason)));
  if (Array.isArray(active.sources) && active.sources.length > 0) {
    const list = make('ul', 'sources');
    list.append(...active.sources.map(renderSource));
    parts.push(list);
  }
  const watched = make('button', 'primary', 'I watched it');
  const skipped = make('button', '', 'Skip this film');
  watched.type = 'button';
  skipped.type = 'button';
  watched.addEventListener('click', () => resolveSuggestion(active, 'watched', [watched, skipped]));
  skipped.addEventListener('click', () => resolveSuggestion(active, 'skipped', [watched, skipped]));
  const actions = make('div', 'recommendation-actions');
  actions.append(watched, skipped);
  parts.push(actions);
  box.replaceChildren(...parts);
}

// A load or a save: the list is rendered the first screenful first when
// many rows are new.
function render() {
  renderStats();
  renderList();
  renderTaste();
  renderRecommendation(state.archive.films.some(hasNote));
}

// ---------------------------------------------------------------------------
// The suggestion

async function resolveSuggestion(suggestion, status, buttons) {
  for (const button of buttons) button.disabled = true;
  try {
    await api(`/api/recommendations/${suggestion.id}`, 'PATCH', { status });
    await load();
  } catch (error) {
    showToast(error.message);
    for (const button of buttons) button.disabled = false;
    return;
  }
  if (status === 'watched') {
    const year = hasValue(suggestion.year) ? suggestion.year : null;
    const entry = state.archive.films.find((film) =>
      film.title === suggestion.title && (hasValue(film.year) ? film.year : null) === year);
    openEditor(entry ?? null);
  } else {
    showToast('Skipped. Your agent will avoid this suggestion.');
  }
}

// ---------------------------------------------------------------------------
// The entry dialog

function openEditor(film) {
  const form = el.entryForm;
  state.editingId = film ? film.id : null;
  el.deleteEntry.hidden = !film;
  form.reset();
  el.imageSection.open = false;
  showError(el.formError, '');
  el.editorTitle.textContent = film ? 'A note on this story' : 'Add to the diary';
  const value = (name, fallback = '') => (film && hasValue(film[name]) ? String(film[name]) : fallback);
  field(form, 'title').value = value('title');
  field(form, 'year').value = value('year');
  field(form, 'type').value = value('type', 'film');
  field(form, 'feeling').value = value('feeling', 'unrated');
  field(form, 'note').value = value('note');
  field(form, 'image').value = value('image');
  field(form, 'imdbRating').value = value('imdbRating');
  poster?.showPreview();
  openDialog(el.editor);
  // An existing entry is opened to write its note; a new one starts with its title.
  field(form, film ? 'note' : 'title').focus();
}

function entryFields() {
  const form = el.entryForm;
  const number = (name) => {
    const text = field(form, name).value.trim();
    return text === '' ? null : Number(text);
  };
  return {
    title: field(form, 'title').value,
    year: number('year'),
    type: field(form, 'type').value,
    feeling: field(form, 'feeling').value,
    imdbRating: number('imdbRating'),
    note: field(form, 'note').value,
    image: field(form, 'image').value,
  };
}

async function saveEntry(event) {
  event.preventDefault();
  if (el.saveEntry.disabled) return;
  const id = state.editingId;
  const body = entryFields();
  await whileDisabled(el.saveEntry, async () => {
    let saved;
    try {
      saved = id === null
        ? await api('/api/films', 'POST', body)
        : await api(`/api/films/${id}`, 'PATCH', body);
    } catch (error) {
      showError(el.formError, error.message);
      return;
    }
    // A new array, so that orderings kept for the old one are dropped.
    const films = [...state.archive.films];
    const index = films.findIndex((film) => film.id === saved.id);
    if (index >= 0) films[index] = saved;
    else films.push(saved);
    state.archive = { ...state.archive, films };
    state.editingId = saved.id;
    render();
    el.editor.close();
    showToast('Saved to your diary.');
    updateWebsiteStatus().catch((error) => showToast(error.message));
  });
}

async function deleteEntry() {
  const film = state.archive.films.find((entry) => entry.id === state.editingId);
  if (!film) return;
  if (!window.confirm(`Delete “${film.title}” and its note from your diary and website?`)) return;
  await whileDisabled(el.deleteEntry, async () => {
    try {
      await api(`/api/films/${film.id}`, 'DELETE');
    } catch (error) {
      showError(el.formError, error.message);
      return;
    }
    el.editor.close();
    // The entry is gone whatever the reload brings; a failed reload is told
    // in the toast because the dialog that would show it has closed.
    try {
      await load();
      showToast('Entry deleted. Website updated.');
    } catch (error) {
      showToast(error.message);
    }
    // The deleted row took the focus with it: the list is the place to go on.
    el.filmList.focus();
  });
}

// The title, "+ What stayed with you?" and "✎" of a row open its entry.
function openFromRow(event) {
  const button = event.target.closest('.film-title, .add-note, .edit-icon');
  const film = button && filmOfRow.get(button.closest('.film-card'));
  if (film) openEditor(film);
}

function rowTitleButton(id) {
  if (id === null) return null;
  for (const row of el.filmList.querySelectorAll('.film-card')) {
    if (row.dataset.id === String(id)) return row.querySelector('.film-title');
  }
  return null;
}

// ---------------------------------------------------------------------------
// The settings dialog

async function openSettings() {
  let settings;
  try {
    settings = await api('/api/settings');
  } catch (error) {
    showToast(error.message);
    return;
  }
  state.settings = settings;
  const form = el.settingsForm;
  for (const name of ['websiteFolder', 'editorSort', 'codePath', 'author']) {
    field(form, name).value = typeof settings[name] === 'string' ? settings[name] : '';
  }
  showError(el.settingsError, '');
  openDialog(el.settingsDialog);
}

async function saveSettings(event) {
  event.preventDefault();
  if (el.saveSettings.disabled) return;
  const form = el.settingsForm;
  const body = {
    websiteFolder: field(form, 'websiteFolder').value,
    author: field(form, 'author').value,
    editorSort: field(form, 'editorSort').value,
    codePath: field(form, 'codePath').value,
  };
  await whileDisabled(el.saveSettings, async () => {
    try {
      state.settings = await api('/api/settings', 'PATCH', body);
      await load();
    } catch (error) {
      showError(el.settingsError, error.message);
      return;
    }
    el.settingsDialog.close();
    showToast('Settings saved. Website folder updated.');
  });
}

async function importProject() {
  const folder = el.legacyFolder.value.trim();
  await whileDisabled(el.importProject, async () => {
    let result;
    try {
      result = await api('/api/import-project', 'POST', { folder });
      await load();
    } catch (error) {
      showError(el.settingsError, error.message);
      return;
    }
    el.settingsDialog.close();
    showToast(`Imported ${result.imported} entries. Your old project is kept.`);
  });
}

// Both Letterboxd buttons wait while either runs: the import changes the
// diary that the export reads. A cancelled chooser changes nothing.
async function runLetterboxd(action) {
  await whileDisabled([el.importLetterboxd, el.exportLetterboxd], async () => {
    showError(el.settingsError, '');
    let message;
    try {
      message = await action();
    } catch (error) {
      showError(el.settingsError, error.message);
      return;
    }
    if (message === null) return;
    el.settingsDialog.close();
    showToast(message);
  });
}

// ---------------------------------------------------------------------------
// Other actions

async function rebuildWebsite() {
  await whileDisabled(el.rebuildWebsite, async () => {
    try {
      await api('/api/website', 'POST');
      await updateWebsiteStatus();
      showToast('Website ready for publishing.');
    } catch (error) {
      showToast(error.message);
    }
  });
}

async function previewWebsite() {
  try {
    await api('/api/website/preview', 'POST');
  } catch (error) {
    showToast(error.message);
  }
}

async function openCode() {
  await whileDisabled(el.openCode, async () => {
    try {
      await api('/api/website/open-code', 'POST', {});
      showToast('Website folder opened in VS Code.');
    } catch (error) {
      showToast(error.message);
    }
  });
}

async function backUp() {
  try {
    const result = await api('/api/backup', 'POST');
    showToast(`Backup saved: ${result.path}`);
  } catch (error) {
    showToast(error.message);
  }
}

async function refresh() {
  try {
    await load();
    showToast('Diary refreshed.');
  } catch (error) {
    showToast(error.message);
  }
}

function openRequest() {
  el.requestText.value = buildAgentRequest();
  openDialog(el.requestDialog);
}

async function copyRequest() {
  try {
    await navigator.clipboard.writeText(el.requestText.value);
  } catch {
    el.requestText.focus();
    el.requestText.select();
    showToast('Select and copy the request above.');
    return;
  }
  showToast('Copied. Paste it into a coding assistant with local access.');
  el.requestDialog.close();
}

function chooseTypeTab(type) {
  state.typeTab = type;
  for (const tab of el.typeTabs) tab.setAttribute('aria-pressed', String(tab.dataset.type === type));
  renderList();
}

function clearFilters() {
  el.search.value = '';
  el.feelingFilter.value = 'all';
  chooseTypeTab('all');
}

// ---------------------------------------------------------------------------
// The browser tool for agents, where the host offers a registry

function registerBrowserTool() {
  const registry = document.modelContext;
  if (!registry || typeof registry.registerTool !== 'function') return;
  try {
    const registered = registry.registerTool({
      name: 'read_film_diary',
      description: 'Read the current local film diary and recommendation history.',
      inputSchema: { type: 'object', properties: {}, additionalProperties: false },
      annotations: { readOnlyHint: true, untrustedContentHint: true },
      async execute() {
        await load();
        return { films: state.archive.films, recommendations: state.archive.recommendations };
      },
    });
    Promise.resolve(registered).catch(() => {});
  } catch {
    // The tool is an extra; the editor works the same without it.
  }
}

// ---------------------------------------------------------------------------
// Start-up

// The entry dialog's poster controls, once connected.
let poster = null;

function connect() {
  poster = connectPoster({
    dialog: el.editor,
    section: el.imageSection,
    imageField: field(el.entryForm, 'image'),
    chooseButton: el.choosePoster,
    preview: el.posterPreview,
    errorLine: el.formError,
    titleField: field(el.entryForm, 'title'),
    showError,
    posterAddress,
  });
  connectFolderChooser(el.chooseWebsiteFolder, field(el.settingsForm, 'websiteFolder'), el.settingsError, showError);
  connectFolderChooser(el.chooseLegacyFolder, el.legacyFolder, el.settingsError, showError);
  el.openWebsiteFolder.addEventListener('click', () => openWebsiteFolder(showToast));
  el.addFilm.addEventListener('click', () => openEditor(null));
  el.entryForm.addEventListener('submit', saveEntry);
  el.closeEditor.addEventListener('click', () => el.editor.close());
  el.cancelEditor.addEventListener('click', () => el.editor.close());
  el.deleteEntry.addEventListener('click', deleteEntry);
  el.editor.addEventListener('close', () => restoreFocus(el.editor,
    () => rowTitleButton(state.editingId) ?? el.addFilm));

  el.settingsButton.addEventListener('click', openSettings);
  el.settingsForm.addEventListener('submit', saveSettings);
  el.closeSettings.addEventListener('click', () => el.settingsDialog.close());
  el.cancelSettings.addEventListener('click', () => el.settingsDialog.close());
  el.importProject.addEventListener('click', importProject);
  el.importLetterboxd.addEventListener('click', () => runLetterboxd(() => importFromLetterboxd(load)));
  el.exportLetterboxd.addEventListener('click', () => runLetterboxd(exportForLetterboxd));
  el.settingsDialog.addEventListener('close', () => restoreFocus(el.settingsDialog, () => el.settingsButton));

  el.agentRequest.addEventListener('click', openRequest);
  el.copyRequest.addEventListener('click', copyRequest);
  el.closeRequest.addEventListener('click', () => el.requestDialog.close());
  el.requestDialog.addEventListener('close', () => restoreFocus(el.requestDialog, () => el.agentRequest));

  el.rebuildWebsite.addEventListener('click', rebuildWebsite);
  el.previewWebsite.addEventListener('click', previewWebsite);
  el.openCode.addEventListener('click', openCode);
  el.exportButton.addEventListener('click', backUp);
  el.refresh.addEventListener('click', refresh);

  for (const tab of el.typeTabs) tab.addEventListener('click', () => chooseTypeTab(tab.dataset.type));
  el.search.addEventListener('input', () => renderList());
  el.feelingFilter.addEventListener('change', () => renderList());
  el.editorSort.addEventListener('change', () => renderList());
  el.clearFilters.addEventListener('click', clearFilters);
  el.filmList.addEventListener('click', openFromRow);
}

async function start() {
  connect();
  registerBrowserTool();
  try {
    await load();
  } catch (error) {
    el.resultCount.textContent = 'Unable to load the diary';
    el.filmList.replaceChildren(make('p', 'error', `${error.message} Try reopening Filmwick.`));
  }
}

start();
