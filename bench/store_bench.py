#!/usr/bin/env python3
"""The store benchmark: whole headless runs of "GET" "/api/archive" and
"POST" "/api/films" on generated diaries, each beside its floor measured in
the same run, plus the headless start beside a minimal GLib program.

The floor of a request is a replay of that request's own file work: the real
run is traced once with strace, every operation on the benchmark's files is
taken from the trace (opens with their flags, reads and writes with their
sizes, fsyncs of files and folders, renames, removals, folder creations,
locks), and the static program filmwick_replay_file_work performs exactly
those on a copy of the same starting files, with no computation. The replay
itself is traced as well and must show the same operations.

Runs alternate between the program and its floor (median of N each), every
run starts from the same files, flushed to disk beforehand, and the peak
resident memory of each run is the child's own (wait4).

    bench/store_bench.sh [build folder] [runs] [sizes...]
"""
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

generating = len(sys.argv) == 5 and sys.argv[1] == "--generate"
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not generating else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 and not generating else 9
sizes = [int(n) for n in sys.argv[3:]] if not generating else []
sizes = sizes or [1000, 10000, 100000]

binary = os.path.join(build, "filmwick")
replay = os.path.join(build, "bench", "filmwick_replay_file_work")
glib_minimal = os.path.join(build, "bench", "filmwick_glib_minimal")
profile = os.path.join(build, "bench", "filmwick_store_profile")
for program in (binary, replay, glib_minimal, profile) if not generating else ():
    if not os.access(program, os.X_OK):
        sys.exit(f"missing {program}: build the project first")
if not generating and not shutil.which("strace"):
    sys.exit("the floor is read off a system-call trace: install strace")


def generate(n, films_path, history_path):
    """films.js and history.json of n entries and n/20 resolved suggestions,
    in the store's own file form (keys sorted, two-space indentation)."""
    rng = random.Random(n)
    words = "night river silent garden winter city last house summer road blue light stranger".split()
    feelings = ["loved", "liked", "mixed", "not-for-me", "unrated"]
    films = []
    for i in range(n):
        film = {
            "id": f"film-1-{1700000000000000000 + i}-{i}",
            "title": " ".join(rng.choice(words).capitalize() for _ in range(rng.randint(1, 4))) + f" {i}",
            "year": rng.randint(1920, 2024),
            "type": rng.choice(["film", "film", "film", "series"]),
            "feeling": rng.choice(feelings),
            "note": " ".join(rng.choice(words) for _ in range(rng.randint(0, 40))),
            "image": rng.choice(["", f"https://image.example.org/p/{i}.jpg"]),
        }
        if rng.random() < 0.6:
            film["imdbRating"] = round(rng.uniform(4, 9.5), 1)
            film["imdbVotes"] = rng.randint(100, 2000000)
            film["imdbRatingCheckedAt"] = "2024-05-01T10:00:00Z"
            film["imdbRatingSource"] = f"https://www.imdb.com/title/tt{i:07d}/"
        films.append(film)
    history = [{"id": f"film-2-{i}-0", "status": rng.choice(["watched", "skipped"]), "title": f"Pick {i}",
                "year": 1990 + i % 30, "synopsis": "A synopsis.", "reason": "A reason.",
                "sources": [{"title": "IMDb", "url": "https://www.imdb.com/"}]} for i in range(n // 20)]

    def text(value):
        return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)

    films_js = text(films).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    with open(films_path, "w", encoding="utf-8") as f:
        f.write("window.FILMS = " + films_js + ";\n")
    with open(history_path, "w", encoding="utf-8") as f:
        f.write(text({"recommendations": history}))


if len(sys.argv) == 5 and sys.argv[1] == "--generate":
    generate(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    sys.exit(0)


def generate_in_child(n, films_path, history_path):
    """Generates in a child process, so that this process stays small: the
    peak memory of every later run counts the pages it was forked with."""
    subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", str(n), films_path, history_path],
                   check=True)


def environment(world):
    env = dict(os.environ)
    env.update(TAV_FILM_APP_HOME=f"{world}/home", TAV_FILM_HOME=f"{world}/site", XDG_RUNTIME_DIR=f"{world}/run")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_measured(command, env=None, check=True):
    """Wall time in seconds and peak resident memory in KiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if check and child.returncode != 0:
        sys.exit(f"failed ({child.returncode}): {' '.join(command)}")
    return elapsed, usage.ru_maxrss


def restore(start, world):
    """Puts the starting files back and flushes them, so that no run pays
    for the copy's writes."""
    if os.path.exists(world):
        shutil.rmtree(world)
    shutil.copytree(start, world, symlinks=True)
    os.sync()


TRACED = "openat,open,creat,read,pread64,write,pwrite64,fsync,fdatasync,sync_file_range,close,getdents64,flock," \
         "rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,fadvise64"
FLAG_NAMES = {name: getattr(os, name) for name in dir(os) if name.startswith("O_") and isinstance(getattr(os, name), int)}
LINE = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)")
FD = re.compile(r"^(\d+)<([^>]*)>")


