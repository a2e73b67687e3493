#!/usr/bin/env bash
# The store benchmark: the headless "GET" "/api/archive" and "POST" "/api/films"
# on generated diaries of 1,000, 10,000 and 100,000 entries, whole process,
# median of N runs alternating with the floor (a static replay of the same
# request's file work, read off its system-call trace), the ratios, the peak
# memory of each run, the headless start beside a minimal GLib program, and
# a profile of one save (bench/store_bench.py says how).
#
#   bench/store_bench.sh [build folder] [runs] [sizes...]
#   bench/store_bench.sh build 9 1000 10000 100000
#
# Everything happens in a temporary folder that is removed at the end. Not a
# test: the figures depend on the machine and its disk.
set -euo pipefail
exec python3 "$(dirname "$0")/store_bench.py" "$@"
