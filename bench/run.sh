#!/usr/bin/env bash
# Times zelvik-update on random change lists of 10^3 to 10^6 records against
# a GAME.DAT of release 1.18, beside references on the same lists:
#   floor    wc -w reading the list (just reading its words)
#   peer     xxd -r applying the same changes as a hexdump ("offset: byte")
#   durable  the peer forcing its file to disk before it ends, in its own
#            process, as the program forces GAME.DAT (fsync_on_close.cpp,
#            preloaded into xxd)
# and zelvik-list check and undo --force on the same lists, and check of a
# made list with its trailer. It checks that
# the program's GAME.DAT and the peer's are byte-identical, then times 10^5
# records scattered over a sparse 4 GiB GAME.DAT (release from the menu) for
# time and peak memory, the refusal of a list that is an endless word, and
# prints every target with met or MISSED. When MinGW-w64 and Wine are
# there, the Windows build is timed under Wine at 10^6 records too, as a
# figure without a target.
#
#   bash bench/run.sh [RUNS]     RUNS timed rounds (default 11), each with one
#                                run of every command
#
# Before each timed run a prepare step (not timed) gives the command a fresh
# copy of its file, flushed to disk as a player's file is: otherwise the
# program's fsync would pay for the copy's dirty pages. Each run is timed
# from a fork to the end of the command, the same for every command.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
sizes=(1000 10000 100000 1000000)
length=1212321

for tool in xxd wc awk cmp sync c++; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
prog=$PWD/build-bench/zelvik-update
list=$PWD/build-bench/zelvik-list
fsync_shim=$PWD/build-bench/fsync_on_close.so
c++ -O2 -shared -fPIC bench/fsync_on_close.cpp -o "$fsync_shim" -ldl

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$length" /dev/urandom >"$work/orig.dat"

