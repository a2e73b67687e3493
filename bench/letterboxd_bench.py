#!/usr/bin/env python3
"""The Letterboxd import benchmark: the headless "POST" "/api/import-letterboxd"
of a generated export of n films into an empty diary, whole process, wall
time and peak memory (median of several runs), beside two references run in
the same session:

  - reading the export's four CSV files out of its ZIP and nothing else
    (filmwick_zip_read, the floor of any import);
  - a plain save of a diary of the same n entries: the headless
    "POST" "/api/films" on it (load, check, journal, website build).

    python3 bench/letterboxd_bench.py [build folder] [runs] [films]
    python3 bench/letterboxd_bench.py build 5 10000

Everything happens in a temporary folder that is removed at the end. Not a
test: the figures depend on the machine and its disk.
"""
import csv
import io
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
films = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
binary = os.path.join(build, "filmwick")
zip_read = os.path.join(build, "bench", "filmwick_zip_read")
for program in (binary, zip_read):
    if not os.access(program, os.X_OK):
        sys.exit(f"missing {program}: build the project first")


def csv_text(header, rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)
    return out.getvalue()


def generate(path, n):
    """An export as Letterboxd writes it: every film in watched.csv, most
    rated, a diary row per viewing (some rewatched), a review for a third,
    some of them long and with markup."""
    random.seed(n)
    words = "night river silent garden winter city last house summer road blue light stranger".split()
    watched, ratings, diary, reviews = [], [], [], []
    for i in range(n):
        name = " ".join(random.choice(words).capitalize() for _ in range(random.randint(1, 4))) + f" {i}"
        if i % 17 == 0:
            name += ", Part Two"
        year = str(random.randint(1920, 2024))
        film_uri = f"https://boxd.it/f{i:x}"
        day = f"20{random.randint(12, 24)}-{random.randint(1, 12):02d}-{random.randint(1, 28):02d}"
        watched.append([day, name, year, film_uri])
        rating = random.choice(["", "0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"])
        if rating:
            ratings.append([day, name, year, film_uri, rating])
        for viewing in range(1 + (i % 5 == 0)):
            diary.append([day, name, year, f"https://boxd.it/v{i:x}{viewing}", rating, "Yes" if viewing else "", "",
                          day])
        if i % 3 == 0:
            length = 3000 if i % 30 == 0 else random.randint(5, 120)
            text = " ".join(random.choice(words) for _ in range(length // 5))
            review = f"<p><i>{name}</i> &amp; {text}, \"quoted\"\n{text}</p>"
            reviews.append([day, name, year, f"https://boxd.it/v{i:x}0", rating, "", review, "", day])
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("profile.csv", "Date Joined,Username\n2012-01-01,bench\n")
        archive.writestr("watched.csv", csv_text(["Date", "Name", "Year", "Letterboxd URI"], watched))
        archive.writestr("ratings.csv", csv_text(["Date", "Name", "Year", "Letterboxd URI", "Rating"], ratings))
        archive.writestr("diary.csv", csv_text(
            ["Date", "Name", "Year", "Letterboxd URI", "Rating", "Rewatch", "Tags", "Watched Date"], diary))
        archive.writestr("reviews.csv", csv_text(
            ["Date", "Name", "Year", "Letterboxd URI", "Rating", "Rewatch", "Review", "Tags", "Watched Date"], reviews))


def run(command, env):
    """Wall time in milliseconds and peak resident memory in MiB of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{process.stderr.read().decode()}")
    return elapsed, usage.ru_maxrss / 1024


def median_run(command, env, before=lambda: None):
    times, peaks = [], []
    for _ in range(runs):
        before()
        elapsed, peak = run(command, env)
        times.append(elapsed)
        peaks.append(peak)
    return statistics.median(times), statistics.median(peaks)


work = tempfile.mkdtemp(prefix="filmwick-letterboxd-bench-")
try:
    export = os.path.join(work, "letterboxd-bench.zip")
    generate(export, films)
    home, site, runtime = (os.path.join(work, name) for name in ("home", "site", "run"))
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, TAV_FILM_APP_HOME=home, TAV_FILM_HOME=site, XDG_RUNTIME_DIR=runtime)

    def request(name, route, method, data=None):
        path = os.path.join(work, name + ".json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump({"route": route, "method": method, "data": data}, file)
        return [binary, "--diary-command", path, "--output", os.path.join(work, name + "-out.json")]

    import_command = request("import", "/api/import-letterboxd", "POST", {"file": export})
    save_command = request("save", "/api/films", "POST",
                           {"title": "Benchmark entry", "year": 2024, "type": "film", "feeling": "liked", "note": ""})

    def empty_diary():
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(site, ignore_errors=True)
        run(request("open", "/api/archive", "GET"), env)

    imported, imported_peak = median_run(import_command, env, empty_diary)
    with open(os.path.join(work, "import-out.json"), encoding="utf-8") as file:
        answer = json.load(file)["data"]
    floor, floor_peak = median_run([zip_read, export], env)

    # The diary the last import left, n entries, saved again and again.
    films_js = os.path.join(site, "films.js")
    shutil.copy(films_js, films_js + ".start")
    saved, saved_peak = median_run(save_command, env, lambda: shutil.copy(films_js + ".start", films_js))

    size = os.path.getsize(export) / 1024 / 1024
    print(f"export: {films} films, {size:.1f} MiB ZIP; import answered {json.dumps(answer, sort_keys=True)}")
    print(f"median of {runs} runs, whole process\n")
    print(f"{'step':<44} {'time':>10} {'peak RSS':>10} {'time ratio':>11} {'memory ratio':>13}")
    print(f"{'import into an empty diary':<44} {imported:>7.1f} ms {imported_peak:>6.1f} MiB")
    for label, ms, peak in (("reference: only read the CSVs from the ZIP", floor, floor_peak),
                            (f"reference: save a diary of {films} entries", saved, saved_peak)):
        print(f"{label:<44} {ms:>7.1f} ms {peak:>6.1f} MiB {imported / ms:>10.1f}x {imported_peak / peak:>12.1f}x")
finally:
    shutil.rmtree(work, ignore_errors=True)
