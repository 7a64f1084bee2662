#!/usr/bin/env bash
# Start-up against a bare WebKitGTK window (bench/bare_window.c, built here), launched in turn
# under one Xvfb and one session bus, medians of RUNS launches each.
#   paint:    process start to the page's first paint, the app without a project and the bare
#             window; prints both medians and their ratio.
#   counters: process start to the frame that shows the Overview's counters of a generated
#             project (40 specs, 25 changes, 100 archived) given on the command line; prints the
#             median and its ratio to the bare window's first paint.
#   both:     (default) the three kinds of launch in turn, both ratios.
# Five rounds run first and are not counted: WebKit fills its caches under the fresh home, and
# the onboarding tours (each step shown once) are used up, so every counted launch is a
# returning user's. Also prints the size of the embedded asset table.
# Usage: bench/first_paint.sh [RUNS] [paint|counters|both]   (VELTRIX_BENCH_APP: another binary)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-7}
mode=${2:-both}
case "$mode" in paint | counters | both) ;; *) echo "unknown mode: $mode" >&2; exit 2 ;; esac
app=${VELTRIX_BENCH_APP:-$root/build/veltrix}
[ -x "$app" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_AT_BRIDGE=1 VELTRIX_IPC_SOCKET="$work/ipc.sock"
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"

bare="$work/bare_window"
# shellcheck disable=SC2046
cc -O2 -o "$bare" "$root/bench/bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

project="$work/project"
expect=""
if [ "$mode" != paint ]; then
  node "$root/tests/e2e/realistic_project.mjs" "$project" --specs 40 --changes 25 --archived 100 >/dev/null
  count() { find "$project/openspec/$1" -mindepth 1 -maxdepth 1 -type d ! -name archive | wc -l; }
  expect="$(count specs)/$(count changes)/$(count changes/archive)"
fi

# One launch: KIND COMMAND...; waits for the marks the kind needs (with a project, the first
# paint and the counters, in either order), then prints "KIND MARK MS [DETAIL]" for each mark
# (nothing if it timed out).
launch() {
  local kind=$1 out="$work/marks" need=1 waited=0
  shift
  [ "$kind" = counters ] && need=2
  marks() { cat "$out" 2>/dev/null | grep -cE '^(paint|counters) '; }
  rm -f "$out"
  VELTRIX_BENCH_PAINT_FILE="$out" "$@" >/dev/null 2>>"$work/stderr" &
  local pid=$!
  until [ "$(marks)" -ge "$need" ] || ((waited > 600)); do sleep 0.025; waited=$((waited + 1)); done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  # Let the web and network processes go before the next launch.
  sleep 0.3
  [ "$(marks)" -ge "$need" ] || return 0
  awk -v k="$kind" '{ print k, $0 }' "$out"
}

measure() {
  local i
  for ((i = -5; i < runs; i++)); do
    local lines
    lines=$( {
      launch bare "$bare"
      [ "$mode" != counters ] && launch app "$app"
      [ "$mode" != paint ] && launch counters "$app" "$project"
    } || true)
    ((i >= 0)) && printf '%s\n' "$lines"
  done
}

export app runs work mode bare project
results=$(dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
  bash -c "$(declare -f launch measure); measure" 2>>"$work/stderr")

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
pick() { printf '%s\n' "$results" | awk -v k="$1" -v m="$2" '$1 == k && $2 == m { print $3 }'; }
summary() {
  local label=$1 values n
  values=$(printf '%s\n' "$2" | grep -E '^[0-9.]+$' || true)
  n=$(printf '%s\n' "$values" | grep -c . || true)
  [ "$n" -gt 0 ] || { echo "$label: nothing was recorded" >&2; cat "$work/stderr" >&2 || true; exit 1; }
  printf '%-34s median %5.0f ms over %d launches (min %.0f, max %.0f)\n' "$label:" \
    "$(printf '%s\n' "$values" | median)" "$n" "$(printf '%s\n' "$values" | sort -n | head -1)" \
    "$(printf '%s\n' "$values" | sort -n | tail -1)"
}

bare_paint=$(pick bare paint)
summary "bare window, first paint" "$bare_paint"
bare_median=$(printf '%s\n' "$bare_paint" | median)
if [ "$mode" != counters ]; then
  app_paint=$(pick app paint)
  summary "app, no project, first paint" "$app_paint"
  awk -v a="$(printf '%s\n' "$app_paint" | median)" -v b="$bare_median" \
    'BEGIN { printf "first paint ratio (app / bare):    %.2f (target 1.15)\n", a / b }'
fi
if [ "$mode" != paint ]; then
  summary "app, project, first paint" "$(pick counters paint)"
  summary "app, project, counters on screen" "$(pick counters counters)"
  seen=$(printf '%s\n' "$results" | awk '$1 == "counters" && $2 == "counters" { print $4 }' | sort -u | tr '\n' ' ')
  [ "$seen" = "$expect " ] || echo "counters showed ${seen}, the project has $expect" >&2
  awk -v a="$(pick counters counters | median)" -v b="$bare_median" \
    'BEGIN { printf "counters ratio (app / bare paint): %.2f (target 1.40)\n", a / b }'
fi
python3 - "$root/build/asset-stats.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
print(f"asset table: {s['entries']} entries, {s['distinct_bodies']} distinct bodies, "
      f"{s['compressed_bytes']:,} bytes compressed from {s['plain_bytes']:,} "
      f"(ratio {s['plain_bytes'] / max(s['compressed_bytes'], 1):.2f}x)")
PY
