#!/usr/bin/env bash
# Installs what is needed, builds Lumidex twice and runs the tests of both builds: the plain
# build runs everything, the real browser included (under xvfb-run); the build with
# AddressSanitizer and UndefinedBehaviorSanitizer runs everything but the browser, which does
# not run under the sanitizers. Last, every fuzz target runs a fixed number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIDEX_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIDEX_SANITIZE=ON \
  -DLUMIDEX_BUILD_BENCH=OFF -DLUMIDEX_BUILD_VIEWER=OFF -DLUMIDEX_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# A short, repeatable run of every fuzz target over the demo book's seeds.
bash scripts/fuzz.sh --runs 20000
