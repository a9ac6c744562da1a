#!/usr/bin/env bash
# Installs what is needed, builds Lumidex and shows the book tool at work on the sample store:
# packs samples/sample-image into build/sample.mfs, lists it and prints one of its files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target lumidex-book

tool=build/bin/lumidex-book
"$tool" mkimage samples/sample-image build/sample.mfs
echo "== lumidex-book ls -l build/sample.mfs"
"$tool" ls -l build/sample.mfs
echo "== lumidex-book cat build/sample.mfs '\\Pages\\index.htm'"
"$tool" cat build/sample.mfs '\Pages\index.htm'
