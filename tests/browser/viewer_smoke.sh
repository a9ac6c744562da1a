#!/usr/bin/env bash
# The viewer as a reader starts it: a packed book carrying itself, and a book file given as the
# argument. Each must show its first page (a screenshot is taken once it has loaded).
set -u
viewer=${VIEWER:?}
tool=${BOOK_TOOL:?}
samples=${SAMPLES:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
failures=0

"$tool" pack "$samples/system" "$samples/files" -o "$work/book" --viewer "$viewer" || exit 1
"$tool" pack "$samples/system" "$samples/files" -o "$work/book.bundle" --bundle-only || exit 1

LUMIDEX_SCREENSHOT="$work/self.png" timeout 120 xvfb-run -a "$work/book" >/dev/null 2>&1
[ -s "$work/self.png" ] || { echo "FAIL the book carried by the viewer did not show"; failures=$((failures + 1)); }
LUMIDEX_SCREENSHOT="$work/arg.png" timeout 120 xvfb-run -a "$viewer" "$work/book.bundle" >/dev/null 2>&1
[ -s "$work/arg.png" ] || { echo "FAIL a book given as the argument did not show"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "all checks passed"
