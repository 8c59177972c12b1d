#!/usr/bin/env bash
# Builds and runs every test:
#   build      the plain build (warnings as errors)
#   build-san  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-clang the plain build and its tests with clang (when installed)
#   build-win  the Windows .exe, cross-built with MinGW-w64, through the
#              end-to-end suite under Wine (when both are installed)
#   packages   the man page checked, the Debian package and the Windows zip
#              made and their contents checked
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

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    missing build-win g++-mingw-w64-x86-64-posix
elif ! command -v wine >/dev/null; then
    missing build-win wine
else
    echo "== build-win (under Wine)"
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZELVIK_WERROR=ON >/dev/null
    cmake --build build-win -j "$jobs"
    # A Wine prefix of this leg's own, made once before the tests start Wine
    # in parallel: a shared or older prefix can be half made by another
    # process, or be of another architecture.
    export WINEPREFIX=$PWD/build-win/wine-prefix
    WINEDEBUG=-all wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
    # The same end-to-end suites, given the commands that start the .exe files.
    ZELVIK_UPDATE="wine $PWD/build-win/zelvik-update.exe" ZELVIK_LIST="wine $PWD/build-win/zelvik-list.exe" \
        WINEDEBUG=-all ctest --test-dir build -j "$jobs" --output-on-failure -R '^(Run|ChangeList|Faults|Load|List[A-Za-z]*)\.'
    win_built=1
fi

echo "== packages"
for page in doc/*.1; do
    groff -ww -t -man -Tutf8 -z "$page"
    if command -v mandoc >/dev/null; then mandoc -T lint -W warning "$page"; fi
done
# Packages made afresh: an old one left beside must not be checked instead.
rm -f build/zelvik-update_*.deb build-win/zelvik-update-*.zip
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/zelvik-update_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zelvik-update ./usr/bin/zelvik-list ./usr/share/man/man1/zelvik-update.1 \
    ./usr/share/man/man1/zelvik-list.1 ./usr/share/doc/zelvik-update/README.md; do
    grep -q " $f\$" <<<"$contents" || { echo "$deb lacks $f" >&2; exit 1; }
done
echo "$deb: $(grep -c '^-' <<<"$contents") files"
if [ "${win_built:-0}" = 1 ]; then
    (cd build-win && cpack -G ZIP >/dev/null)
    zip=$(ls build-win/zelvik-update-*.zip)
    listing=$(cmake -E tar tf "$zip")
    for f in zelvik-update.exe zelvik-list.exe zelvik-update.1 zelvik-list.1 README.md; do
        grep -qx "$f" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
    done
    echo "$zip: $(wc -l <<<"$listing") files"
    if command -v wine >/dev/null; then
        # The .exe from the zip, on a game directory of release 1.18.
        try=$(mktemp -d)
        cmake -E chdir "$try" cmake -E tar xf "$PWD/$zip"
        head -c 1212321 /dev/zero >"$try/game.dat"
        printf '000001F0: 00 5E\r\n' >"$try/changes.118"
        out=$(cd "$try" && WINEDEBUG=-all wine ./zelvik-update.exe | tr -d '\r')
        [ "$out" = $'Checking your Zelvik-Version:\nVersion 1.18 found.\nUpdate finished.' ] &&
            [ "$(od -An -tx1 -j496 -N1 "$try/game.dat" | tr -d ' ')" = 5e ] ||
            { echo "the .exe from $zip did not update a game directory: $out" >&2; exit 1; }
        rm -rf "$try"
        echo "$zip: its zelvik-update.exe updated a game directory under Wine"
    fi
fi

if [ "$fuzz_seconds" -gt 0 ]; then
    if ! command -v clang++ >/dev/null; then
        missing fuzzing clang++
        exit 0
    fi
    echo "== fuzzing, $fuzz_seconds s per target"
    CXX=clang++ cmake -S . -B build-fuzz -DZELVIK_FUZZ=ON -DZELVIK_TESTS=OFF -DZELVIK_WERROR=ON >/dev/null
    cmake --build build-fuzz -j "$jobs" --target changes_fuzz strng_fuzz
    for target in changes strng; do
        # New inputs go to a scratch corpus; the committed seeds are only read.
        work=build-fuzz/corpus-$target
        mkdir -p "$work"
        log=build-fuzz/$target.log
        if ! build-fuzz/fuzz/${target}_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/$target- "$work" fuzz/corpus/$target >"$log" 2>&1; then
            tail -n 40 "$log"
            echo "fuzzing $target failed; the input is in build-fuzz/$target-*" >&2
            exit 1
        fi
        echo "$target: $(grep -E '^stat::number_of_executed_units' "$log") $(grep -E '^stat::peak_rss_mb' "$log")"
    done
fi
