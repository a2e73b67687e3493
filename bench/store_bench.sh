#!/usr/bin/env bash
# The store benchmark: the headless "POST" "/api/films" and "GET" "/api/archive"
# on generated diaries of 1,000 and 10,000 entries, whole process, median of
# several runs, beside the floor: filmwick_reference_write writing the same
# files with the same fsync and rename sequence, without parsing or checking.
# Then a profile of one 10,000-entry save (filmwick_store_profile).
#
#   bench/store_bench.sh [build folder] [runs] [sizes...]
#   bench/store_bench.sh build 7 1000 10000
#
# Everything happens in a temporary folder that is removed at the end. Not a
# test: the figures depend on the machine and its disk.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)

binary=$build/filmwick
reference=$build/bench/filmwick_reference_write
profile=$build/bench/filmwick_store_profile
for program in "$binary" "$reference" "$profile"; do
    [ -x "$program" ] || { echo "missing $program: build the project first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/filmwick-store-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs the command once and prints its wall time in microseconds; a failing
# command ends the benchmark.
time_once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}

# The median of the runs, in microseconds. "before" is run before each run,
# untimed, to put the files back.
median_us() {
    local before=$1; shift
    local times=()
    for _ in $(seq "$runs"); do
        $before
        times+=("$(time_once "$@")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# Writes films.js and history.json of a diary of n entries and n/20 resolved
# suggestions, in the store's own file form (keys sorted, two-space indent).
generate() {
    python3 - "$@" <<'EOF'
import json, random, sys
n, films_path, history_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
random.seed(n)
words = "night river silent garden winter city last house summer road blue light stranger".split()
feelings = ["loved", "liked", "mixed", "not-for-me", "unrated"]
films = []
for i in range(n):
    film = {
        "id": f"film-1-{1700000000000000000 + i}-{i}",
        "title": " ".join(random.choice(words).capitalize() for _ in range(random.randint(1, 4))) + f" {i}",
        "year": random.randint(1920, 2024),
        "type": random.choice(["film", "film", "film", "series"]),
        "feeling": random.choice(feelings),
        "note": " ".join(random.choice(words) for _ in range(random.randint(0, 40))),
        "image": random.choice(["", f"https://image.example.org/p/{i}.jpg"]),
    }
    if random.random() < 0.6:
        film["imdbRating"] = round(random.uniform(4, 9.5), 1)
        film["imdbVotes"] = random.randint(100, 2000000)
        film["imdbRatingCheckedAt"] = "2024-05-01T10:00:00Z"
        film["imdbRatingSource"] = f"https://www.imdb.com/title/tt{i:07d}/"
    films.append(film)
history = [{"id": f"film-2-{i}-0", "status": random.choice(["watched", "skipped"]), "title": f"Pick {i}",
            "year": 1990 + i % 30, "synopsis": "A synopsis.", "reason": "A reason.",
            "sources": [{"title": "IMDb", "url": "https://www.imdb.com/"}]} for i in range(n // 20)]
def text(value):
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)
films_js = text(films).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
open(films_path, "w", encoding="utf-8").write("window.FILMS = " + films_js + ";\n")
open(history_path, "w", encoding="utf-8").write(text({"recommendations": history}))
EOF
}

post_request='{"route": "/api/films", "method": "POST", "data": {"title": "Benchmark entry", "year": 2024, "type": "film", "feeling": "liked", "note": "Added by the benchmark."}}'
get_request='{"route": "/api/archive", "method": "GET"}'

printf '%-8s %-18s %12s %12s %8s\n' entries request filmwick floor ratio
for n in "${sizes[@]}"; do
    world=$work/$n
    mkdir -p "$world/run" "$world/ref-in" "$world/ref-site" "$world/ref-private" "$world/ref-out"
    export TAV_FILM_APP_HOME=$world/home TAV_FILM_HOME=$world/site XDG_RUNTIME_DIR=$world/run
    printf '%s' "$get_request" >"$world/get.json"
    printf '%s' "$post_request" >"$world/post.json"
    "$binary" --diary-command "$world/get.json" --output "$world/out.json"
    key=$(printf %s "$world/site" | sha256sum | cut -c1-24)
    private=$world/home/diaries/$key
    generate "$n" "$world/site/films.js" "$private/history.json"
    cp "$world/site/films.js" "$world/films.js.start"
    cp "$private/history.json" "$world/history.json.start"
    restore() {
        cp "$world/films.js.start" "$world/site/films.js"
        cp "$world/history.json.start" "$private/history.json"
    }
    nothing() { :; }

    # One save first, so the reference writes exactly the bytes the store writes.
    restore
    "$binary" --diary-command "$world/post.json" --output "$world/out.json"
    cp "$private/archive.backup.json" "$world/ref-in/archive.backup.json"
    cp "$private/archive.backup.json" "$world/ref-in/pending.json"
    cp "$private/history.json" "$world/ref-in/history.json"
    cp "$world/site/films.js" "$world/ref-in/films.js"
    cp "$world/site/films.js" "$world/ref-site/films.js"
    cp "$private/history.json" "$world/ref-private/history.json"

    post=$(median_us restore "$binary" --diary-command "$world/post.json" --output "$world/out.json")
    post_floor=$(median_us nothing "$reference" post "$world/ref-in" "$world/ref-site" "$world/ref-private")
    get=$(median_us nothing "$binary" --diary-command "$world/get.json" --output "$world/out.json")
    get_floor=$(median_us nothing "$reference" get "$world/ref-site" "$world/ref-private" "$world/ref-out/out.json")
    printf '%-8s %-18s %9s ms %9s ms %7sx\n' "$n" "POST /api/films" "$(ms "$post")" "$(ms "$post_floor")" "$(ratio "$post" "$post_floor")"
    printf '%-8s %-18s %9s ms %9s ms %7sx\n' "$n" "GET /api/archive" "$(ms "$get")" "$(ms "$get_floor")" "$(ratio "$get" "$get_floor")"
done

# The process alone: the guard, the dynamic libraries, no diary opened.
bare=$(median_us nothing sh -c "'$binary' --diary-command >/dev/null 2>&1; true")
echo
echo "filmwick start and exit without a request: $(ms "$bare") ms"

largest=${sizes[${#sizes[@]}-1]}
world=$work/$largest
key=$(printf %s "$world/site" | sha256sum | cut -c1-24)
cp "$world/films.js.start" "$world/site/films.js"
cp "$world/history.json.start" "$world/home/diaries/$key/history.json"
echo
echo "Where one $largest-entry save goes:"
"$profile" "$world/home" "$world/site" "$runs"
