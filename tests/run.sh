#!/usr/bin/env bash
# Builds and runs every test: the plain build and the one with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings as errors in
# both), then each libFuzzer target for FUZZ_SECONDS seconds (default 10;
# 0 skips them) when clang is there.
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

leg build
leg build-san -DZELVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

if [ "$fuzz_seconds" -gt 0 ]; then
    if ! command -v clang++ >/dev/null; then
        echo "== fuzzing skipped: no clang++" >&2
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
