#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/fuzz/ with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
# clang 19 from Debian 12 (bookworm main, with libclang-rt-19-dev for
# libFuzzer): the project's <expected> comes from libstdc++ 12, which offers
# it only when __cpp_concepts >= 202002L; clang 14 and 16 announce 201907L,
# clang 19 is the first Debian 12 clang that announces 202002L, so it needs
# no redefined feature macro.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${FUZZ_CXX:-clang++-19}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f build-fuzz/build.ninja ]; then
  # -O1 without NDEBUG: fast enough to fuzz, and the JSON library keeps its
  # own assertions.
  cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DFILMWICK_TESTS=OFF -DFILMWICK_BENCH=OFF \
    -DCMAKE_PROJECT_filmwick_INCLUDE="$PWD/fuzz/fuzzing.cmake" >/dev/null
fi
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
