#!/usr/bin/env bash
# Times zelvik-update on random change lists of 10^3 to 10^6 records against
# a GAME.DAT of release 1.18, beside two references on the same lists:
#   floor  wc -w reading the list (just reading its words)
#   peer   xxd -r applying the same changes as a hexdump ("offset: byte")
# It checks that the program's GAME.DAT and the peer's are byte-identical,
# and prints median wall times, peak memory, the ratios and the targets.
#
#   bash bench/run.sh [RUNS]     RUNS timed runs per command (default 7)
#
# Uses hyperfine when it is installed, a plain timed loop otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
sizes=(1000 10000 100000 1000000)
length=1212321

for tool in xxd wc awk cmp; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update >/dev/null
prog=$PWD/build-bench/zelvik-update

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$length" /dev/urandom >"$work/orig.dat"

# Median wall time in seconds of a command run in a directory, each run
# after a prepare command (not timed) that gives it a fresh GAME.DAT.
median_time() {
    local dir=$1 prepare=$2 cmd=$3
    if command -v hyperfine >/dev/null; then
        (cd "$dir" && hyperfine -N --style none --runs "$runs" --warmup 1 --prepare "$prepare" \
            --export-csv "$work/h.csv" "$cmd" >/dev/null 2>&1)
        awk -F, 'NR == 2 { print $4 }' "$work/h.csv"  # the median column
        return
    fi
    local t=()
    for ((i = 0; i < runs; i++)); do
        bash -c "$prepare"
        local start=$EPOCHREALTIME
        (cd "$dir" && $cmd >/dev/null)
        t+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')")
    done
    printf '%s\n' "${t[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Peak resident memory in KiB of one run.
peak_kib() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M bash -c "$1 >/dev/null" 2>&1 >/dev/null | tail -n 1
    else
        echo n/a
    fi
}

tool=loop
command -v hyperfine >/dev/null && tool=hyperfine
echo "zelvik-update benchmark: GAME.DAT of $length bytes, $runs runs per command ($tool), median wall time"
printf '%9s %8s %10s %10s %10s %9s %9s %10s\n' records list_MB program_s floor_s peer_s prog/floor peer/prog peak_KiB

declare -A t_prog t_floor t_peer mem
for n in "${sizes[@]}"; do
    dir=$work/game-$n
    mkdir -p "$dir"
    # Offsets from 1: an offset of 0 would end the list.
    awk -v n="$n" -v len="$length" 'BEGIN {
        srand(n)
        for (i = 0; i < n; i++)
            printf "%08X: %02X %02X\n", 1 + int(rand() * (len - 1)), int(rand() * 256), int(rand() * 256)
    }' >"$dir/changes.118"
    awk '{ print $1, $3 }' "$dir/changes.118" >"$work/hex-$n"

    prep_prog="cp $work/orig.dat $dir/game.dat"
    prep_peer="cp $work/orig.dat $work/peer.dat"
    run_peer="xxd -r $work/hex-$n $work/peer.dat"

    # Same result as the peer, byte for byte.
    bash -c "$prep_prog" && (cd "$dir" && "$prog" >"$work/out")
    grep -q '^Update finished\.$' "$work/out" || { echo "bench: the program failed:" >&2; cat "$work/out" >&2; exit 1; }
    bash -c "$prep_peer" && $run_peer
    cmp -s "$dir/game.dat" "$work/peer.dat" || { echo "bench: result differs from xxd -r at $n records" >&2; exit 1; }

    t_prog[$n]=$(median_time "$dir" "$prep_prog" "$prog")
    t_floor[$n]=$(median_time "$dir" "true" "wc -w changes.118")
    t_peer[$n]=$(median_time "$dir" "$prep_peer" "$run_peer")
    bash -c "$prep_prog"
    mem[$n]=$(cd "$dir" && peak_kib "$prog")
    awk -v n="$n" -v mb="$(wc -c <"$dir/changes.118")" -v p="${t_prog[$n]}" -v f="${t_floor[$n]}" \
        -v q="${t_peer[$n]}" -v m="${mem[$n]}" \
        'BEGIN { printf "%9d %8.1f %10.4f %10.4f %10.4f %9.2f %9.2f %10s\n", n, mb / 1e6, p, f, q, p / f, q / p, m }'
done

# A straight line t = a + b n fitted to all sizes; how far 10^5 and 10^6 lie from it.
fit=$(for n in "${sizes[@]}"; do echo "$n ${t_prog[$n]}"; done | awk '
    { x[NR] = $1; y[NR] = $2; sx += $1; sy += $2 }
    END {
        mx = sx / NR; my = sy / NR
        for (i = 1; i <= NR; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) ^ 2 }
        b = sxy / sxx; a = my - b * mx
        d5 = (y[3] - (a + b * x[3])) / y[3]; d6 = (y[4] - (a + b * x[4])) / y[4]
        if (d5 < 0) d5 = -d5
        if (d6 < 0) d6 = -d6
        printf "%.3f %.3f %.6f %.9f", d5 * 100, d6 * 100, a, b
    }')
read -r dev5 dev6 a b <<<"$fit"

big=1000000
echo
echo "Line fitted to the program's times: t = $a s + $b s per record;"
echo "10^5 lies $dev5 % and 10^6 lies $dev6 % from it."
echo "Targets at 10^6 records:"
awk -v p="${t_prog[$big]}" -v f="${t_floor[$big]}" -v q="${t_peer[$big]}" -v m="${mem[$big]}" \
    -v d5="$dev5" -v d6="$dev6" '
    function verdict(ok) { if (!ok) missed = 1; return ok ? "met" : "MISSED" }
    BEGIN {
        r = p / f; s = q / p
        printf("  program/floor  %6.2f   (at most 5)    %s\n", r, verdict(r <= 5))
        printf("  peer/program   %6.2f   (at least 5)   %s\n", s, verdict(s >= 5))
        if (m != "n/a")
            printf("  peak memory    %6.1f MiB (at most 16) %s\n", m / 1024, verdict(m <= 16384))
        printf("  off the line   %.1f %% and %.1f %% (within 15) %s\n", d5, d6, verdict(d5 <= 15 && d6 <= 15))
        exit missed ? 3 : 0
    }' || { echo "bench: a target was missed" >&2; exit 3; }
