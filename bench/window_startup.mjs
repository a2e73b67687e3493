// Start-up of the editor window against a bare WebKitGTK window: the median
// time from process start to the window's first painted frame, and to the
// first frame painted after the page has loaded. Run under a display:
//   xvfb-run -a dbus-run-session -- node bench/window_startup.mjs [build folder] [runs]
// Without a session bus of its own each start spends seconds looking for one
// (and may be stopped by a bus an earlier start left behind).
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const runs = Number(process.argv[3] ?? 15);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One start: the monotonic clock before the spawn, against the two marks the
// program writes (microseconds of the same clock).
async function once(program, args, env, markFile) {
  const started = process.hrtime.bigint();
  const code = await new Promise((done) => {
    spawn(program, args, { env, stdio: 'ignore' }).on('exit', done);
  });
  if (code !== 0) throw new Error(`${program} ended with ${code}`);
  const [window, page] = readFileSync(markFile, 'utf8').trim().split(' ').map((text) => BigInt(text) * 1000n);
  return { window: Number(window - started) / 1e6, page: Number(page - started) / 1e6 };
}

async function measure(name, start) {
  const samples = [];
  for (let run = 0; run < runs + 1; run += 1) {
    const root = mkdtempSync(join(tmpdir(), 'filmwick-bench-'));
    try {
      const sample = await start(root);
      if (run > 0) samples.push(sample);  // the first start warms the disk cache
    } finally {
      rmSync(root, { recursive: true, force: true, maxRetries: 10 });
    }
  }
  const window = median(samples.map((s) => s.window));
  const page = median(samples.map((s) => s.page));
  console.log(`${name.padEnd(28)} first frame ${window.toFixed(0).padStart(5)} ms   first frame with the page ${page.toFixed(0).padStart(5)} ms   (median of ${runs})`);
}

await measure('filmwick (editor page)', (root) => {
  const runtime = join(root, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    TAV_FILM_APP_HOME: join(root, 'home'),
    TAV_FILM_HOME: join(root, 'site'),
    XDG_RUNTIME_DIR: runtime,
    XDG_CACHE_HOME: join(root, 'cache'),
  };
  const mark = join(root, 'mark');
  return once(join(build, 'filmwick'), ['--measure-first-frame', mark], env, mark);
});

await measure('bare WebKitGTK (empty page)', (root) => {
  const mark = join(root, 'mark');
  return once(join(build, 'window_bare'), [mark], { ...process.env, XDG_CACHE_HOME: join(root, 'cache') }, mark);
});
