// What the editor asks of the desktop, in the real window: posters chosen
// with the file chooser or dropped on the entry dialog, the folder chooser of
// the settings, and the delete prompt as the editor's own dialog. GTK's
// dialogs lie outside WebDriver's reach; the window answers them through its
// test hooks (FILMWICK_AUTOMATION_HOOKS, honoured only with --automation).
// Run with
//   xvfb-run -a node --test --test-concurrency=1 tests/window/
import { test, before, after, afterEach, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startEditor, waitFor, editorEnvironment } from './webdriver.mjs';

const build = fileURLToPath(new URL('../../build/', import.meta.url));
const binary = process.env.FILMWICK_BINARY ?? join(build, 'filmwick');
const makeImage = process.env.FILMWICK_MAKE_IMAGE ?? join(build, 'tests', 'filmwick_make_image');

const root = mkdtempSync(join(tmpdir(), 'filmwick-desktop-window-'));
const site = join(root, 'site');
const hooks = join(root, 'hooks');
const pictures = join(root, 'pictures');
const env = editorEnvironment(root, { FILMWICK_AUTOMATION_HOOKS: hooks });
const images = join(site, 'images');
const originals = () => join(root, 'home', 'diaries',
  createHash('sha256').update(site).digest('hex').slice(0, 24), 'original-images');

let editor;
let session;

// The width and height a JPEG's frame header gives, or null for no JPEG.
function jpegSize(bytes) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let at = 2; at + 9 < bytes.length;) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  return null;
}

