// The real editor window, end to end: the filmwick binary under Xvfb, driven
// through WebKitWebDriver. Run with `xvfb-run -a node --test tests/window/`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as delay } from 'node:timers/promises';

import { Session, startDriver, waitFor, editorEnvironment } from './webdriver.mjs';

const binary = process.env.FILMWICK_BINARY ?? fileURLToPath(new URL('../../build/filmwick', import.meta.url));
const screenshotPath = join(tmpdir(), 'filmwick-window.png');

const root = mkdtempSync(join(tmpdir(), 'filmwick-window-'));
const home = join(root, 'home');
const site = join(root, 'site');
const runtime = join(root, 'run');
const exitFile = join(root, 'editor-exit');
const pidFile = join(root, 'editor-pid');
const openedFile = join(root, 'opened');

const env = editorEnvironment(root, {
  FILMWICK_UNDER_TEST: binary,
  FILMWICK_EXIT_FILE: exitFile,
  FILMWICK_PID_FILE: pidFile,
});

let driver;
let session;

function writeExecutable(path, text) {
  writeFileSync(path, text, { mode: 0o755 });
}

// WebKitWebDriver starts this wrapper as the browser, so that the test
// learns the editor's own exit code. Each editor gets a session bus of its
// own: a bus left behind on the display by an earlier editor, whose runtime
// folder is gone, would hang the next one at start.
function writeWrapper() {
  const wrapper = join(root, 'run-editor');
  writeExecutable(wrapper, `#!/bin/sh
dbus-run-session -- "$FILMWICK_UNDER_TEST" "$@" &
editor=$!
echo "$editor" > "$FILMWICK_PID_FILE"
wait "$editor"
code=$?
echo "$code" > "$FILMWICK_EXIT_FILE.tmp" && mv "$FILMWICK_EXIT_FILE.tmp" "$FILMWICK_EXIT_FILE"
exit "$code"
`);
  return wrapper;
}

// The user's default browser, as GIO finds it, is a script that notes each
// address it is asked to open.
function installFakeBrowser() {
  const program = join(root, 'fake-browser');
  writeExecutable(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  mkdirSync(join(root, 'data', 'applications'), { recursive: true });
  mkdirSync(join(root, 'config'), { recursive: true });
  writeFileSync(join(root, 'data', 'applications', 'fake-browser.desktop'), `[Desktop Entry]
Type=Application
Name=Fake browser
Exec=${program} %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
`);
  writeFileSync(join(root, 'config', 'mimeapps.list'), `[Default Applications]
x-scheme-handler/http=fake-browser.desktop
x-scheme-handler/https=fake-browser.desktop
`);
}

function runEditor(args) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, { env, cwd: root, stdio: 'ignore' });
    child.on('exit', (code) => resolve(code));
  });
}

function invoke(command, args) {
  return session.executeAsync(`
    const [command, args, done] = arguments;
    window.filmwick.invoke(command, args).then(
      (value) => done({ value }),
      (failure) => done({ failure, kind: typeof failure }));`, command, args);
}

function loadImage(address) {
  return session.executeAsync(`
    const [address, done] = arguments;
    const image = new Image();
    image.onload = () => done({ loaded: true, width: image.naturalWidth });
    image.onerror = () => done({ loaded: false });
    image.src = address;`, address);
}

async function pageReady() {
  return waitFor(async () => (await session.url()).startsWith('filmwick://localhost/')
    && (await session.execute('return document.readyState')) === 'complete'
    && (await session.execute('return typeof window.filmwick?.invoke')) === 'function', 'the editor page');
}

before(async () => {
  mkdirSync(runtime, { mode: 0o700 });
  installFakeBrowser();
  driver = await startDriver(env);
  session = await Session.create(driver, writeWrapper(), ['--automation']);
  await pageReady();
});

