#!/usr/bin/env bash
# Times zelvik-update on random change lists of 10^3 to 10^6 records against
# a GAME.DAT of release 1.18, beside references on the same lists:
#   floor    wc -w reading the list (just reading its words)
#   peer     xxd -r applying the same changes as a hexdump ("offset: byte")
#   durable  the peer followed by sync on the file, since the program forces
#            its data to disk and the plain peer does not
# and zelvik-list check and undo on the same lists. It checks that the
# program's GAME.DAT and the peer's are byte-identical, then times 10^5
# records scattered over a sparse 4 GiB GAME.DAT (release from the menu) for
# time and peak memory, and the refusal of a list that is an endless word,
# and prints every target with met or MISSED.
#
#   bash bench/run.sh [RUNS]     RUNS timed runs per command (default 7)
#
# Uses hyperfine when it is installed, a plain timed loop otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
sizes=(1000 10000 100000 1000000)
length=1212321

for tool in xxd wc awk cmp sync; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
prog=$PWD/build-bench/zelvik-update
list=$PWD/build-bench/zelvik-list

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$length" /dev/urandom >"$work/orig.dat"

# Median wall time in seconds of a command run in a directory, each run
# after a prepare command (not timed) that gives it a fresh GAME.DAT.
median_time() {
    local dir=$1 prepare=$2 cmd=$3
    if command -v hyperfine >/dev/null; then
        # -i: check ends with 3 on a list with mistakes, as random lists have.
        (cd "$dir" && hyperfine -N -i --style none --runs "$runs" --warmup 1 --prepare "bash -c '$prepare'" \
            --export-csv "$work/h.csv" "$cmd" >/dev/null 2>&1)
        awk -F, 'NR == 2 { print $4 }' "$work/h.csv"  # the median column
        return
    fi
    local t=()
    for ((i = 0; i < runs; i++)); do
        bash -c "$prepare"
        local start=$EPOCHREALTIME
        (cd "$dir" && bash -c "$cmd" >/dev/null)
        t+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')")
    done
    printf '%s\n' "${t[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Peak resident memory in KiB of one run of a command in a directory.
peak_kib() {
    if [ -x /usr/bin/time ]; then
        (cd "$1" && /usr/bin/time -f %M bash -c "$2 >/dev/null" 2>&1 >/dev/null | tail -n 1)
    else
        echo n/a
    fi
}

tool=loop
command -v hyperfine >/dev/null && tool=hyperfine
echo "zelvik-update benchmark: GAME.DAT of $length bytes, $runs runs per command ($tool), median wall time in s"
printf '%9s %7s %8s %8s %8s %8s %8s %8s %10s %9s %9s %9s\n' records list_MB program floor peer durable \
    check undo prog/floor peer/prog prog/dur peak_KiB

declare -A t_prog t_floor t_peer t_dur t_check t_undo mem
for n in "${sizes[@]}"; do
    dir=$work/game-$n
    mkdir -p "$dir"
    # Offsets from 1: an offset of 0 would end the list. Present values are
    # the file's own, so that check finds the list fitting and undo runs.
    od -An -v -tx1 -w1 "$work/orig.dat" | awk -v n="$n" -v len="$length" '
        { b[NR - 1] = toupper($1) }
        END {
            srand(n)
            for (i = 0; i < n; i++) {
                p = 1 + int(rand() * (len - 1))
                printf "%08X: %s %02X\n", p, b[p], int(rand() * 256)
            }
        }' >"$dir/changes.118"
    awk '{ print $1, $3 }' "$dir/changes.118" >"$work/hex-$n"

    prep_prog="cp $work/orig.dat $dir/game.dat"
    prep_peer="cp $work/orig.dat $work/peer.dat"
    prep_undo="cp $work/updated-$n.dat $dir/game.dat"
    run_peer="xxd -r $work/hex-$n $work/peer.dat"
    run_dur="bash -c 'xxd -r $work/hex-$n $work/peer.dat && sync $work/peer.dat'"

    # Same result as the peer, byte for byte.
    bash -c "$prep_prog" && (cd "$dir" && "$prog" >"$work/out")
    grep -q '^Update finished\.$' "$work/out" || { echo "bench: the program failed:" >&2; cat "$work/out" >&2; exit 1; }
    cp "$dir/game.dat" "$work/updated-$n.dat"
    bash -c "$prep_peer" && $run_peer
    cmp -s "$dir/game.dat" "$work/peer.dat" || { echo "bench: result differs from xxd -r at $n records" >&2; exit 1; }
    # undo gives the original back.
    (cd "$dir" && "$list" undo >/dev/null)
    cmp -s "$dir/game.dat" "$work/orig.dat" || { echo "bench: undo did not restore the file at $n records" >&2; exit 1; }

    t_prog[$n]=$(median_time "$dir" "$prep_prog" "$prog")
    t_floor[$n]=$(median_time "$dir" "true" "wc -w changes.118")
    t_peer[$n]=$(median_time "$dir" "$prep_peer" "$run_peer")
    t_dur[$n]=$(median_time "$dir" "$prep_peer" "$run_dur")
    t_check[$n]=$(median_time "$dir" "$prep_prog" "$list check")
    t_undo[$n]=$(median_time "$dir" "$prep_undo" "$list undo")
    bash -c "$prep_prog"
    mem[$n]=$(peak_kib "$dir" "$prog")
    awk -v n="$n" -v mb="$(wc -c <"$dir/changes.118")" -v p="${t_prog[$n]}" -v f="${t_floor[$n]}" \
        -v q="${t_peer[$n]}" -v d="${t_dur[$n]}" -v c="${t_check[$n]}" -v u="${t_undo[$n]}" -v m="${mem[$n]}" \
        'BEGIN { printf "%9d %7.1f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %10.2f %9.2f %9.2f %9s\n",
                 n, mb / 1e6, p, f, q, d, c, u, p / f, q / p, p / d, m }'
