#!/usr/bin/env bash
# Builds the WebAssembly core with Emscripten and packs the page in a zip:
#   bash scripts/web.sh [DIR [CMAKE OPTIONS...]]     (default build-wasm)
# gives DIR/page (open DIR/page/index.html, or serve the folder) and
# DIR/zelvik-update-VERSION-web.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-wasm}
command -v emcmake >/dev/null || { echo "web: needs Emscripten (package emscripten)" >&2; exit 1; }
command -v npm >/dev/null || { echo "web: needs npm (package npm), for the page's bundler" >&2; exit 1; }
# The page's bundler, esbuild, at the version web/page/package-lock.json pins.
(cd web/page && npm ci --no-audit --no-fund --silent)
# Debian's emcc finds its acorn module only through NODE_PATH.
acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/nodejs/acorn$' || true)
[ -z "$acorn" ] || export NODE_PATH=${NODE_PATH:+$NODE_PATH:}$(dirname "$acorn")
# SHA-256 from Nettle, built for WebAssembly from Debian's source.
nettle=$(bash scripts/nettle.sh emscripten)
emcmake cmake -S . -B "$dir" -DZELVIK_WERROR=ON -DNETTLE_ROOT="$nettle" "${@:2}" >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
version=$(sed -n 's/^project(zelvik-update VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$PWD/$dir/zelvik-update-$version-web.zip
rm -f "$zip"
(cd "$dir/page" && cmake -E tar cf "$zip" --format=zip index.html app.js style.css zelvik-update-web.js zelvik-list-web.js)
echo "$zip"
