#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds on
# its committed seeds (fuzz/seeds/<target>) and the corpus earlier runs
# collected (build-fuzz/corpus/<target>). Fails when any target finds a
# crash, a leak, a timeout or a broken promise; the input that did it is
# kept in build-fuzz/artifacts/<target>/.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     default 60 seconds, every target
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(films_js json_file film router poster_name page)

if ! built=$(fuzz/build.sh 2>&1); then
  echo "$built"
  exit 1
fi

# Inputs stay small: the router writes a real diary for each, and every
# reader is as easily hurt by a deep or odd 4 KB input as by a large one.
max_len() {
  case $1 in
    router) echo 4096 ;;
    poster_name) echo 256 ;;
    *) echo 16384 ;;
  esac
}

# The router's diary and the JSON reader's file live in a folder of this run,
# removed afterwards even when a target crashed; in memory when possible.
scratch_parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/filmwick-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Readable stack traces in the logs.
for symbolizer in llvm-symbolizer-19 llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH UBSAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    UBSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
    break
  fi
done

failed=()
for target in "${targets[@]}"; do
  program=build-fuzz/fuzz/fuzz_$target
  [ -x "$program" ] || { echo "No fuzz target $target"; failed+=("$target"); continue; }
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target/
  log=build-fuzz/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  TMPDIR=$scratch "$program" "$corpus" "fuzz/seeds/$target" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 -rss_limit_mb=2048 \
    -dict=fuzz/diary.dict -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $status -eq 0 ]; then
    echo "$target: ${runs:-?} executions in ${seconds} s, nothing found"
  else
    failed+=("$target")
    echo "$target: FOUND SOMETHING after ${runs:-?} executions (exit $status); log $log"
    grep -E "ERROR: |Broken promise|Detail:|^SUMMARY|Test unit written" "$log" | head -20
    echo "Reproduce with: $program <the file written above>"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed in: ${failed[*]}"
  exit 1
fi
