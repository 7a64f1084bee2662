#!/usr/bin/env bash
# Time from process start to the page's first paint (median of N launches under Xvfb), and the
# size of the embedded asset table. Usage: bench/first_paint.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-7}
app="$root/build/veltrix"
[ -x "$app" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"

measure() {
  local out="$work/paint" i
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    VELTRIX_BENCH_PAINT_FILE="$out" "$app" &
    local pid=$! waited=0
    until [ -s "$out" ] || ((waited > 300)); do sleep 0.05; waited=$((waited + 1)); done
    kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    [ -s "$out" ] && cat "$out"
  done
}

export app runs work
times=$(dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" bash -c "$(declare -f measure); measure" 2>"$work/stderr" | grep -E "^[0-9.]+$" | sort -n)
count=$(printf '%s\n' "$times" | grep -c . || true)
[ "$count" -gt 0 ] || { echo "no first paint was recorded" >&2; cat "$work/stderr" >&2; exit 1; }
median=$(printf '%s\n' "$times" | awk -v n="$count" 'NR == int((n + 1) / 2) { print }')
first=$(printf '%s\n' "$times" | head -1)
last=$(printf '%s\n' "$times" | tail -1)
printf 'first paint: median %.0f ms over %d launches (min %.0f, max %.0f)\n' "$median" "$count" "$first" "$last"
python3 - "$root/build/asset-stats.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
print(f"asset table: {s['entries']} entries, {s['distinct_bodies']} distinct bodies, "
      f"{s['compressed_bytes']:,} bytes compressed from {s['plain_bytes']:,} "
      f"(ratio {s['plain_bytes'] / max(s['compressed_bytes'], 1):.2f}x)")
PY