def trace(command, env, world, trace_file):
    subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-e", f"trace={TRACED}", "-o", trace_file] + command,
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return plan_of(trace_file, world)


def plan_of(trace_file, world):
    """The operations of a trace on the world folder and the files under it,
    with paths relative to it; everything else (libraries, /proc, standard
    output) is the loader's and the runtime's, not the request's. The world
    folder itself holds the response file, whose rename it makes durable."""
    prefix = world.rstrip("/") + "/"
    inside = lambda path: path == world.rstrip("/") or path.startswith(prefix)
    relative = lambda path: path[len(prefix):] if path.startswith(prefix) else "."
    plan, open_fds = [], set()
    for line in whole_calls(trace_file):
        match = LINE.match(line)
        if not match or int(match.group(3)) < 0:
            continue
        call, args, result = match.group(1), match.group(2), int(match.group(3))
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
        fd = FD.match(args)
        if call in ("openat", "open", "creat"):
            annotated = re.search(r"=\s+\d+<([^>]*)>\s*$", line)
            target = annotated.group(1) if annotated else resolve(os.getcwd(), strings[0] if strings else "")
            if not inside(target):
                continue
            flags_text = args.split(", ")[2] if call == "openat" else args.split(", ")[1]
            flags = 0
            for name in flags_text.split("|"):
                flags |= FLAG_NAMES.get(name.strip(), 0)
            plan.append(("open", str(result), str(flags), relative(target)))
            open_fds.add(result)
        elif call in ("read", "pread64", "write", "pwrite64") and fd and int(fd.group(1)) in open_fds:
            plan.append(("read" if call.startswith(("read", "pread")) else "write", fd.group(1), str(result)))
        elif call == "sync_file_range" and fd and int(fd.group(1)) in open_fds:
            offset, size = args.split(", ")[1:3]
            plan.append(("writeback", fd.group(1), offset, size))
        elif call == "fadvise64" and fd and int(fd.group(1)) in open_fds:
            offset, size, advice = args.split(", ")[1:4]
            if advice.strip() == "POSIX_FADV_DONTNEED":
                plan.append(("dontneed", fd.group(1), offset, size))
        elif call in ("fsync", "fdatasync", "getdents64") and fd and int(fd.group(1)) in open_fds:
            plan.append(("fsync" if call != "getdents64" else "list", fd.group(1)))
        elif call == "flock" and fd and int(fd.group(1)) in open_fds:
            operation = 0
            for name in args.split(", ")[1].split("|"):
                operation |= {"LOCK_SH": 1, "LOCK_EX": 2, "LOCK_NB": 4, "LOCK_UN": 8}.get(name.strip(), 0)
            plan.append(("flock", fd.group(1), str(operation)))
        elif call == "close" and fd and int(fd.group(1)) in open_fds:
            plan.append(("close", fd.group(1)))
            open_fds.discard(int(fd.group(1)))
        elif call.startswith("rename") and len(strings) == 2:
            paths = [p for p in re.findall(r'<([^>]*)>', args)]
            names = [resolve(a, b) for a, b in zip(folders_of(args, paths), strings)]
            if all(inside(n) for n in names):
                plan.append(("rename", relative(names[0]), relative(names[1])))
        elif call in ("unlink", "unlinkat", "mkdir", "mkdirat") and strings:
            folder = folders_of(args, re.findall(r'<([^>]*)>', args))[0]
            name = resolve(folder, strings[0])
            if inside(name):
                plan.append(("unlink" if call.startswith("unlink") else "mkdir", relative(name)))
    return plan


