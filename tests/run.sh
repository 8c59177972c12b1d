#!/usr/bin/env bash
# Builds and runs every test: the plain build and the one with
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

leg() {
    local dir=$1
    shift
    echo "== $dir"
    cmake -S . -B "$dir" -DZELVIK_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

leg build
leg build-san -DZELVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
