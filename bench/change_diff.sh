#!/usr/bin/env bash
# The requirement diff on a 108 KB main spec modified in 30 places, side by side in one run:
# get_change_diff against preview_archive natively, the page's fold-and-mark against rendering the
# spec (node), and in the real window (WebKitGTK, through WebKitWebDriver) its Diff tab against
# opening the spec on the Specs page. Prints medians and ratios.
# Usage: bench/change_diff.sh [RUNS]   (VELTRIX_BUILD_DIR: another build folder)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELTRIX_BUILD_DIR=${VELTRIX_BUILD_DIR:-$root/build}
[ -x "$VELTRIX_BUILD_DIR/veltrix" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d /tmp/veltrix-diff-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$root/ui"
node "$root/bench/change_diff.mjs" "${1:-9}"
export HOME=$work NO_AT_BRIDGE=1 VELTRIX_IPC_SOCKET=$work/ipc.sock VELTRIX_E2E_HOME=$work
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node "$root/bench/change_diff_window.mjs" "${1:-9}"
