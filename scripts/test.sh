#!/usr/bin/env bash
# Runs every test: the store's unit and integration tests (plain and under
# AddressSanitizer and UndefinedBehaviorSanitizer), the real binary in its
# headless mode, the fuzz targets briefly, and the web pages in Chromium and
# in the real window.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
failed=()

step() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

step "build" cmake --build build -j "$jobs"
step "unit and integration tests" ctest --test-dir build --output-on-failure -j "$jobs"
step "sanitizer build" bash -c "cmake -S . -B build-sanitize -G Ninja -DFILMWICK_SANITIZE=ON -DFILMWICK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null && cmake --build build-sanitize -j $jobs"
step "tests under sanitizers" ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
step "fuzz build" fuzz/build.sh
step "fuzz targets, 20 s each" fuzz/run.sh 20
step "browser tests" node --test --test-concurrency=1 tests/browser/
step "window tests" xvfb-run -a node --test --test-concurrency=1 tests/window/

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
