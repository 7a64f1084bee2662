#!/usr/bin/env bash
# Markdown rendering of generated roadmap-like documents (108 KB and 216 KB) and of 20,000 short
# paragraphs: the library under node against the app's own rendering in the real window
# (WebKitGTK, through WebKitWebDriver), side by side in one run. Prints the medians and the
# window-to-node ratios (target: at most 3) against node as warm as the window (a fresh engine,
# the same documents in the same order) and against node hot, the longest time the window's main
# thread was held while a document rendered (target: about 100 ms), then the time to jump to its
# end and the longest frame of that. Also times, in the window, the app's renderer alone (slice by
# slice, without the page's layout), the sanitiser over every slice, and the bare library as it
# was before (once per roadmap).
# Usage: bench/markdown_render.sh [RUNS]   (VELTRIX_BUILD_DIR: another build folder)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELTRIX_BUILD_DIR=${VELTRIX_BUILD_DIR:-$root/build}
[ -x "$VELTRIX_BUILD_DIR/veltrix" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d /tmp/veltrix-md-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work NO_AT_BRIDGE=1 VELTRIX_IPC_SOCKET=$work/ipc.sock VELTRIX_E2E_HOME=$work
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
cd "$root/ui"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node "$root/bench/markdown_render.mjs" "${1:-5}"
