#!/usr/bin/env bash
# Builds and runs every test:
#   build      the plain build (warnings as errors)
#   build-san  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-clang the plain build and its tests with clang (when installed)
#   build-win, build-win32
#              the Windows .exe files, 64 and 32 bit, cross-built with
#              MinGW-w64, through the end-to-end suites and the launcher
#              under Wine, and their zips made and checked
#   build-wasm the WebAssembly core through the end-to-end suites under
#              Node, and the page through its tests in headless Chromium
#   packages   the man pages linted, the Debian package made, its contents
#              checked and lintian run on it
#   release    scripts/release.sh makes the artifacts and their SHA256SUMS,
#              then again in a fresh clone elsewhere: the same SHA256SUMS
#   fuzzing    each libFuzzer target for FUZZ_SECONDS seconds (default 10;
#              0 skips it), when clang is there
# A leg whose tools are missing says so and is skipped; set
# ZELVIK_REQUIRE_ALL=1 to make that a failure (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-10}

leg() {
    local dir=$1
    shift
    echo "== $dir"
    cmake -S . -B "$dir" -DZELVIK_WERROR=ON -DZELVIK_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

missing() {
    echo "== $1 skipped: $2 is not installed" >&2
    [ "${ZELVIK_REQUIRE_ALL:-0}" != 1 ] || exit 1
}

leg build
leg build-san -DZELVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
if command -v clang++ >/dev/null; then
    leg build-clang -DCMAKE_CXX_COMPILER=clang++
else
    missing build-clang clang++
fi

# A Windows leg: the .exe files cross-built, then the end-to-end suites and
# the launcher run against them under Wine, and their zip made and checked.
# Each leg has a Wine prefix of its own, made once before the tests start
# Wine in parallel: a shared or older prefix can be half made by another
# process, or be of another architecture.
# Nettle, for SHA-256, is built for the target from Debian's source first.
windows_leg() {
    local dir=$1 toolchain=$2 arch=$3 zip_name=$4 host=$5
    echo "== $dir (under Wine, $arch)"
    local nettle
    nettle=$(bash scripts/nettle.sh "$host")
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNETTLE_ROOT="$nettle" -DZELVIK_WERROR=ON >/dev/null
    cmake --build "$dir" -j "$jobs"
    (
        export WINEPREFIX=$PWD/$dir/wine-prefix WINEARCH=$arch WINEDEBUG=-all
        wineboot --init >/dev/null 2>&1 || true
        wineserver -w || true
        # One wineserver for the whole leg: one that ends whenever no program
        # runs can end just as a test starts the next, which then cannot
        # reach it ("recvmsg: Connection reset by peer").
        wineserver -p
        trap 'wineserver -k 2>/dev/null || true' EXIT
        ZELVIK_UPDATE="wine $PWD/$dir/zelvik-update.exe" ZELVIK_LIST="wine $PWD/$dir/zelvik-list.exe" \
            ZELVIK_LAUNCHER=$PWD/windows/update.cmd \
            ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error -L programs

        rm -f "$dir"/zelvik-update-*.zip
        (cd "$dir" && cpack -G ZIP >/dev/null)
        local zip=$dir/zelvik-update-$version-$zip_name.zip
        local listing
        listing=$(cmake -E tar tf "$zip")
        for f in zelvik-update.exe zelvik-list.exe update.cmd restore.cmd README.txt LICENSE.txt zelvik-update.txt zelvik-list.txt; do
            grep -qx "$f" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
        done
        local try
        try=$(mktemp -d)
        cmake -E chdir "$try" cmake -E tar xf "$PWD/$zip"
        # Documents for players, with CR LF line ends.
        for f in README.txt LICENSE.txt zelvik-update.txt zelvik-list.txt; do
            if [ "$(grep -c $'\r$' "$try/$f")" != "$(wc -l <"$try/$f")" ]; then
                echo "$zip: $f does not end its lines with CR LF" >&2
                exit 1
            fi
        done
        # Stripped, carrying their version, and needing no DLL beyond
        # Windows' own (the C and C++ runtimes and Nettle are linked in).
        for exe in zelvik-update zelvik-list; do
            if "$objdump" -h "$try/$exe.exe" | grep -q '\.debug_'; then echo "$exe.exe is not stripped" >&2; exit 1; fi
            strings -el "$try/$exe.exe" | grep -qx "$version" || { echo "$exe.exe carries no version" >&2; exit 1; }
            local dll
            for dll in $("$objdump" -p "$try/$exe.exe" | sed -n 's/^\s*DLL Name: //p'); do
                case ${dll,,} in
                kernel32.dll | msvcrt.dll) ;;
                *) echo "$exe.exe needs $dll beside Windows' KERNEL32.dll and msvcrt.dll (one of Windows' own may be added here)" >&2; exit 1 ;;
                esac
            done
        done
        # The .exe from the zip, on a game directory of release 1.18.
        head -c 1212321 /dev/zero >"$try/game.dat"
        printf '000001F0: 00 5E\r\n' >"$try/changes.118"
        local out
        out=$(cd "$try" && wine ./zelvik-update.exe | tr -d '\r')
        [ "$out" = $'Checking your Zelvik-Version:\nVersion 1.18 found.\nUpdate finished.' ] &&
            [ "$(od -An -tx1 -j496 -N1 "$try/game.dat" | tr -d ' ')" = 5e ] ||
            { echo "the .exe from $zip did not update a game directory: $out" >&2; exit 1; }
        rm -rf "$try"
        echo "$zip: $(wc -l <<<"$listing") files; its zelvik-update.exe updated a game directory under Wine"
    )
}

