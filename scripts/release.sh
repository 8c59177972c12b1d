#!/usr/bin/env bash
# Makes the release artifacts in dist/: the Debian package, the Windows
# zips (64 and 32 bit), the page's zip, and SHA256SUMS over them.
#   bash scripts/release.sh
#   cd dist && sha256sum -c SHA256SUMS
# Each artifact is built from this tree in a folder of its own; a tool that
# is missing stops the script with a message.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
out=dist
rm -rf "$out"
mkdir -p "$out"

need() { command -v "$1" >/dev/null || { echo "release: needs $1 ($2)" >&2; exit 1; }; }
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix

build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
}

build release/linux
(cd release/linux && rm -f ./*.deb && cpack -G DEB >/dev/null)
cp release/linux/zelvik-update_*.deb "$out/"

build release/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
build release/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
for dir in release/win64 release/win32; do
    (cd "$dir" && rm -f ./*.zip && cpack -G ZIP >/dev/null)
    cp "$dir"/zelvik-update-*.zip "$out/"
done

if [ -x scripts/web.sh ]; then
    bash scripts/web.sh release/web
    cp release/web/zelvik-update-*-web.zip "$out/"
fi

(cd "$out" && sha256sum -- * >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
ls -l "$out"