# One timed run of a command in a directory: the prepare step (not timed),
# then the command, timed from a fork to its end, started with the library
# preload preloaded when one is given. Prints the seconds.
time_once() {
    local dir=$1 prepare=$2 cmd=$3 preload=${4:-}
    eval "$prepare"
    local start=$EPOCHREALTIME
    # check ends with 3 on a list with mistakes, as random lists have.
    (cd "$dir" && { [ -z "$preload" ] || export LD_PRELOAD=$preload; } && eval "exec $cmd") >/dev/null 2>&1 || true
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Times the jobs named in the array jobs (each with dir_X, prep_X, cmd_X
# and pre_X set) in rounds, one run of each job a round, so that a drift
# of the machine's speed falls on all of them alike; a first round is not
# counted. Sets med[X] to each job's median and round[X] to its times,
# round by round.
declare -A med round
time_rounds() {
    local r j d p c l
    for j in "${jobs[@]}"; do round[$j]=; done
    for ((r = 0; r <= runs; r++)); do
        for j in "${jobs[@]}"; do
            d=dir_$j p=prep_$j c=cmd_$j l=pre_$j
            t=$(time_once "${!d}" "${!p}" "${!c}" "${!l:-}")
            ((r == 0)) || round[$j]+="$t "
        done
    done
    for j in "${jobs[@]}"; do med[$j]=$(tr ' ' '\n' <<<"${round[$j]}" | grep . | median); done
}

# The median of the ratios a/b of two lists of times, round by round: the
# two runs of a round met the same state of the machine.
ratio() { paste -d' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{ print $1 / $2 }' | median; }

# Peak resident memory in KiB of one run of a command in a directory.
peak_kib() {
    if [ -x /usr/bin/time ]; then
        (cd "$1" && /usr/bin/time -f %M bash -c "$2 >/dev/null" 2>&1 >/dev/null | tail -n 1)
    else
        echo n/a
    fi
}

echo "zelvik-update benchmark: GAME.DAT of $length bytes, $runs rounds of runs of each command;"
echo "median wall times in s, and the medians of the rounds' ratios"
printf '%9s %7s %8s %8s %8s %8s %8s %8s %10s %9s %9s %9s\n' records list_MB program floor peer durable \
    check undo prog/floor peer/prog prog/dur peak_KiB

declare -A t_prog t_floor t_peer t_dur t_check t_undo mem r_floor r_peer r_dur r_check r_undo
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

    prep_prog="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat"
    prep_peer="cp $work/orig.dat $work/peer.dat && sync $work/peer.dat"
    prep_undo="cp $work/updated-$n.dat $dir/game.dat && sync $dir/game.dat"
    run_peer="xxd -r $work/hex-$n $work/peer.dat"

    # Same result as the peer, byte for byte.
    eval "$prep_prog" && (cd "$dir" && "$prog" >"$work/out")
    grep -q '^Update finished\.$' "$work/out" || { echo "bench: the program failed:" >&2; cat "$work/out" >&2; exit 1; }
    cp "$dir/game.dat" "$work/updated-$n.dat"
    eval "$prep_peer" && LD_PRELOAD=$fsync_shim $run_peer
    cmp -s "$dir/game.dat" "$work/peer.dat" || { echo "bench: result differs from xxd -r at $n records" >&2; exit 1; }
    # undo gives the original back.
    (cd "$dir" && "$list" undo --force >/dev/null)
    cmp -s "$dir/game.dat" "$work/orig.dat" || { echo "bench: undo did not restore the file at $n records" >&2; exit 1; }

    dir_prog=$dir prep_prog=$prep_prog cmd_prog=$prog
    dir_floor=$dir prep_floor=true cmd_floor="wc -w changes.118"
    dir_peer=$dir prep_peer=$prep_peer cmd_peer=$run_peer
    dir_dur=$dir prep_dur=$prep_peer cmd_dur=$run_peer pre_dur=$fsync_shim
    dir_check=$dir prep_check=$prep_prog cmd_check="$list check"
    dir_undo=$dir prep_undo=$prep_undo cmd_undo="$list undo --force"
    jobs=(prog floor peer dur check undo)
    time_rounds
    t_prog[$n]=${med[prog]} t_floor[$n]=${med[floor]} t_peer[$n]=${med[peer]}
    t_dur[$n]=${med[dur]} t_check[$n]=${med[check]} t_undo[$n]=${med[undo]}
    r_floor[$n]=$(ratio "${round[prog]}" "${round[floor]}") r_peer[$n]=$(ratio "${round[peer]}" "${round[prog]}")
    r_dur[$n]=$(ratio "${round[prog]}" "${round[dur]}") r_check[$n]=$(ratio "${round[check]}" "${round[prog]}")
    r_undo[$n]=$(ratio "${round[undo]}" "${round[prog]}")
    eval "$prep_prog"
    mem[$n]=$(peak_kib "$dir" "$prog")
    awk -v n="$n" -v mb="$(wc -c <"$dir/changes.118")" -v p="${t_prog[$n]}" -v f="${t_floor[$n]}" \
        -v q="${t_peer[$n]}" -v d="${t_dur[$n]}" -v c="${t_check[$n]}" -v u="${t_undo[$n]}" -v m="${mem[$n]}" \
        -v rf="${r_floor[$n]}" -v rq="${r_peer[$n]}" -v rd="${r_dur[$n]}" \
        'BEGIN { printf "%9d %7.1f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %10.2f %9.2f %9.2f %9s\n",
                 n, mb / 1e6, p, f, q, d, c, u, rf, rq, rd, m }'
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
eval "$prep_sparse"
all_runs=$runs
runs=3  # each run writes some 400 MB of blocks
dir_sparse=$sparse cmd_sparse="bash -c 'echo 2 | $prog'"
jobs=(sparse)
time_rounds
t_sparse=${med[sparse]}
runs=$all_runs
eval "$prep_sparse"
mem_sparse=$(peak_kib "$sparse" "echo 2 | $prog")
echo
echo "sparse 4 GiB GAME.DAT, 10^5 scattered records: $t_sparse s, peak memory $mem_sparse KiB"

# check of a list that make wrote, with its trailer: the whole of GAME.DAT
# is hashed and compared with the digest of the file the list was made
# from, on the 1.2 MB file and on a sparse 4 GiB one (a figure each, no
# target).
trailer=$work/trailer
mkdir -p "$trailer/small" "$trailer/big"
cp "$work/orig.dat" "$trailer/small/game.dat"
cp "$work/orig.dat" "$trailer/small/new.dat"
printf '\x5A' | dd of="$trailer/small/new.dat" bs=1 seek=1000 conv=notrunc 2>/dev/null
(cd "$trailer/small" && "$list" make game.dat new.dat >changes.118)
truncate -s 4G "$trailer/big/game.dat"
truncate -s 4G "$trailer/big/new.dat"
printf '\x5A' | dd of="$trailer/big/new.dat" bs=1 seek=1000 conv=notrunc 2>/dev/null
(cd "$trailer/big" && "$list" make game.dat new.dat >changes.118)
for d in small big; do
    (cd "$trailer/$d" && "$list" check -g game.dat changes.118 | tail -n 1 | grep -q 'byte for byte') ||
        { echo "bench: check did not find $d/game.dat byte for byte the file its list was made from" >&2; exit 1; }
done
dir_tsmall=$trailer/small prep_tsmall=true cmd_tsmall="$list check -g game.dat changes.118"
dir_tbig=$trailer/big prep_tbig=true cmd_tbig="$list check -g game.dat changes.118"
all_runs=$runs
runs=3
jobs=(tsmall tbig)
time_rounds
runs=$all_runs
echo "check with a trailer (the whole file hashed): 1.2 MB GAME.DAT ${med[tsmall]} s; sparse 4 GiB GAME.DAT ${med[tbig]} s"

# The Windows build under Wine at 10^6 records, with the same result; and
# Wine's start alone, as zelvik-list --version takes it.
big=1000000
win_cc=x86_64-w64-mingw32-g++-posix
if command -v "$win_cc" >/dev/null && command -v wine >/dev/null; then
    cmake -S . -B build-bench-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-bench-win -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
    export WINEPREFIX=$PWD/build-bench-win/wine-prefix WINEARCH=win64 WINEDEBUG=-all
    if [ ! -d "$WINEPREFIX" ]; then
        wineboot --init >/dev/null 2>&1 || true
        wineserver -w || true
    fi
    wineserver -p 120 || true  # one server for all the runs, so that none pays its start
    dir=$work/game-$big
    prep_win="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat"
    win="wine $PWD/build-bench-win/zelvik-update.exe"
    eval "$prep_win"
    if ! (cd "$dir" && $win >"$work/out" 2>&1) || ! grep -q '^Update finished\.' "$work/out"; then
        echo "bench: the Windows build did not run under Wine:" >&2
        cat "$work/out" >&2
    else
        cmp -s "$dir/game.dat" "$work/updated-$big.dat" || { echo "bench: the Windows build's result differs" >&2; exit 1; }
        dir_win=$dir prep_win=$prep_win cmd_win=$win
        dir_wine=$dir prep_wine=true cmd_wine="wine $PWD/build-bench-win/zelvik-list.exe --version"
        jobs=(win wine)
        time_rounds
        echo "Windows build under Wine, 10^6 records: ${med[win]} s; Wine's start alone ${med[wine]} s" \
            "(the Linux build: ${t_prog[$big]} s)"
    fi
    wineserver -k || true
fi
# A list that is an endless stream without white space (/dev/zero): its
# first word is refused as soon as it is too long.
endless=$work/endless
mkdir -p "$endless"
cp "$work/orig.dat" "$endless/game.dat"
ln -s /dev/zero "$endless/changes.118"
(cd "$endless" && "$prog" >"$work/out") || true
grep -q 'more than 11 characters' "$work/out" || { echo "bench: the endless list was not refused:" >&2; cat "$work/out" >&2; exit 1; }
dir_endless=$endless prep_endless=true cmd_endless="bash -c '$prog || true'"
jobs=(endless)
time_rounds
t_endless=${med[endless]}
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
echo "Targets (each ratio the median of the rounds' ratios):"
awk -v d3="${r_dur[1000]}" -v d4="${r_dur[10000]}" -v f="${r_floor[$big]}" -v q="${r_peer[$big]}" \
    -v c="${r_check[$big]}" -v u="${r_undo[$big]}" -v ms="$mem_sparse" -v m="${mem[$big]}" -v d5="$dev5" \
    -v d6="$dev6" -v e="$t_endless" '
    function verdict(ok) { if (!ok) missed = 1; return ok ? "met" : "MISSED" }
    BEGIN {
        printf("  10^3: program/durable peer    %6.2f   (at most 1.0)   %s\n", d3, verdict(d3 <= 1.0))
        printf("  10^4: program/durable peer    %6.2f   (at most 0.5)   %s\n", d4, verdict(d4 <= 0.5))
        printf("  10^6: program/floor           %6.2f   (at most 1.5)   %s\n", f, verdict(f <= 1.5))
        printf("  10^6: peer/program            %6.2f   (at least 3)    %s\n", q, verdict(q >= 3))
        printf("  10^6: undo --force/program    %6.2f   (at most 1.25)  %s\n", u, verdict(u <= 1.25))
        printf("  10^6: check/program           %6.2f   (at most 1.25)  %s\n", c, verdict(c <= 1.25))
        if (m != "n/a")
            printf("  10^6: peak memory             %6.1f MiB (at most 16) %s\n", m / 1024, verdict(m <= 16384))
        if (ms != "n/a")
            printf("  sparse 4 GiB: peak memory     %6.1f MiB (at most 16) %s\n", ms / 1024, verdict(ms <= 16384))
        printf("  off the line                  %.1f %% and %.1f %% (within 15) %s\n", d5, d6,
               verdict(d5 <= 15 && d6 <= 15))
        printf("  endless first word refused   %6.3f s  (at most 0.1) %s\n", e, verdict(e <= 0.1))
        exit missed ? 3 : 0
    }' || { echo "bench: a target was missed" >&2; exit 3; }
