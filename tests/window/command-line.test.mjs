// --help and --version: printed to standard output with exit code 0, without
// a display, without the instance guard and without touching any diary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { editorEnvironment } from './webdriver.mjs';

const binary = process.env.FILMWICK_BINARY ?? fileURLToPath(new URL('../../build/filmwick', import.meta.url));

test('--help and --version answer on standard output without a display, a guard or a diary', () => {
  const root = mkdtempSync(join(tmpdir(), 'filmwick-command-line-'));
  try {
    const env = editorEnvironment(root);
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const cases = [
      ['--help', [/^Usage:/, /--diary-command REQUEST --output RESPONSE/, /TAV_FILM_APP_HOME/, /TAV_FILM_HOME/,
        /film agent's guide: \/.*\/FILM_AGENT\.md/]],
      ['-h', [/^Usage:/]],
      ['--version', [/^filmwick \d+\.\d+\.\d+\n$/]],
    ];
    for (const [argument, patterns] of cases) {
      const run = spawnSync(binary, [argument], { env, cwd: root, encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 0, `${argument} exit code`);
      assert.equal(run.stderr, '', `${argument} writes nothing to standard error`);
      for (const pattern of patterns) assert.match(run.stdout, pattern, argument);
    }
    // Neither the application home (and its lock) nor the runtime folder's
    // guard were made, and no default website folder.
    for (const name of ['home', 'site', 'run']) assert.equal(existsSync(join(root, name)), false, name);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
