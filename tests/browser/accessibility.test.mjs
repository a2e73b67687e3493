// Both pages checked with axe-core in every state a visitor reaches: the
// editor's main view, each of its dialogs, a suggestion and an empty diary;
// the website's main view, a page change and its details dialog. Also the
// keyboard paths: the skip link, focus after a delete and after a page
// change, and focus outlines that nothing clips.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { axeViolations } from './axe.mjs';
import { film, filmwickBinary, recommendation, runEditor, startPageServer } from './editor-harness.mjs';
import { buildSiteWithBinary, TINY_JPEG } from './site-fixture.mjs';

let browser;
let server;
let root;

before(async () => {
  await stat(filmwickBinary).catch(() => {
    throw new Error(`The filmwick binary is missing at ${filmwickBinary}; build it or set FILMWICK_BIN.`);
  });
  browser = await launchChromium();
  server = await startPageServer();
  root = await mkdtemp(path.join(os.tmpdir(), 'filmwick-accessibility-'));
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (root) await rm(root, { recursive: true, force: true });
});

async function assertNoViolations(page, state) {
  assert.deepEqual(await axeViolations(page), [], `axe finds nothing in ${state}`);
}

// Every focusable control whose focus outline would be cut off by an
// ancestor that clips its overflow: the outline (2 px at a 2 px offset, or
// what the control sets) must lie inside each clipping ancestor's box.
async function clippedOutlines(page) {
  // A key press first, so that focusing from a script shows the outline as
  // the keyboard does.
  await page.keyboard.press('Shift');
  return page.evaluate(() => {
    const clipped = [];
    const focusable = document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]');
    for (const control of focusable) {
      if (control.closest('[hidden], dialog:not([open]), template') || control.getClientRects().length === 0) continue;
      control.focus({ preventScroll: true });
      if (document.activeElement !== control) continue;
      const style = getComputedStyle(control);
      if (style.outlineStyle === 'none') continue;
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      if (reach <= 0) continue;
      const box = control.getBoundingClientRect();
      for (let parent = control.parentElement; parent; parent = parent.parentElement) {
        const overflow = getComputedStyle(parent);
        if (overflow.overflowX === 'visible' && overflow.overflowY === 'visible') continue;
        const frame = parent.getBoundingClientRect();
        // Content that scrolls within its frame is brought into view when focused.
        if (parent.scrollHeight > parent.clientHeight + 1 || parent.scrollWidth > parent.clientWidth + 1) continue;
        if (box.left - reach < frame.left - 0.5 || box.right + reach > frame.right + 0.5
          || box.top - reach < frame.top - 0.5 || box.bottom + reach > frame.bottom + 0.5) {
          clipped.push(`${control.id || control.className || control.tagName} in ${parent.id || parent.className || parent.tagName}`);
        }
      }
    }
    document.activeElement?.blur();
    return clipped;
  });
}

const SAMPLE = [
  film('Heat', { id: 'f1', year: 1995, feeling: 'loved', note: 'The diner scene.', imdbRating: 8.3 }),
  film('The Wire', { id: 'f2', type: 'series', year: 2002, feeling: 'liked' }),
  film('Amélie', { id: 'f3', year: 2001, feeling: 'loved', note: 'Small joys.' }),
];

const withEditor = (setup, body, options = {}) => runEditor(browser, server, { ...options, setup }, body);

async function waitForDialog(page, id, open) {
  await page.waitForFunction(([dialogId, wanted]) => document.getElementById(dialogId).open === wanted,
    [id, open], { timeout: 15000 });
}