const listing = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);
const pageText = (selector) => session.execute('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const isOpen = (id) => session.execute('return document.getElementById(arguments[0]).open', id);
const imageField = () => session.execute("return document.querySelector('#entry-form [name=\"image\"]').value");
const waitForDialog = (id, open) => waitFor(async () => (await isOpen(id)) === open, `${id} open: ${open}`);

async function openNewEntry(title) {
  await session.click('#add-film');
  await waitForDialog('editor', true);
  await session.type('#entry-form [name="title"]', title);
  if (!(await session.execute("return document.getElementById('image-section').open"))) {
    await session.click('#image-section summary');
  }
}

// The chooser's answer for the next "Choose…" the test presses.
function answerChooser(path) {
  writeFileSync(join(hooks, 'choose-path'), path);
}

// A picture of the window as it is now: the view's first snapshot after a
// change can still show the frame before it, so the second one is kept.
async function screenshot(name) {
  await new Promise((resolve) => setTimeout(resolve, 300));
  await session.screenshot();
  writeFileSync(join(tmpdir(), name), await session.screenshot());
}

async function rowPoster(title) {
  return session.execute(`
    const row = [...document.querySelectorAll('#film-list .film-card')]
      .find((card) => card.querySelector('.film-title').textContent === arguments[0]);
    if (!row) return null;
    row.scrollIntoView();
    const still = row.querySelector('img.still');
    return still && still.complete && still.naturalHeight > 0
      ? { src: still.getAttribute('src'), height: still.naturalHeight }
      : null;`, title);
}

before(async () => {
  mkdirSync(join(root, 'run'), { mode: 0o700 });
  mkdirSync(hooks);
  mkdirSync(pictures);
  const make = (format, width, height, name) => execFileSync(makeImage, [format, String(width), String(height), join(pictures, name)]);
  make('png', 900, 2400, 'tall.png');
  make('webp', 700, 1500, 'wide.webp');
  make('jpeg', 4000, 6000, 'large.jpg');
  make('png', 300, 450, 'small.png');
  writeFileSync(join(pictures, 'notes.txt'), 'Not a picture at all.\n');
  copyFileSync(join(pictures, 'small.png'), join(pictures, 'never-chosen.png'));
  const png = readFileSync(join(pictures, 'small.png'));
  writeFileSync(join(pictures, 'damaged.png'), png.subarray(0, Math.floor(png.length / 2)));
  // The editor's own prompts are answered by its test hooks, never by the
  // driver, which would dismiss them.
  editor = await startEditor({ binary, env, folder: root, capabilities: { unhandledPromptBehavior: 'ignore' } });
  session = editor.session;
  await session.execute(`
    window.pageErrors = [];
    window.addEventListener('error', (event) => window.pageErrors.push(String(event.message)));
    window.addEventListener('unhandledrejection', (event) => window.pageErrors.push(String(event.reason)));`);
});

// A test that failed midway leaves no dialog open for the next one.
beforeEach(async () => {
  if (session) await session.execute("for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close()");
});

afterEach(async () => {
  if (session) assert.deepEqual(await session.execute('return window.pageErrors'), [], 'the page threw');
});

after(async () => {
  await editor?.close();
  // The web process may still be leaving its shader cache behind.
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

test('a PNG, a WebP and a large JPEG chosen as posters end as scaled JPEGs in both folders and in the row', async () => {
  const cases = [
    ['tall.png', 'Tall Story', { name: 'tall-story.jpg', width: 450, height: 1200 }],
    ['wide.webp', 'Wide Sargasso Sea', { name: 'wide-sargasso-sea.jpg', width: 560, height: 1200 }],
    ['large.jpg', 'Large Tall Film', { name: 'large-tall-film.jpg', width: 800, height: 1200 }],
  ];
  for (const [file, title, expected] of cases) {
    await openNewEntry(title);
    answerChooser(join(pictures, file));
    await session.click('#choose-poster');
    await waitFor(async () => (await imageField()).startsWith('/images/'), `the poster of ${file}`, 60000);
    assert.equal(await imageField(), `/images/${expected.name}`);
    assert.equal(readFileSync(join(hooks, 'chooser-purpose'), 'utf8'), 'poster');
    // Shown at once, before the entry is saved, and nothing saved yet.
    await waitFor(() => session.execute(`const preview = document.getElementById('poster-preview');
      return !preview.hidden && preview.complete && preview.naturalHeight > 0;`), 'the preview');
    assert.ok(!readFileSync(join(site, 'films.js'), 'utf8').includes(title), 'films.js unchanged before saving');
    if (file === 'tall.png') await screenshot('filmwick-entry-poster.png');
    for (const folder of [images, originals()]) {
      const bytes = readFileSync(join(folder, expected.name));
      assert.deepEqual(jpegSize(bytes), { width: expected.width, height: expected.height }, `${folder} ${file}`);
    }
    assert.deepEqual(readFileSync(join(images, expected.name)), readFileSync(join(originals(), expected.name)));

    await session.click('#save-entry');
    await waitForDialog('editor', false);
    const shown = await waitFor(() => rowPoster(title), `the row poster of ${title}`);
    assert.deepEqual(shown, { src: `diary-image://localhost/${expected.name}`, height: expected.height });
  }
  // The same title again gets a poster name of its own.
  await openNewEntry('Tall Story');
  answerChooser(join(pictures, 'small.png'));
  await session.click('#choose-poster');
  await waitFor(async () => (await imageField()).startsWith('/images/'), 'the second poster');
  assert.equal(await imageField(), '/images/tall-story-2.jpg');
  assert.deepEqual(jpegSize(readFileSync(join(images, 'tall-story-2.jpg'))), { width: 300, height: 450 });
  await session.click('#cancel-editor');
  await waitForDialog('editor', false);
});

test('a text file, a damaged image and a path the user never chose are refused, and nothing is written', async () => {
  const before = [listing(images), listing(originals())];
  await openNewEntry('Refused');
  const cases = [
    ['notes.txt', 'This file is not an image Filmwick can read. Choose a JPEG, PNG, WebP or GIF.'],
    ['damaged.png', 'This image is damaged or incomplete. Choose another file.'],
  ];
  for (const [file, message] of cases) {
    answerChooser(join(pictures, file));
    await session.click('#choose-poster');
    await waitFor(async () => (await pageText('#form-error')) === message, `the refusal of ${file}`)
      .catch(() => {});
    assert.equal(await pageText('#form-error'), message, file);
    assert.equal(await imageField(), '');
  }
  // Cancelling the chooser changes nothing and says nothing.
  answerChooser('');
  await session.click('#choose-poster');
  await waitFor(async () => !existsSync(join(hooks, 'choose-path')), 'the chooser to answer');
  assert.equal(await imageField(), '');

  // The page itself cannot have a file read that the user did not choose.
  const refusal = await session.executeAsync(`const done = arguments[arguments.length - 1];
    window.filmwick.invoke('diary_request', { route: '/api/desktop/poster', method: 'POST',
      data: { path: arguments[0], title: 'Sneaky' } }).then(() => done('imported'), (text) => done(text));`,
  join(pictures, 'never-chosen.png'));
  assert.equal(refusal, 'Choose the poster again with “Choose poster…”.');
  assert.deepEqual([listing(images), listing(originals())], before);
  await session.click('#cancel-editor');
  await waitForDialog('editor', false);
});

test('an image file dropped on the entry dialog becomes the poster', async () => {
  await openNewEntry('Dropped Film');
  const png = readFileSync(join(pictures, 'tall.png')).toString('base64');
  await session.execute(`
    const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'tall.png', { type: 'image/png' }));
    const dialog = document.getElementById('editor');
    for (const type of ['dragover', 'drop']) {
      dialog.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }`, png);
  await waitFor(async () => (await imageField()).startsWith('/images/'), 'the dropped poster');
  assert.equal(await imageField(), '/images/dropped-film.jpg');
  assert.deepEqual(jpegSize(readFileSync(join(images, 'dropped-film.jpg'))), { width: 450, height: 1200 });
  await session.click('#save-entry');
  await waitForDialog('editor', false);
  assert.deepEqual(await waitFor(() => rowPoster('Dropped Film'), 'the dropped poster in its row'),
    { src: 'diary-image://localhost/dropped-film.jpg', height: 1200 });
  // The picture the metainfo shows (packaging/screenshots/editor.png).
  await session.setWindowRect({ width: 1320, height: 920 });
  await waitFor(async () => (await session.execute('return innerWidth')) === 1320, 'a window 1320 px wide');
  await session.execute('scrollTo(0, 0)');
  await waitFor(() => session.execute(`return [...document.querySelectorAll('#film-list img.still')].slice(0, 2)
    .every((image) => image.complete && image.naturalHeight > 0)`), 'the first posters drawn');
  await screenshot('filmwick-metainfo-editor.png');
});

test('the folder choosers fill the settings fields, and typing still works', async () => {
  const chosen = join(root, 'chosen folder');
  mkdirSync(chosen);
  await session.click('#settings-button');
  await waitForDialog('settings-dialog', true);
  answerChooser(chosen);
  await session.click('#choose-website-folder');
  const value = () => session.execute("return document.querySelector('#settings-form [name=\"websiteFolder\"]').value");
  await waitFor(async () => (await value()) === chosen, 'the chosen folder in the field');
  assert.equal(readFileSync(join(hooks, 'chooser-purpose'), 'utf8'), 'folder');
  // Cancelled: the field keeps what it holds.
  answerChooser('');
  await session.click('#choose-website-folder');
  await waitFor(async () => !existsSync(join(hooks, 'choose-path')), 'the chooser to answer');
  assert.equal(await value(), chosen);
  await session.type('#settings-form [name="websiteFolder"]', '/typed');
  assert.equal(await value(), `${chosen}/typed`);
  await screenshot('filmwick-settings-choosers.png');
  await session.click('#cancel-settings');
  await waitForDialog('settings-dialog', false);
});

// The driver refuses commands while the page waits for a prompt; once the
// hook has pressed a button, the page goes on a moment later.
async function afterPrompt() {
  await waitFor(() => existsSync(join(hooks, 'dialog.json')), 'the prompt to be answered');
  await waitFor(() => session.execute('return true').catch(() => false), 'the page after the prompt');
}

test('the delete prompt is the editor\'s own dialog; the page gets its answer', async () => {
  const openRow = async (title) => {
    await session.execute(`[...document.querySelectorAll('#film-list .film-title')]
      .find((button) => button.textContent === arguments[0]).click()`, title);
    await waitForDialog('editor', true);
  };
  await openRow('Dropped Film');
  writeFileSync(join(hooks, 'dialog-answer'), 'Cancel');
  await session.click('#delete-entry');
  await afterPrompt();
  assert.deepEqual(JSON.parse(readFileSync(join(hooks, 'dialog.json'), 'utf8')), {
    title: 'Filmwick',
    text: 'Delete “Dropped Film” and its note from your diary and website?',
    buttons: ['Cancel', 'Delete'],
  });
  copyFileSync(join(hooks, 'dialog.png'), join(tmpdir(), 'filmwick-delete-prompt.png'));
  assert.equal(await isOpen('editor'), true, 'cancelled: the dialog stays open');
  assert.ok(readFileSync(join(site, 'films.js'), 'utf8').includes('Dropped Film'));

  rmSync(join(hooks, 'dialog.json'));
  writeFileSync(join(hooks, 'dialog-answer'), 'Delete');
  await session.click('#delete-entry');
  await afterPrompt();
  await waitFor(async () => (await pageText('#toast')) === 'Entry deleted. Website updated.', 'the deletion');
  assert.ok(!readFileSync(join(site, 'films.js'), 'utf8').includes('Dropped Film'));
  // The row went with its entry: the focus goes on to the list.
  await waitFor(() => session.execute("return document.activeElement?.id === 'film-list'"), 'the focus on the list');
});
