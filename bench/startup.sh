#!/usr/bin/env bash
# Time from start to the first page's load-finished: the viewer showing the demo book that it
# carries, against a minimal Qt WebEngine program showing the same page from a file: URL.
# Both run in one virtual display, alternately, RUNS times each; the medians are compared.
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/lumidex-book" pack "$root/samples/demo-book/system" "$root/samples/demo-book/files" \
  -o "$work/book" --viewer "$build/bin/lumidex"
"$build/bin/lumidex-book" extract "$work/book" mfs "$work/files"

export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cat > "$work/measure.sh" <<INNER
set -e
for i in \$(seq $runs); do
  s=\$(date +%s%N); LUMIDEX_QUIT_AFTER_LOAD=1 "$work/book" >/dev/null 2>&1; e=\$(date +%s%N)
  echo "viewer \$(( (e - s) / 1000000 ))"
  s=\$(date +%s%N); "$build/bin/peer_browser" "$work/files/index.htm" >/dev/null 2>&1; e=\$(date +%s%N)
  echo "peer \$(( (e - s) / 1000000 ))"
done
INNER
xvfb-run -a bash "$work/measure.sh" > "$work/times"
median() { grep "^$1 " "$work/times" | cut -d' ' -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
viewer=$(median viewer)
peer=$(median peer)
echo "start to first page loaded (median of $runs): viewer ${viewer} ms, peer ${peer} ms"
awk -v v="$viewer" -v p="$peer" 'BEGIN { printf "ratio viewer / peer = %.2f\n", v / p }'
