// Times "GET" "/api/archive" and "GET" "/api/settings" through the real
// binary's headless mode on a generated diary, whole process, and prints the
// median of several runs.
//   node bench/headless-reads.mjs [entries=10000] [runs=15]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const entries = Number(process.argv[2] ?? 10000);
const runs = Number(process.argv[3] ?? 15);
const binary = resolve(process.env.FILMWICK_BIN ?? 'build/filmwick');
const root = mkdtempSync(join(tmpdir(), 'filmwick-bench-'));
const env = {
  ...process.env,
  TAV_FILM_APP_HOME: join(root, 'home'),
  TAV_FILM_HOME: join(root, 'site'),
  XDG_RUNTIME_DIR: join(root, 'run'),
};
mkdirSync(env.XDG_RUNTIME_DIR);
mkdirSync(env.TAV_FILM_HOME);

const feelings = ['loved', 'liked', 'mixed', 'not-for-me', 'unrated'];
const films = Array.from({ length: entries }, (_, i) => ({
  id: `film-bench-${i}`,
  title: `Generated film number ${i}`,
  year: 1950 + (i % 70),
  type: i % 7 === 0 ? 'series' : 'film',
  feeling: feelings[i % 5],
  note: i % 3 === 0 ? '' : `A note about film ${i}, long enough to look like a real one.`,
  image: '',
  imdbRating: 1 + (i % 90) / 10,
}));
writeFileSync(join(env.TAV_FILM_HOME, 'films.js'), `window.FILMS = ${JSON.stringify(films, null, 2)};\n`);

function run(route) {
  writeFileSync(join(root, 'req.json'), JSON.stringify({ route, method: 'GET' }));
  const start = process.hrtime.bigint();
  execFileSync(binary, ['--diary-command', join(root, 'req.json'), '--output', join(root, 'out.json')], { env });
  return Number(process.hrtime.bigint() - start) / 1e6;
}

run('/api/settings'); // the first start builds the website once
for (const route of ['/api/archive', '/api/settings']) {
  const times = Array.from({ length: runs }, () => run(route)).sort((a, b) => a - b);
  console.log(`GET ${route} on ${entries} entries: median ${times[Math.floor(runs / 2)].toFixed(1)} ms ` +
    `(min ${times[0].toFixed(1)}, max ${times[runs - 1].toFixed(1)}, ${runs} runs)`);
}
rmSync(root, { recursive: true, force: true });
