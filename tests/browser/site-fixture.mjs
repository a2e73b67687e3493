// Writes a public website folder the way the website builder does: the page
// template with its cards and author line filled in, the stylesheet, the
// script, the icon, the publishing marker, films.js and the images folder.
// It stands in for the native builder in the browser tests, so it follows
// the builder's card markup and escaping to the byte.
import { mkdir, readFile, writeFile, copyFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const publicFolder = fileURLToPath(new URL('../../public/', import.meta.url));

// A valid 1×1 JPEG, enough for a poster that loads.
export const TINY_JPEG = Buffer.from(
  '/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////' +
  '////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=',
  'base64',
);

const LOCAL_POSTER = /^\/images\/[A-Za-z0-9_-]+\.jpg$/;
const FEELING_RANK = { loved: 0, liked: 1, mixed: 2, 'not-for-me': 3 };

export function escapeHtml(text) {
  return text
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

function rankOf(film) {
  return Object.hasOwn(FEELING_RANK, film.feeling) ? FEELING_RANK[film.feeling] : 4;
}

function titleKey(film) {
  return Buffer.from(typeof film.title === 'string' ? film.title.toLowerCase() : '', 'utf8');
}

// The builder's order: feeling rank, then lower-cased title byte by byte;
// the sort is stable, so equal entries keep their diary order.
export function builderOrder(films) {
  return films.slice().sort((a, b) => rankOf(a) - rankOf(b) || Buffer.compare(titleKey(a), titleKey(b)));
}

function posterMarkup(film, title) {
  const image = film.image;
  let src;
  if (typeof image === 'string' && LOCAL_POSTER.test(image)) src = '.' + escapeHtml(image);
  else if (typeof image === 'string' && image.startsWith('https://')) src = escapeHtml(image);
  else return '';
  return `<img src="${src}" alt="${title} poster" loading="lazy">`;
}

export function cardMarkup(film) {
  const title = escapeHtml(typeof film.title === 'string' ? film.title : '');
  const year = Number.isInteger(film.year) ? String(film.year) : '';
  const note = escapeHtml(typeof film.note === 'string' ? film.note : '');
  return '<article class="diary-card"><div class="poster">' + posterMarkup(film, title) + '</div>' +
    '<div class="card-content"><h2 class="card-title">' + title + '</h2><p>' + year + '</p>' +
    '<p class="full-note">' + note + '</p></div></article>';
}

export function formatFilmsJs(films) {
  const json = JSON.stringify(films, null, 2)
    .replaceAll('<', '\\u003c')
    .replaceAll('>', '\\u003e')
    .replaceAll('&', '\\u0026');
  return 'window.FILMS = ' + json + ';\n';
}

// images: { 'name.jpg': Buffer } written into the images folder.
export async function writeSiteFixture(folder, films, { author = '', images = {} } = {}) {
  await mkdir(path.join(folder, 'images'), { recursive: true });
  const template = await readFile(path.join(publicFolder, 'site.html'), 'utf8');
  const cards = builderOrder(films).map(cardMarkup).join('');
  const authorMarkup = author ? '<span>by ' + escapeHtml(author) + '</span>' : '';
  // Cards first, then the author, each over the whole text (as the builder does).
  const page = template.replaceAll('{{CARDS}}', () => cards).replaceAll('{{AUTHOR}}', () => authorMarkup);
  await writeFile(path.join(folder, 'index.html'), page);
  await copyFile(path.join(publicFolder, 'css', 'site.css'), path.join(folder, 'style.css'));
  await copyFile(path.join(publicFolder, 'js', 'site.js'), path.join(folder, 'site.js'));
  await copyFile(path.join(publicFolder, 'favicon.svg'), path.join(folder, 'favicon.svg'));
  await writeFile(path.join(folder, '.nojekyll'), '');
  await writeFile(path.join(folder, 'films.js'), formatFilmsJs(films));
  for (const [name, bytes] of Object.entries(images)) await writeFile(path.join(folder, 'images', name), bytes);
  return path.join(folder, 'index.html');
}

// Builds the website folder with the real filmwick binary: the diary's
// films.js and posters are put in place, then one headless request opens the
// diary, which builds index.html and the other website files.
export async function buildSiteWithBinary(folder, films, { author = '', images = {} } = {}) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  const binary = path.resolve(process.env.FILMWICK_BIN || fileURLToPath(new URL('../../build/filmwick', import.meta.url)));
  const work = folder + '-app';
  const home = path.join(work, 'home');
  const runtime = path.join(work, 'run');
  await mkdir(path.join(folder, 'images'), { recursive: true });
  await mkdir(home, { recursive: true });
  await mkdir(runtime, { recursive: true });
  await writeFile(path.join(folder, 'films.js'), formatFilmsJs(films));
  for (const [name, bytes] of Object.entries(images)) await writeFile(path.join(folder, 'images', name), bytes);
  await writeFile(path.join(home, 'settings.json'),
    JSON.stringify({ author, codePath: '', editorSort: 'needs-note', websiteFolder: folder }));
  await writeFile(path.join(work, 'req.json'), JSON.stringify({ route: '/api/website', method: 'POST' }));
  const env = { ...process.env, TAV_FILM_APP_HOME: home, TAV_FILM_HOME: folder, XDG_RUNTIME_DIR: runtime };
  await promisify(execFile)(binary, ['--diary-command', path.join(work, 'req.json'), '--output', path.join(work, 'out.json')], { env });
  const response = JSON.parse(await readFile(path.join(work, 'out.json'), 'utf8'));
  if (!response.ok) throw new Error('the website build failed: ' + response.error);
  return path.join(folder, 'index.html');
}