version=$(sed -n 's/^project(zelvik-update VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if ! command -v wine >/dev/null; then
    missing "build-win and build-win32" wine
else
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
        missing build-win g++-mingw-w64-x86-64-posix
    else
        objdump=x86_64-w64-mingw32-objdump windows_leg build-win cmake/mingw-w64-x86_64.cmake win64 windows-x86_64 x86_64-w64-mingw32
    fi
    if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
        missing build-win32 g++-mingw-w64-i686-posix
    elif ! WINEDEBUG=-all wine --version >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
        missing build-win32 wine32:i386
    else
        objdump=i686-w64-mingw32-objdump windows_leg build-win32 cmake/mingw-w64-i686.cmake win32 windows-x86 i686-w64-mingw32
    fi
fi

# The WebAssembly core: the end-to-end suites under Node, as the Wine legs
# run them against the .exe files, then the page in headless Chromium.
if ! command -v emcmake >/dev/null; then
    missing build-wasm emscripten
elif ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing build-wasm "node and npm"
else
    echo "== build-wasm (under Node, and the page in Chromium)"
    bash scripts/web.sh build-wasm
    ZELVIK_UPDATE="node $PWD/build-wasm/zelvik-update.js" ZELVIK_LIST="node $PWD/build-wasm/zelvik-list.js" \
        ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error -L programs
    if ! command -v chromium >/dev/null; then
        missing "the page's tests" chromium
    else
        (cd web/tests && npm ci --no-audit --no-fund --silent)
        # One file at a time: each starts a browser of its own, and the
        # figures of size-and-memory are the page's alone.
        ZELVIK_PAGE=$PWD/build-wasm/page ZELVIK_SCREENSHOT=$PWD/build-wasm/page.png \
            node --test --test-concurrency=1 web/tests/*.test.mjs
    fi
fi

echo "== packages"
for page in doc/*.1; do
    groff -ww -t -man -Tutf8 -z "$page"
    if command -v mandoc >/dev/null; then mandoc -T lint -W warning "$page"; fi
done
# The package made afresh: an old one left beside must not be checked instead.
rm -f build/zelvik-update_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=build/zelvik-update_${version}_amd64.deb
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zelvik-update ./usr/bin/zelvik-list ./usr/share/man/man1/zelvik-update.1.gz \
    ./usr/share/man/man1/zelvik-list.1.gz ./usr/share/doc/zelvik-update/README.md \
    ./usr/share/doc/zelvik-update/copyright ./usr/share/doc/zelvik-update/changelog.gz; do
    grep -q " $f\$" <<<"$contents" || { echo "$deb lacks $f" >&2; exit 1; }
done
echo "$deb: $(grep -c '^-' <<<"$contents") files"
if command -v lintian >/dev/null; then
    # No errors and no warnings; lintian says so when it runs as root.
    lintian --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2)
    echo "$deb: lintian reports no errors and no warnings"
else
    missing lintian lintian
fi

# The release artifacts, made by their one command and checked by their sums.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
    command -v emcmake >/dev/null && command -v zip >/dev/null; then
    echo "== release artifacts"
    bash scripts/release.sh >/dev/null
    for f in "zelvik-update_${version}_amd64.deb" "zelvik-update-$version-windows-x86_64.zip" \
        "zelvik-update-$version-windows-x86.zip" "zelvik-update-$version-web.zip"; do
        grep -q "  $f\$" dist/SHA256SUMS || { echo "dist/SHA256SUMS lacks $f" >&2; exit 1; }
    done
    (cd dist && sha256sum -c --quiet SHA256SUMS)
    for zip in dist/*-windows-*.zip; do
        listing=$(cmake -E tar tf "$zip")
        for f in zelvik-update.exe zelvik-list.exe update.cmd restore.cmd README.txt LICENSE.txt zelvik-update.txt zelvik-list.txt; do
            grep -qx "$f" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
        done
    done
    echo "dist: $(wc -l <dist/SHA256SUMS) artifacts, each matching its sum in SHA256SUMS"
    # Rebuilt from a fresh clone of the same commit in another folder, later,
    # with another umask and time zone: the same bytes.
    if [ -n "$(git status --porcelain)" ]; then
        echo "== the second release build skipped: this checkout has changes not committed" >&2
        [ "${ZELVIK_REQUIRE_ALL:-0}" != 1 ] || exit 1
    else
        again=$(mktemp -d)
        (umask 002 && git clone -q "$PWD" "$again/checkout" && git -C "$again/checkout" checkout -q --detach "$(git rev-parse HEAD)")
        (umask 002 && cd "$again/checkout" && TZ=Asia/Tokyo bash scripts/release.sh >/dev/null)
        if ! diff dist/SHA256SUMS "$again/checkout/dist/SHA256SUMS"; then
            echo "a second release build in $again/checkout gave other artifacts" >&2
            exit 1
        fi
        rm -rf "$again"
        echo "dist: the same $(wc -l <dist/SHA256SUMS) artifacts, byte for byte, from a second build in another folder"
    fi
else
    missing "release artifacts" "MinGW-w64 for both architectures, Emscripten or zip"
fi

if [ "$fuzz_seconds" -gt 0 ]; then
    if ! command -v clang++ >/dev/null; then
        missing fuzzing clang++
        exit 0
    fi
    echo "== fuzzing, $fuzz_seconds s per target"
    CXX=clang++ cmake -S . -B build-fuzz -DZELVIK_FUZZ=ON -DZELVIK_TESTS=OFF -DZELVIK_WERROR=ON >/dev/null
    cmake --build build-fuzz -j "$jobs" --target changes_fuzz check_fuzz undo_fuzz strng_fuzz
    for target in changes check undo strng; do
        # New inputs go to a scratch corpus; the committed seeds are only read.
        # The three readings of a list share the list reader's seeds.
        work=build-fuzz/corpus-$target
        mkdir -p "$work"
        seeds=fuzz/corpus/changes
        [ "$target" != strng ] || seeds=fuzz/corpus/strng
        log=build-fuzz/$target.log
        if ! build-fuzz/fuzz/${target}_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/$target- "$work" "$seeds" >"$log" 2>&1; then
            tail -n 40 "$log"
            echo "fuzzing $target failed; the input is in build-fuzz/$target-*" >&2
            exit 1
        fi
        echo "$target: $(grep -E '^stat::number_of_executed_units' "$log") $(grep -E '^stat::peak_rss_mb' "$log")"
    done
fi
