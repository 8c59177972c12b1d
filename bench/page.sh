#!/usr/bin/env bash
# The page's figures at size, R rounds (default 5): for each case the tab's
# peak memory above the tab at rest and the time from the menu's answer to
# the verdict, beside the console's zelvik-list backup then zelvik-update
# on the same files; and 10^6 records on the 1.2 MB GAME.DAT beside the
# console zelvik-update. The machine's load before each round. Figures
# only: nothing here passes or fails on a time.
#
#   bash bench/page.sh [R] [CASES]
#
# CASES as ZELVIK_PAGE_CASES ("MiB:records,...", default the ones below).
# Needs the page (bash scripts/web.sh) and the console programs in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
cases=${2:-256:1e5,256:1e6,1024:1e3,1024:1e6}
[ -f build-wasm/page/app.js ] || { echo "no page: bash scripts/web.sh first" >&2; exit 1; }
[ -x build/zelvik-update ] && [ -x build/zelvik-list ] || {
  echo "no console programs: cmake -S . -B build && cmake --build build first" >&2; exit 1; }
[ -d web/tests/node_modules ] || (cd web/tests && npm ci --silent)
for ((k = 1; k <= rounds; ++k)); do
  echo "round $k, load $(cut -d' ' -f1-3 /proc/loadavg)"
  (cd web/tests && ZELVIK_PAGE=$PWD/../../build-wasm/page ZELVIK_PAGE_CASES=$cases ZELVIK_PAGE_MADE_SIZES= \
     node --test --test-name-pattern='memory and time|10\^6 records: time' size-and-memory.test.mjs 2>&1) |
    sed -n 's/^# \(.*MiB GAME.DAT.*\|10^6 records.*\)/  \1/p' | grep -v '^  Subtest'
done