done

# 10^5 records scattered over a sparse 4 GiB GAME.DAT: each touches a block
# of its own on disk, so only the memory has a target.
sparse=$work/sparse
mkdir -p "$sparse"
awk 'BEGIN {
    srand(4)
    for (i = 0; i < 100000; i++)
        printf "%010X: 00 %02X\r\n", 1 + int(rand() * 4294967294), 1 + int(rand() * 255)
}' >"$sparse/changes.118"
prep_sparse="rm -f $sparse/game.dat && truncate -s 4G $sparse/game.dat"
bash -c "$prep_sparse"
all_runs=$runs
runs=3  # each run writes some 400 MB of blocks
t_sparse=$(median_time "$sparse" "$prep_sparse" "bash -c 'echo 2 | $prog'")
runs=$all_runs
bash -c "$prep_sparse"
mem_sparse=$(peak_kib "$sparse" "echo 2 | $prog")
echo
echo "sparse 4 GiB GAME.DAT, 10^5 scattered records: $t_sparse s, peak memory $mem_sparse KiB"

# A list that is an endless stream without white space (/dev/zero): its
# first word is refused as soon as it is too long.
endless=$work/endless
mkdir -p "$endless"
cp "$work/orig.dat" "$endless/game.dat"
ln -s /dev/zero "$endless/changes.118"
(cd "$endless" && "$prog" >"$work/out") || true
grep -q 'more than 11 characters' "$work/out" || { echo "bench: the endless list was not refused:" >&2; cat "$work/out" >&2; exit 1; }
t_endless=$(median_time "$endless" "true" "bash -c '$prog || true'")
echo "endless first word (/dev/zero): refused in $t_endless s"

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

echo "Line fitted to the program's times: t = $a s + $b s per record;"
echo "10^5 lies $dev5 % and 10^6 lies $dev6 % from it."
echo "Targets:"
big=1000000
awk -v p3="${t_prog[1000]}" -v d3="${t_dur[1000]}" -v p4="${t_prog[10000]}" -v d4="${t_dur[10000]}" \
    -v p="${t_prog[$big]}" -v f="${t_floor[$big]}" -v q="${t_peer[$big]}" -v c="${t_check[$big]}" \
    -v u="${t_undo[$big]}" -v ms="$mem_sparse" -v m="${mem[$big]}" -v d5="$dev5" -v d6="$dev6" -v e="$t_endless" '
    function verdict(ok) { if (!ok) missed = 1; return ok ? "met" : "MISSED" }
    BEGIN {
        printf("  10^3: program/durable peer   %6.2f   (at most 1.0)  %s\n", p3 / d3, verdict(p3 <= d3))
        printf("  10^4: program/durable peer   %6.2f   (at most 1.0)  %s\n", p4 / d4, verdict(p4 <= d4))
        printf("  10^6: program/floor          %6.2f   (at most 2)    %s\n", p / f, verdict(p <= 2 * f))
        printf("  10^6: peer/program           %6.2f   (at least 3)   %s\n", q / p, verdict(q >= 3 * p))
        printf("  10^6: check/program          %6.2f   (at most 1.5)  %s\n", c / p, verdict(c <= 1.5 * p))
        printf("  10^6: undo/program           %6.2f   (at most 1.5)  %s\n", u / p, verdict(u <= 1.5 * p))
        if (m != "n/a")
            printf("  10^6: peak memory            %6.1f MiB (at most 16) %s\n", m / 1024, verdict(m <= 16384))
        if (ms != "n/a")
            printf("  sparse 4 GiB: peak memory    %6.1f MiB (at most 16) %s\n", ms / 1024, verdict(ms <= 16384))
        printf("  off the line                 %.1f %% and %.1f %% (within 15) %s\n", d5, d6,
               verdict(d5 <= 15 && d6 <= 15))
        printf("  endless first word refused   %6.3f s  (at most 0.1) %s\n", e, verdict(e <= 0.1))
        exit missed ? 3 : 0
    }' || { echo "bench: a target was missed" >&2; exit 3; }