describe('the editor', () => {
  test('main view, each dialog and a suggestion have no violations and no clipped outlines', async () => {
    await withEditor(async (diary) => {
      await diary.writeFilms(SAMPLE);
      await diary.must('/api/recommendations', 'POST', recommendation('Le Cercle Rouge', 1970));
    }, async ({ page }) => {
      await page.waitForSelector('#recommendation h3, #recommendation h2, #recommendation button');
      await assertNoViolations(page, 'the main view with a suggestion');
      assert.deepEqual(await clippedOutlines(page), [], 'outlines in the main view');

      const dialogs = [
        ['#add-film', 'editor', 'the new entry dialog'],
        ['#film-list .edit-icon', 'editor', 'an entry in the dialog'],
        ['#settings-button', 'settings-dialog', 'the settings dialog'],
        ['#agent-request', 'request-dialog', 'the request dialog'],
      ];
      for (const [opener, dialog, state] of dialogs) {
        await page.click(opener);
        await waitForDialog(page, dialog, true);
        // Every collapsed section open, so its controls are checked too.
        await page.evaluate((id) => {
          for (const details of document.getElementById(id).querySelectorAll('details')) {
            details.hidden = false;
            details.open = true;
          }
        }, dialog);
        await assertNoViolations(page, state);
        assert.deepEqual(await clippedOutlines(page), [], `outlines in ${state}`);
        await page.keyboard.press('Escape');
        await waitForDialog(page, dialog, false);
      }

      // An error line shown in a dialog.
      await page.click('#add-film');
      await waitForDialog(page, 'editor', true);
      await page.evaluate(() => {
        const line = document.getElementById('form-error');
        line.textContent = 'This file is not an image Filmwick can read.';
        line.hidden = false;
      });
      await assertNoViolations(page, 'the entry dialog with an error');
      await page.keyboard.press('Escape');
    });
  });

  test('an empty diary has no violations', async () => {
    await withEditor(async () => {}, async ({ page }) => {
      await page.waitForFunction(() => document.getElementById('film-list').textContent.includes('Add your first film'));
      await assertNoViolations(page, 'an empty diary');
    });
  });

  test('"Skip to the list" is the first stop of the keyboard and moves the focus to the list', async () => {
    await withEditor((diary) => diary.writeFilms(SAMPLE), async ({ page }) => {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to the list');
      assert.ok(await page.evaluate(() => {
        const box = document.activeElement.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= innerHeight && box.width > 0;
      }), 'the skip link shows when focused');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.id === 'film-list');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.closest('.film-card') !== null), true,
        'the next stop is in the first row');
    });
  });

  test('after a delete the focus lands on the list', async () => {
    await withEditor((diary) => diary.writeFilms(SAMPLE), async ({ page }) => {
      page.on('dialog', (prompt) => prompt.accept());
      await page.click('#film-list .edit-icon');
      await waitForDialog(page, 'editor', true);
      await page.click('#delete-entry');
      await page.waitForFunction(() => document.getElementById('toast').textContent === 'Entry deleted. Website updated.');
      await page.waitForFunction(() => document.activeElement?.id === 'film-list');
      await assertNoViolations(page, 'the list after a delete');
    }, {});
  });

  test('the desktop controls name what they do: choosers, poster and website folder', async () => {
    await withEditor((diary) => diary.writeFilms(SAMPLE), async ({ page, sent }) => {
      await page.click('#settings-button');
      await waitForDialog(page, 'settings-dialog', true);
      await page.click('#choose-website-folder');
      await page.waitForFunction(() => document.querySelector('#settings-form [name="websiteFolder"]').value === '/chosen/folder');
      assert.deepEqual(sent('POST', '/api/desktop/choose-path').map((entry) => entry.data), [{ purpose: 'folder' }]);
      const names = await page.evaluate(() => ['choose-website-folder', 'choose-legacy-folder', 'choose-poster', 'open-website-folder']
        .map((id) => document.getElementById(id).textContent));
      assert.deepEqual(names, ['Choose… website folder', 'Choose… old project folder', 'Choose poster…', 'Open website folder']);
    }, {
      override: (route, method) => (route === '/api/desktop/choose-path' && method === 'POST'
        ? { data: { path: '/chosen/folder' } } : undefined),
    });
  });
});

describe('the website', () => {
  const MANY = Array.from({ length: 30 }, (_, i) => ({
    id: `m${i}`, title: `Entry ${String(i + 1).padStart(2, '0')}`, year: 1990 + i, type: i % 3 ? 'film' : 'series',
    feeling: ['loved', 'liked', 'mixed', 'not-for-me', 'unrated'][i % 5], note: i % 2 ? 'A note.' : '',
    image: i === 0 ? '/images/present.jpg' : '', imdbRating: i % 4 ? 7.5 : null,
  }));

  test('main view, a page change and the details dialog have no violations; focus goes to the first card', async (t) => {
    const folder = path.join(root, 'site');
    await buildSiteWithBinary(folder, MANY, { author: 'Ann', images: { 'present.jpg': TINY_JPEG } });
    // Without motion: the clear button fades in after a page change, and a
    // contrast check in the middle of that fade measures a colour nobody sees.
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: 'reduce' });
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(pathToFileURL(path.join(folder, 'index.html')).href);
    await page.waitForSelector('.diary-card:not([hidden])');
    await assertNoViolations(page, 'the website');
    assert.deepEqual(await clippedOutlines(page), [], 'outlines on the website');

    await page.click('#pagination button[data-page="2"]');
    await page.waitForFunction(() => document.getElementById('page-status').textContent.startsWith('Page 2'));
    assert.equal(await page.evaluate(() => {
      const first = [...document.querySelectorAll('.diary-card')].find((card) => !card.hidden);
      return document.activeElement === first.querySelector('.card-open');
    }), true, 'the first card of the new page has the focus');
    await assertNoViolations(page, 'the website after a page change');

    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('film-popup').open);
    await assertNoViolations(page, 'the details dialog');
    assert.deepEqual(await clippedOutlines(page), [], 'outlines in the details dialog');
    assert.deepEqual(errors, [], 'no script errors');
  });
});
