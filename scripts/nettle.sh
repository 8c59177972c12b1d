#!/usr/bin/env bash
# Builds Nettle's static library, which gives every build its SHA-256, for
# a cross build, from the Debian source package that the native build's
# nettle-dev is made of:
#   bash scripts/nettle.sh TARGET [PREFIX]
# TARGET is x86_64-w64-mingw32, i686-w64-mingw32 or emscripten. PREFIX
# (default build-deps/nettle/TARGET) gets include/nettle/ and
# lib/libnettle.a, and is printed on standard output; configure the build
# with -DNETTLE_ROOT=PREFIX (CMake looks in the default one by itself).
#
# The source is fetched by `apt-get source`, which needs deb-src entries
# for Debian's archive (.ci/run adds them) and checks what it fetches
# against the archive's signed index; it is pinned by its Debian version
# and by the SHA-256 of its .dsc, which gives the SHA-256 of each of its
# tarballs, checked here before anything is unpacked. Everything stays in
# build-deps/ of this checkout: the source is fetched once, each target
# is built in a folder of its own, and a PREFIX that holds this version
# built with these options is used as it is.
#
# Only libnettle.a is built: no public-key part (which needs GMP), no
# assembly (the same C code on every target), no shared library, no
# documentation. It is built without debug information and with the
# source and build folders' names mapped away, so that the programs that
# link it carry no folder name and the release stays the same bytes from
# any checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

version=3.8.1-2
upstream=${version%-*}
dsc=nettle_$version.dsc
dsc_sha256=a437e204da67612efb656cab354835f358b44c077c5c0a46d6e8c30b5c0bddff

fail() { echo "nettle: $*" >&2; exit 1; }

target=${1:-}
case $target in
x86_64-w64-mingw32 | i686-w64-mingw32)
    command -v "$target-gcc-posix" >/dev/null || fail "needs $target-gcc-posix (package g++-mingw-w64-${target%%-*}-posix)"
    configure=(env CC="$target-gcc-posix")
    host=$target
    ;;
emscripten)
    command -v emconfigure >/dev/null || fail "needs Emscripten (package emscripten)"
    configure=(emconfigure)
    host=wasm32-unknown-emscripten
    # Debian's emcc finds its acorn module, which configure's test links
    # need, only through NODE_PATH.
    acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/nodejs/acorn$' || true)
    [ -z "$acorn" ] || export NODE_PATH=${NODE_PATH:+$NODE_PATH:}$(dirname "$acorn")
    ;;
*) fail "usage: bash scripts/nettle.sh x86_64-w64-mingw32|i686-w64-mingw32|emscripten [PREFIX]" ;;
esac
deps=$PWD/build-deps/nettle
prefix=${2:-$deps/$target}
mkdir -p "$deps" "$prefix"
prefix=$(cd "$prefix" && pwd)

# The native build links Debian's libnettle of the same source: a machine
# whose nettle-dev is of another version would give the builds two Nettles.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' nettle-dev 2>/dev/null || true)
if [ "${installed%% *}" = ii ] && [ "${installed##* }" != "$version" ]; then
    fail "nettle-dev here is ${installed##* }, this script builds $version: move the pin in $0" \
        "(version and dsc_sha256, as 'apt-cache showsrc nettle' gives them) to the nettle-dev of the build machines"
fi

src=$deps/source-$version
build=$deps/build-$target
options=(--host="$host" --prefix="$prefix" --libdir="$prefix/lib" --disable-shared --disable-public-key
    --disable-assembler --disable-fat --disable-documentation --disable-openssl --disable-pic)
# Given to make as well: configure adds debug information to its own.
cflags="-O2 -ffile-prefix-map=$src/nettle-$upstream=nettle-$upstream -ffile-prefix-map=$build=nettle-build"
# What a PREFIX was built from and how.
made="nettle $version $dsc_sha256 $target ${options[*]} $cflags"

# One build at a time in this checkout.
exec 9>"$deps/lock"
flock 9

if [ -f "$prefix/nettle-made" ] && [ "$(cat "$prefix/nettle-made")" = "$made" ] &&
    [ -f "$prefix/lib/libnettle.a" ] && [ -f "$prefix/include/nettle/sha2.h" ]; then
    echo "$prefix"
    exit 0
fi

start=$SECONDS
if [ ! -f "$src/unpacked" ]; then
    command -v dpkg-source >/dev/null || fail "needs dpkg-source (package dpkg-dev) to unpack Debian's source"
    rm -rf "$src"
    mkdir -p "$src"
    (cd "$src" && apt-get source -q --download-only "nettle=$version" >fetch.log 2>&1) || {
        cat "$src/fetch.log" >&2
        fail "apt-get source nettle=$version failed: it needs deb-src entries for Debian's archive" \
            "(a copy of /etc/apt/sources.list.d/debian.sources with 'Types: deb-src', then apt-get update," \
            "as .ci/run makes), and an archive that still holds $version (if it holds a newer one only," \
            "move the pin in $0 with nettle-dev)"
    }
    echo "$dsc_sha256  $src/$dsc" | sha256sum -c --quiet - ||
        fail "$src/$dsc is not the pinned one (SHA-256 $dsc_sha256)"
    # The tarballs, by the SHA-256 the .dsc gives each.
    (cd "$src" && sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' "$dsc" |
        sha256sum -c --quiet -) || fail "a tarball of $src/$dsc is not the one it names"
    (cd "$src" && dpkg-source -q -x "$dsc" "nettle-$upstream" >>fetch.log 2>&1) ||
        { cat "$src/fetch.log" >&2; fail "dpkg-source could not unpack $src/$dsc"; }
    # Debian's patch changes configure and aclocal.m4, which leaves the
    # header template older than them: without this, make would run
    # autoheader (Debian's own build regenerates them all with autoreconf).
    touch -r "$src/nettle-$upstream/configure" "$src/nettle-$upstream/stamp-h.in" "$src/nettle-$upstream/config.h.in"
    touch "$src/unpacked"
    echo "nettle: $version fetched and checked in $((SECONDS - start)) s" >&2
fi

built=$SECONDS
# Only what this script puts there is taken away: PREFIX may be a folder
# of the caller's.
rm -rf "$build" "$prefix/nettle-made" "$prefix/include/nettle" "$prefix/lib/libnettle.a"
mkdir -p "$build"
jobs=$(nproc 2>/dev/null || echo 2)
log=$build/build.log
(
    cd "$build" &&
        "${configure[@]}" "$src/nettle-$upstream/configure" "${options[@]}" CFLAGS="$cflags" &&
        # config.make names the target's compiler and archiver.
        make -j "$jobs" CFLAGS="$cflags" libnettle.a &&
        make install-headers install-static
) >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "building $version for $target failed (the whole log: $log)"; }
echo "$made" >"$prefix/nettle-made"
echo "nettle: $version built for $target in $((SECONDS - built)) s" >&2
echo "$prefix"