after(async () => {
  await session?.end();
  if (existsSync(pidFile) && !existsSync(exitFile)) {
    try { process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGTERM'); } catch { /* already gone */ }
  }
  driver?.stop();
  rmSync(root, { recursive: true, force: true, maxRetries: 10 });
});

test('the window is titled Filmwick and keeps its browsing data under the application home', async () => {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  assert.match(tree, /"Filmwick": \("com\.tav\.filmeditor"/);
  assert.ok(existsSync(join(home, 'webview-native')));
});

test('invoke resolves with the diary value and rejects with the failure text itself', async () => {
  const settings = await invoke('diary_request', { route: '/api/settings', method: 'GET' });
  assert.equal(settings.value.websiteFolder, site);
  assert.deepEqual(await invoke('diary_request', { route: '/api/nothing', method: 'GET', data: null }),
    { failure: 'Unknown diary operation', kind: 'string' });
});

test('malformed calls are refused with the window\'s own text before the diary is touched', async () => {
  const cases = [
    [{ method: 'GET' }, 'diary_request needs the argument route as a text.'],
    [{ route: '/api/settings', method: 7 }, 'diary_request needs the argument method as a text.'],
    [{ route: '/api/settings' }, 'diary_request needs the argument method as a text.'],
    [['/api/settings', 'GET'], 'diary_request needs its arguments as an object.'],
    [undefined, 'diary_request needs its arguments as an object.'],
  ];
  for (const [args, text] of cases) {
    assert.deepEqual(await invoke('diary_request', args), { failure: text, kind: 'string' }, JSON.stringify(args));
  }
  assert.deepEqual(await invoke('open_devtools', {}), { failure: 'Unknown command open_devtools', kind: 'string' });
});

test('the page runs no inline script: the content security policy comes with the page', async () => {
  const outcome = await session.executeAsync(`
    const done = arguments[0];
    document.addEventListener('securitypolicyviolation',
      (event) => done({ directive: event.effectiveDirective, ran: window.inlineRan === true }), { once: true });
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.head.append(script);`);
  assert.deepEqual(outcome, { directive: 'script-src-elem', ran: false });
});

test('local posters load from the images folder of the website folder, and nothing else does', async () => {
  const jpeg = await session.execute(`
    const canvas = document.createElement('canvas');
    canvas.width = 3; canvas.height = 2;
    canvas.getContext('2d').fillRect(0, 0, 3, 2);
    return canvas.toDataURL('image/jpeg');`);
  assert.match(jpeg, /^data:image\/jpeg;base64,/);
  const bytes = Buffer.from(jpeg.split(',')[1], 'base64');
  const images = join(site, 'images');
  mkdirSync(join(images, 'sub'), { recursive: true });
  for (const name of ['x.jpg', 'x.JPG', 'x.jpeg', 'sub/x.jpg']) writeFileSync(join(images, name), bytes);
  writeFileSync(join(root, 'secret.jpg'), bytes);
  symlinkSync(join(root, 'secret.jpg'), join(images, 'out.jpg'));

  const cases = [
    ['x.jpg', { loaded: true, width: 3 }],
    ['/x.jpg', { loaded: true, width: 3 }],
    ['x.JPG', { loaded: false }],
    ['x.jpeg', { loaded: false }],
    ['sub/x.jpg', { loaded: false }],
    ['missing.jpg', { loaded: false }],
    ['out.jpg', { loaded: false }],
  ];
  for (const [name, expected] of cases) {
    assert.deepEqual(await loadImage(`diary-image://localhost/${name}`), expected, name);
  }
});

test('a new-window link to https goes to the default browser, one to http nowhere, and no window opens', async () => {
  await session.execute(`
    Array.from(arguments).forEach((address, index) => {
      const link = document.createElement('a');
      link.id = 'new-window-' + index;
      link.href = address;
      link.target = '_blank';
      link.textContent = 'open ' + index;
      link.style = 'position: fixed; top: 0; left: ' + (index * 120) + 'px; z-index: 99; background: white; padding: 8px';
      document.body.append(link);
    });`, 'http://example.org/plain', 'https://example.org/secure?q=1');
  await session.click('#new-window-0');
  await session.click('#new-window-1');
  const opened = await waitFor(() => existsSync(openedFile) && readFileSync(openedFile, 'utf8'), 'the default browser');
  assert.equal(opened, 'https://example.org/secure?q=1\n');
  assert.equal((await session.windowHandles()).length, 1);
  assert.ok((await session.url()).startsWith('filmwick://localhost/'));
  await session.execute("document.querySelectorAll('[id^=new-window-]').forEach((link) => link.remove())");
});

test('the single-instance guard holds while the editor runs', async () => {
  assert.equal(await runEditor([]), 0);
  writeFileSync(join(root, 'req.json'), JSON.stringify({ route: '/api/settings' }));
  assert.equal(await runEditor(['--diary-command', 'req.json', '--output', 'out.json']), 1);
  assert.equal(existsSync(join(root, 'out.json')), false);
  // The running editor was only asked to come forward; it still answers.
  assert.equal((await invoke('diary_request', { route: '/api/settings', method: 'GET' })).value.websiteFolder, site);
  assert.equal(existsSync(exitFile), false);
  // For a person to look at: the editor as it stands after these tests,
  // once its page has had a moment to show the diary.
  await delay(3000);
  writeFileSync(screenshotPath, await session.screenshot());
});

test('a navigation to another site is refused, one within the page\'s origin is followed', async () => {
  const follow = (address) => session.execute(`
    window.stillHere = true;
    const link = document.createElement('a');
    link.href = arguments[0];
    document.body.append(link);
    link.click();`, address);
  await follow('https://example.org/');
  // Nothing signals a refused navigation: give it time to happen if it were
  // allowed, then look.
  await delay(1500);
  assert.equal(await session.url(), 'filmwick://localhost/index.html');
  assert.equal(await session.execute('return window.stillHere === true'), true);

  await follow('filmwick://localhost/index.html?again');
  await waitFor(async () => (await session.url()) === 'filmwick://localhost/index.html?again', 'the own-origin link');
  await pageReady();
  assert.equal(await session.execute('return window.stillHere === undefined'), true);
});

test('closing the window ends the editor with exit code 0', async () => {
  try { await session.closeWindow(); } catch { /* the session ends with its last window */ }
  const code = await waitFor(() => existsSync(exitFile) && readFileSync(exitFile, 'utf8').trim(), 'the editor to end');
  assert.equal(code, '0');
  assert.equal(existsSync(join(runtime, 'TavFilmEditor.sock')), false);
  session = undefined;
});
