#!/usr/bin/env bash
# Makes the release artifacts in dist/: the Debian package, the Windows
# zips (64 and 32 bit), the page's zip, and SHA256SUMS over them.
#   bash scripts/release.sh
#   cd dist && sha256sum -c SHA256SUMS
# Each artifact is built from this tree in a folder of its own; a tool that
# is missing stops the script with a message.
#
# The artifacts are the same bytes from any checkout of the same commit, in
# any folder, at any time, with the same tools: every time stamp is the
# commit's (SOURCE_DATE_EPOCH, unless it is set already), the time zone and
# the modes of new files are fixed, the programs carry no folder names, and
# the zips hold their files in sorted order with fixed modes and nothing
# else of them (no owner, access or change times). To verify a release, run
# this on its commit and compare dist/SHA256SUMS with the published one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
out=dist
rm -rf "$out"
mkdir -p "$out"

need() { command -v "$1" >/dev/null || { echo "release: needs $1 ($2)" >&2; exit 1; }; }
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
need zip zip

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        { echo "release: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF -DZELVIK_REPRODUCIBLE=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
}

# A zip of the files in a folder: in the order of their names (the order in
# which a folder lists them differs between file systems), each stamped
# with the commit's time, without extra fields.
zip_of() {
    local stage=$1 zip=$2
    find "$stage" -type f -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip"
    (cd "$stage" && find . -type f | sed 's|^\./||' | sort | zip -q -X -D "$zip" -@)
}

# The files a build installs (with the modes install gives them), staged.
staged() {
    local dir=$1
    rm -rf "$dir/zip-stage"
    cmake --install "$dir" --prefix "$PWD/$dir/zip-stage" --strip >/dev/null
    echo "$dir/zip-stage"
}

build release/linux
(cd release/linux && rm -f ./*.deb && cpack -G DEB >/dev/null)  # the .deb takes SOURCE_DATE_EPOCH
cp release/linux/zelvik-update_*.deb "$out/"

# SHA-256 from Nettle, built for each target from Debian's source (by
# scripts/nettle.sh, which keeps folder names out of it).
nettle64=$(bash scripts/nettle.sh x86_64-w64-mingw32)
nettle32=$(bash scripts/nettle.sh i686-w64-mingw32)
build release/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DNETTLE_ROOT="$nettle64"
build release/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DNETTLE_ROOT="$nettle32"
version=$(sed -n 's/^project(zelvik-update VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_of "$(staged release/win64)" "$PWD/$out/zelvik-update-$version-windows-x86_64.zip"
zip_of "$(staged release/win32)" "$PWD/$out/zelvik-update-$version-windows-x86.zip"

bash scripts/web.sh release/web -DZELVIK_REPRODUCIBLE=ON >/dev/null
rm -rf release/web/zip-stage
mkdir release/web/zip-stage
for f in index.html app.js style.css zelvik-update-web.js zelvik-list-web.js; do
    install -m 644 "release/web/page/$f" release/web/zip-stage/  # a copy keeps the checkout's mode
done
zip_of release/web/zip-stage "$PWD/$out/zelvik-update-$version-web.zip"

(cd "$out" && sha256sum -- * >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
ls -l "$out"
