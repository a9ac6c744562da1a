#!/usr/bin/env bash
# Installs what is needed, builds Lumidex, packs the demo book (samples/demo-book) into
# build/demo-book and starts it. Without a display the book opens in a virtual one, a
# screenshot of its first page is saved as build/demo-book.png, and the viewer quits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target lumidex lumidex-book

build/bin/lumidex-book pack samples/demo-book/system samples/demo-book/files \
  -o build/demo-book --viewer build/bin/lumidex
build/bin/lumidex-book check build/demo-book

export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -n "${DISPLAY:-}" ]; then
  exec build/demo-book
fi
LUMIDEX_SCREENSHOT="$PWD/build/demo-book.png" xvfb-run -a build/demo-book
echo "No display: the demo book's first page was saved as build/demo-book.png"