UNFINISHED = re.compile(r"^(\d+)\s+(.*?)\s*<unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. \w+ resumed>\s?(.*)$")


def whole_calls(trace_file):
    """The trace's lines with each call whole: a call that another thread
    interrupted is written in two parts (<unfinished ...>, then <... resumed>),
    and is put together, in the place where it finished; a close in the place
    where it began, since its descriptor is free, and may be taken again, from
    then on."""
    lines, unfinished = [], {}
    for line in open(trace_file, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if match := UNFINISHED.match(line):
            pid, start = match.group(1), match.group(2)
            at = None
            if start.startswith("close("):
                at = len(lines)
                lines.append(None)
            unfinished[pid] = (start, at)
        elif (match := RESUMED.match(line)) and match.group(1) in unfinished:
            start, at = unfinished.pop(match.group(1))
            whole = match.group(1) + " " + start + match.group(2)
            if at is None:
                lines.append(whole)
            else:
                lines[at] = whole
        else:
            lines.append(line)
    return [line for line in lines if line is not None]


def folders_of(args, annotated):
    """The folders that relative names of an *at call are taken from: the
    annotated descriptors in order (the working folder for AT_FDCWD)."""
    return annotated + [os.getcwd()] * 2


def resolve(folder, name):
    return name if name.startswith("/") else os.path.join(folder, name)


def summary(plan):
    """What the floor must match: per operation kind, count and bytes; opens
    by path and flags; renames, removals and folder creations by path."""
    kinds = {}
    for step in plan:
        count, size = kinds.get(step[0], (0, 0))
        kinds[step[0]] = (count + 1, size + (int(step[2]) if step[0] in ("read", "write") else 0))
    named = sorted(step[3] if step[0] == "open" else "\t".join(step[1:]) for step in plan
                   if step[0] in ("open", "rename", "unlink", "mkdir"))
    return kinds, named


def write_plan(plan, path):
    with open(path, "w") as f:
        for step in plan:
            f.write("\t".join(step) + "\n")


def median(values):
    return statistics.median(values)


def ms(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"


def mib(kib):
    return f"{kib / 1024:.0f} MiB"


GET = {"route": "/api/archive", "method": "GET"}
POST = {"route": "/api/films", "method": "POST",
        "data": {"title": "Benchmark entry", "year": 2024, "type": "film", "feeling": "liked",
                 "note": "Added by the benchmark."}}

work = tempfile.mkdtemp(prefix="filmwick-store-bench-")
rows = []
try:
    for n in sizes:
        # Every run, the program's and the floor's, works in the same folder
        # on the same starting files: settings.json names the website folder
        # by its full path, and the private folder is named after it.
        base = f"{work}/{n}"
        start, world = f"{base}/start", f"{base}/world"
        os.makedirs(f"{world}/run")
        for name, request in (("get.json", GET), ("post.json", POST)):
            with open(f"{world}/{name}", "w") as f:
                json.dump(request, f)
        # A first run makes the diary's folders, then the generated diary
        # takes the place of the empty one.
        env = environment(world)
        run_measured([binary, "--diary-command", f"{world}/get.json", "--output", f"{world}/out.json"], env)
        private = next(os.scandir(f"{world}/home/diaries")).path
        generate_in_child(n, f"{world}/site/films.js", f"{private}/history.json")
        run_measured([binary, "--diary-command", f"{world}/get.json", "--output", f"{world}/out.json"], env)
        films_size = os.path.getsize(f"{world}/site/films.js")
        shutil.copytree(world, start, symlinks=True)

        for label, request in (("GET /api/archive", "get.json"), ("POST /api/films", "post.json")):
            command = [binary, "--diary-command", f"{world}/{request}", "--output", f"{world}/out.json"]
            restore(start, world)
            plan = trace(command, env, world, f"{base}/trace.txt")
            plan_file = f"{base}/{request}.plan"
            write_plan(plan, plan_file)
            replay_command = [replay, plan_file, world]
            restore(start, world)
            replayed = trace(replay_command, None, world, f"{base}/replay-trace.txt")
            matched = summary(replayed) == summary(plan)
            if not matched:
                print(f"warning: the floor of {label} at {n} does not match the trace", file=sys.stderr)
                print(f"  trace:  {summary(plan)[0]}\n  replay: {summary(replayed)[0]}", file=sys.stderr)
            kinds = summary(plan)[0]

            times, peaks, floor_times = [], [], []
            for _ in range(runs):
                restore(start, world)
                elapsed, peak = run_measured(command, env, check=True)
                times.append(elapsed)
                peaks.append(peak)
                restore(start, world)
                elapsed, _ = run_measured(replay_command)
                floor_times.append(elapsed)
            rows.append((n, label, median(times), max(peaks), median(floor_times), films_size, kinds, matched))

    # The process alone: the guard and the dynamic libraries, no diary opened.
    env = environment(f"{work}/start-only")
    os.makedirs(f"{work}/start-only/run")
    start_times, start_peaks, glib_times = [], [], []
    for _ in range(max(runs, 15)):
        elapsed, peak = run_measured([binary, "--diary-command"], env, check=False)
        start_times.append(elapsed)
        start_peaks.append(peak)
        glib_times.append(run_measured([glib_minimal])[0])

    print(f"Store benchmark: whole headless process, median of {runs} runs alternating with the floor")
    print()
    print("| Entries | Request | filmwick | Floor | Ratio | Peak memory | films.js |")
    print("|---|---|---|---|---|---|---|")
    for n, label, now, peak, floor_time, films_size, *_ in rows:
        print(f"| {n:,} | {label} | {ms(now)} | {ms(floor_time)} | {now / floor_time:.1f}x | {mib(peak)} "
              f"| {films_size / 1048576:.1f} MiB |")
    print()
    print("File work of each request, as traced (the floor replays exactly this, checked against its own trace):")
    for n, label, *_, kinds, matched in rows:
        text = ", ".join(f"{kind} {count}" + (f" ({size / 1048576:.1f} MiB)" if size else "")
                         for kind, (count, size) in sorted(kinds.items()))
        print(f"  {n:>7,} {label:<17} {text}{'' if matched else '  FLOOR DIFFERS'}")
    print()
    bare, glib = median(start_times), median(glib_times)
    print(f"Headless start and exit (filmwick --diary-command, no request file): {ms(bare)}, "
          f"peak {mib(max(start_peaks))}; a C++ program linking only GLib: {ms(glib)}; ratio {bare / glib:.2f}x")

    # Where one save goes, on the middle diary (10,000 entries by default).
    profiled = sizes[len(sizes) // 2] if len(sizes) > 1 else sizes[0]
    world = f"{work}/{profiled}/world"
    restore(f"{work}/{profiled}/start", world)
    print()
    print(f"Where one {profiled:,}-entry save goes:", flush=True)
    subprocess.run([profile, f"{world}/home", f"{world}/site", str(runs)], env=environment(world), check=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
