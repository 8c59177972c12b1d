#!/usr/bin/env bash
# Times zelvik-update on random change lists of 10^3 to 10^6 records against
# a GAME.DAT of release 1.18, beside references on the same lists:
#   floor    wc -w reading the list (just reading its words)
#   peer     xxd -r applying the same changes as a hexdump ("offset: byte")
#   durable  the peer, then its file forced to disk by the timing harness
#            itself, as the program forces GAME.DAT (no preloaded library,
#            no extra process)
#   limit    the machine's limit: the list's bytes read, GAME.DAT's pages
#            written and forced to disk once
#   vector   the speed anchor bench/vector_parser.cpp: the same update by a
#            short vector loop (the list read, its records checked and
#            decoded sixteen bytes at a look, the changed pages written and
#            forced to disk once), checked first on a table of lists to write
#            the updater's bytes (bench/vector_check.sh)
# and zelvik-list check and undo --force on the same lists, and check of a
# made list with its trailer (on a sparse 4 GiB file, against one SHA-256
# pass of it); the updater against the vector parser at 10^6
# records in rounds of the two alone; 10^7 records against wc -w and the
# vector parser; the instructions a record costs at 10^6, the updater's and
# the vector parser's (cachegrind, when valgrind is there). It checks that
# the program's GAME.DAT, the peer's and the vector parser's are
# byte-identical, then times 10^5
# records scattered over a sparse 4 GiB GAME.DAT (release from the menu) for
# time and peak memory, the refusal of a list that is an endless word, and
# prints every goal beside its figure with met or MISSED. The Windows build
# under Wine (with MinGW-w64 and Wine there) is timed at 10^6 records too,
# as a figure beside the native one, without a goal; the WebAssembly core
# under Node (with Emscripten and Node there) at 10^6 records against the
# native updater, Node's own start taken off.
#
#   bash bench/run.sh [RUNS]     RUNS timed rounds (default 11), each with one
#                                run of every command; check, undo --force and
#                                the limit against the updater at 10^6 records
#                                also in 3 x RUNS rounds (at least 21) of the
#                                four alone, and the updater against the
#                                vector parser in as many rounds of the two
#
# Before each timed run a prepare step (not timed) gives the command a fresh
# copy of its file, flushed to disk as a player's file is: otherwise the
# program's fsync would pay for the copy's dirty pages. Every run is timed by
# bench/harness.cpp from a fork to the end of the command, the same for
# every command.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
sizes=(1000 10000 100000 1000000)
length=1212321

for tool in xxd wc awk cmp sync c++ od truncate sha256sum; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELVIK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
prog=$PWD/build-bench/zelvik-update
list=$PWD/build-bench/zelvik-list
harness=$PWD/build-bench/harness
c++ -std=c++17 -O2 bench/harness.cpp -o "$harness"
vec=$PWD/build-bench/vector_parser
c++ -std=c++17 -O2 bench/vector_parser.cpp -o "$vec"
# The anchor is worth a ratio only while it writes the updater's bytes.
bash bench/vector_check.sh "$prog" "$vec"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$length" /dev/urandom >"$work/orig.dat"

# One timed run of a command in a directory: the prepare step (not timed),
# then the command, timed by the harness from a fork to its end, and, when a
# file is named, the harness forcing that file to disk after it. Prints the
# seconds. (A command's status is not looked at: check ends with 3 on a
# list with mistakes, as random lists have.)
time_once() {
    local dir=$1 prepare=$2 cmd=$3 sync_file=${4:--}
    eval "$prepare"
    # The limit is timed inside the harness: its own start is no part of it.
    if [[ $cmd == limit\ * ]]; then
        (cd "$dir" && eval "\"\$harness\" $cmd")
        return
    fi
    eval "\"\$harness\" run \"\$dir\" \"\$sync_file\" $cmd"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Times the jobs named in the array jobs (each with dir_X, prep_X, cmd_X
# and sync_X set) in rounds, one run of each job a round, so that a drift
# of the machine's speed falls on all of them alike; a first round is not
# counted. Each round starts one job further on (the jobs in turn, as on a
# circle), so that every job runs first, and after each other one, equally
# often: no job always meets the machine just after a long one, or just
# after the prepare step of another. Sets med[X] to each job's median and
# round[X] to its times, round by round.
declare -A med round
time_rounds() {
    local r j d p c l k n=${#jobs[@]}
    for j in "${jobs[@]}"; do round[$j]=; done
    for ((r = 0; r <= runs; r++)); do
        for ((k = 0; k < n; k++)); do
            j=${jobs[(r + k) % n]}
            d=dir_$j p=prep_$j c=cmd_$j l=sync_$j
            t=$(time_once "${!d}" "${!p}" "${!c}" "${!l:-}")
            ((r == 0)) || round[$j]+="$t "
        done
    done
    for j in "${jobs[@]}"; do med[$j]=$(tr ' ' '\n' <<<"${round[$j]}" | grep . | median); done
}

# The median of the ratios a/b of two lists of times, round by round: the
# two runs of a round met the same state of the machine.
ratio() { ratio_less "$1" "" "$2"; }
# The same for (a - b)/c, the three lists round by round; b empty: a/c.
ratio_less() {
    paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) <(tr ' ' '\n' <<<"$3" | grep .) |
        awk -F'\t' '{ print ($1 - $2) / $3 }' | median
}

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
printf '%9s %7s %8s %8s %8s %8s %8s %8s %8s %8s %10s %9s %9s %10s %9s %9s\n' records list_MB program floor peer durable \
    check undo limit vector prog/floor peer/prog prog/dur prog/limit prog/vec peak_KiB

# A list of n random records into a file. Offsets from 1: an offset of 0
# would end the list. Present values are the file's own, so that check
# finds the list fitting and undo runs.
make_list() {
    od -An -v -tx1 -w1 "$work/orig.dat" | awk -v n="$1" -v len="$length" '
        { b[NR - 1] = toupper($1) }
        END {
            srand(n)
            for (i = 0; i < n; i++) {
                p = 1 + int(rand() * (len - 1))
                printf "%08X: %s %02X\n", p, b[p], int(rand() * 256)
            }
        }' >"$2"
}

declare -A t_prog t_floor t_peer t_dur t_check t_undo t_limit t_vec mem r_floor r_peer r_dur r_check r_undo r_limit r_vec
for n in "${sizes[@]}"; do
    dir=$work/game-$n
    mkdir -p "$dir"
    make_list "$n" "$dir/changes.118"
    awk '{ print $1, $3 }' "$dir/changes.118" >"$work/hex-$n"

    prep_prog="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat"
    prep_peer="cp $work/orig.dat $work/peer.dat && sync $work/peer.dat"
    prep_undo="cp $work/updated-$n.dat $dir/game.dat && sync $dir/game.dat"
    run_peer="xxd -r $work/hex-$n $work/peer.dat"

    # Same result as the peer, byte for byte.
    eval "$prep_prog" && (cd "$dir" && "$prog" >"$work/out")
    grep -q '^Update finished\.$' "$work/out" || { echo "bench: the program failed:" >&2; cat "$work/out" >&2; exit 1; }
    cp "$dir/game.dat" "$work/updated-$n.dat"
    eval "$prep_peer" && $run_peer
    cmp -s "$dir/game.dat" "$work/peer.dat" || { echo "bench: result differs from xxd -r at $n records" >&2; exit 1; }
    eval "$prep_prog" && (cd "$dir" && "$vec" changes.118 game.dat)
    cmp -s "$dir/game.dat" "$work/updated-$n.dat" ||
        { echo "bench: the vector parser's result differs from the updater's at $n records" >&2; exit 1; }
    cp "$work/updated-$n.dat" "$dir/game.dat"
    # undo gives the original back.
    (cd "$dir" && "$list" undo --force >/dev/null)
    cmp -s "$dir/game.dat" "$work/orig.dat" || { echo "bench: undo did not restore the file at $n records" >&2; exit 1; }

    dir_prog=$dir prep_prog=$prep_prog cmd_prog=$prog
    dir_floor=$dir prep_floor=true cmd_floor="wc -w changes.118"
    dir_peer=$dir prep_peer=$prep_peer cmd_peer=$run_peer
    dir_dur=$dir prep_dur=$prep_peer cmd_dur=$run_peer sync_dur=$work/peer.dat
    dir_limit=$dir prep_limit=$prep_prog cmd_limit="limit changes.118 game.dat"
    dir_check=$dir prep_check=$prep_prog cmd_check="$list check"
    dir_undo=$dir prep_undo=$prep_undo cmd_undo="$list undo --force"
    dir_vec=$dir prep_vec=$prep_prog cmd_vec="$vec changes.118 game.dat"
    jobs=(prog check undo floor peer dur limit vec)
    time_rounds
    t_prog[$n]=${med[prog]} t_floor[$n]=${med[floor]} t_peer[$n]=${med[peer]}
    t_dur[$n]=${med[dur]} t_check[$n]=${med[check]} t_undo[$n]=${med[undo]} t_limit[$n]=${med[limit]}
    t_vec[$n]=${med[vec]} r_vec[$n]=$(ratio "${round[prog]}" "${round[vec]}")
    r_floor[$n]=$(ratio "${round[prog]}" "${round[floor]}") r_peer[$n]=$(ratio "${round[peer]}" "${round[prog]}")
    r_dur[$n]=$(ratio "${round[prog]}" "${round[dur]}") r_check[$n]=$(ratio "${round[check]}" "${round[prog]}")
    r_undo[$n]=$(ratio "${round[undo]}" "${round[prog]}") r_limit[$n]=$(ratio "${round[prog]}" "${round[limit]}")
    eval "$prep_prog"
    mem[$n]=$(peak_kib "$dir" "$prog")
    awk -v n="$n" -v mb="$(wc -c <"$dir/changes.118")" -v p="${t_prog[$n]}" -v f="${t_floor[$n]}" \
        -v q="${t_peer[$n]}" -v d="${t_dur[$n]}" -v c="${t_check[$n]}" -v u="${t_undo[$n]}" -v m="${mem[$n]}" \
        -v rf="${r_floor[$n]}" -v rq="${r_peer[$n]}" -v rd="${r_dur[$n]}" -v l="${t_limit[$n]}" -v rl="${r_limit[$n]}" \
        -v v="${t_vec[$n]}" -v rv="${r_vec[$n]}" \
        'BEGIN { printf "%9d %7.1f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %10.2f %9.2f %9.2f %10.1f %9.2f %9s\n",
                 n, mb / 1e6, p, f, q, d, c, u, l, v, rf, rq, rd, rl, rv, m }'
done

big=1000000

# check, undo --force and the machine's limit against the updater at 10^6
# records. Their runs take some 70 ms (the limit's some 5 ms), which a
# machine shared with other work moves by a third from one run to the next,
# and in the table's rounds runs of the peer, seconds each, lie between them
# and the updater's run they are compared with (after such runs the
# updater's own run was measured half as long again as in a series of the
# short commands alone). Here the four alone, in rounds of one run each,
# back to back (each round starting one further on), 3 x RUNS rounds and at
# least 21: each ratio the median of the rounds' ratios. Nothing else changes: the same
# list and prepare steps as in the table, every command timed whole from a
# fork to its end.
dir=$work/game-$big
dir_prog=$dir prep_prog="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat" cmd_prog=$prog
dir_check=$dir prep_check=$prep_prog cmd_check="$list check"
dir_undo=$dir prep_undo="cp $work/updated-$big.dat $dir/game.dat && sync $dir/game.dat" cmd_undo="$list undo --force"
all_runs=$runs
runs=$((3 * runs > 21 ? 3 * runs : 21))
pair_runs=$runs
dir_limit=$dir prep_limit=$prep_prog cmd_limit="limit changes.118 game.dat"
jobs=(prog check undo limit)
time_rounds
runs=$all_runs
r_check6=$(ratio "${round[check]}" "${round[prog]}") r_undo6=$(ratio "${round[undo]}" "${round[prog]}")
r_limit6=$(ratio "${round[prog]}" "${round[limit]}")
echo
echo "10^6 records, the four alone in $pair_runs rounds: program ${med[prog]} s, check ${med[check]} s" \
    "(ratio $r_check6), undo --force ${med[undo]} s (ratio $r_undo6), the machine's limit ${med[limit]} s" \
    "(the program $r_limit6 times it)"

# The updater against the vector parser at 10^6 records: both take some
# 10 to 70 ms, short runs that the table's long ones would disturb as they
# disturb check and undo (above). The two alone, in as many rounds, each
# ratio the median of the rounds' ratios; the same list and prepare step.
dir_vec=$dir prep_vec=$prep_prog cmd_vec="$vec changes.118 game.dat"
all_runs=$runs
runs=$pair_runs
jobs=(prog vec)
time_rounds
runs=$all_runs
r_vec6=$(ratio "${round[prog]}" "${round[vec]}")
echo "10^6 records, the updater and the vector parser alone in $pair_runs rounds: program ${med[prog]} s," \
    "vector parser ${med[vec]} s (the program $r_vec6 times it)"

# 10^7 records (160 MB of list) against wc -w, in fewer rounds.
n7=10000000
dir7=$work/game-$n7
mkdir -p "$dir7"
make_list "$n7" "$dir7/changes.118"
dir_prog7=$dir7 prep_prog7="cp $work/orig.dat $dir7/game.dat && sync $dir7/game.dat" cmd_prog7=$prog
dir_floor7=$dir7 prep_floor7=true cmd_floor7="wc -w changes.118"
eval "$prep_prog7" && (cd "$dir7" && "$prog" >"$work/out")
grep -q '^Update finished\.$' "$work/out" || { echo "bench: the program failed at 10^7 records:" >&2; cat "$work/out" >&2; exit 1; }
cp "$dir7/game.dat" "$work/updated-$n7.dat"
eval "$prep_prog7" && (cd "$dir7" && "$vec" changes.118 game.dat)
cmp -s "$dir7/game.dat" "$work/updated-$n7.dat" ||
    { echo "bench: the vector parser's result differs from the updater's at 10^7 records" >&2; exit 1; }
rm -f "$work/updated-$n7.dat"
dir_vec7=$dir7 prep_vec7=$prep_prog7 cmd_vec7="$vec changes.118 game.dat"
all_runs=$runs
runs=$(((runs + 1) / 2))
jobs=(prog7 floor7 vec7)
time_rounds
runs=$all_runs
r_floor7=$(ratio "${round[prog7]}" "${round[floor7]}")
r_vec7=$(ratio "${round[prog7]}" "${round[vec7]}")
rm -f "$dir7/changes.118"
echo
echo "10^7 records: program ${med[prog7]} s, floor ${med[floor7]} s, vector parser ${med[vec7]} s" \
    "(the program $r_vec7 times it)"

# The instructions of a run at 10^6 records, the whole run divided by the
# records: the same count on any machine and under any load.
# The vector parser's beside it, on the same list.
ipr=n/a vec_ipr=n/a
if command -v valgrind >/dev/null; then
    dir=$work/game-$big
    refs_of() {
        cp "$work/orig.dat" "$dir/game.dat"
        (cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            sed -n 's/.*I *refs: *//p' | tr -d ,)
    }
    refs=$(refs_of "$prog")
    ipr=$(awk -v r="$refs" -v n="$big" 'BEGIN { printf "%.0f", r / n }')
    vec_refs=$(refs_of "$vec" changes.118 game.dat)
    vec_ipr=$(awk -v r="$vec_refs" -v n="$big" 'BEGIN { printf "%.0f", r / n }')
    echo "instructions at 10^6 records (cachegrind): $refs, $ipr a record;" \
        "the vector parser $vec_refs, $vec_ipr a record"
fi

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
# check hashes the 4 GiB file twice in one pass (as the update and as an undo
# would leave it), its two digests side by side; it is held to one SHA-256
# pass of the same file by the program's own hashing: an undo of that list
# on a GAME.DAT it makes that differs elsewhere too, refused after the one
# digest of the file undone (nothing written). sha256sum of the file is
# timed beside it, without a goal.
mkdir -p "$trailer/one"
truncate -s 4G "$trailer/one/game.dat"
printf '\x5A' | dd of="$trailer/one/game.dat" bs=1 seek=1000 conv=notrunc 2>/dev/null
printf '\x11' | dd of="$trailer/one/game.dat" bs=1 seek=$((1 << 31)) conv=notrunc 2>/dev/null
cp "$trailer/big/changes.118" "$trailer/one/changes.118"
refusal=$(cd "$trailer/one" && "$list" undo -g game.dat changes.118 2>&1 >/dev/null || true)
grep -q 'refused, nothing written: undone' <<<"$refusal" ||
    { echo "bench: the undo on one/game.dat was not refused after its digest: $refusal" >&2; exit 1; }
dir_tsmall=$trailer/small prep_tsmall=true cmd_tsmall="$list check -g game.dat changes.118"
dir_tbig=$trailer/big prep_tbig=true cmd_tbig="$list check -g game.dat changes.118"
dir_tone=$trailer/one prep_tone=true cmd_tone="bash -c '$list undo -g game.dat changes.118 2>/dev/null || true'"
dir_tsum=$trailer/big prep_tsum=true cmd_tsum="bash -c 'sha256sum game.dat >/dev/null'"
all_runs=$runs
runs=5
jobs=(tsmall tbig tone tsum)
time_rounds
runs=$all_runs
r_trailer=$(ratio "${round[tbig]}" "${round[tone]}")
echo "check with a trailer (the whole file hashed): 1.2 MB GAME.DAT ${med[tsmall]} s; sparse 4 GiB GAME.DAT ${med[tbig]} s;"
echo "one SHA-256 pass of the 4 GiB file: the program's own (a refused undo) ${med[tone]} s, sha256sum ${med[tsum]} s;" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$trailer"/big/*.dat "$trailer"/one/game.dat  # 12 GiB of sparse files

# The Windows builds (64 and 32 bit) under Wine at 10^6 records, with the
# same result; and Wine's start alone, as zelvik-list --version takes it.
# Sets win_figure[name].
declare -A win_figure
windows_build() {
    local name=$1 cc=$2 toolchain=$3 arch=$4 host=$5 build=build-bench-$1 nettle
    win_figure[$name]="not measured (needs $cc and Wine)"
    command -v "$cc" >/dev/null && command -v wine >/dev/null || return 0
    # SHA-256 comes from Nettle, built for the target from Debian's source.
    if ! nettle=$(bash scripts/nettle.sh "$host"); then
        win_figure[$name]="not measured (Nettle for $host could not be built)"
        return 0
    fi
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNETTLE_ROOT="$nettle" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
    (
        export WINEPREFIX=$PWD/$build/wine-prefix WINEARCH=$arch WINEDEBUG=-all
        if [ ! -d "$WINEPREFIX" ]; then
            wineboot --init >/dev/null 2>&1 || true
            wineserver -w || true
        fi
        wineserver -p 120 || true  # one server for all the runs, so that none pays its start
        dir=$work/game-$big
        prep_win="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat"
        win="wine $PWD/$build/zelvik-update.exe"
        # A first run finishes making a new prefix (wineboot may not, for
        # 32 bits); only the next one counts. A prefix left half made (by a
        # run cut short) is made afresh once.
        try_win() {
            eval "$prep_win"
            (cd "$dir" && $win >/dev/null 2>&1) || true
            eval "$prep_win"
            (cd "$dir" && $win >"$work/out" 2>&1) && grep -q '^Update finished\.' "$work/out"
        }
        if ! try_win; then
            wineserver -k || true
            rm -rf "$WINEPREFIX"
            wineboot --init >/dev/null 2>&1 || true
            wineserver -w || true
            wineserver -p 120 || true
        fi
        if ! try_win; then
            echo "bench: the Windows build $name did not run under Wine:" >&2
            cat "$work/out" >&2
            echo "did not run" >"$work/win-$name"
        else
            cmp -s "$dir/game.dat" "$work/updated-$big.dat" ||
                { echo "bench: the Windows build $name's result differs" >&2; exit 1; }
            dir_win=$dir prep_win=$prep_win cmd_win=$win
            dir_wine=$dir prep_wine=true cmd_wine="wine $PWD/$build/zelvik-list.exe --version"
            all_runs=$runs
            runs=$(((runs + 1) / 2))
            jobs=(win wine)
            time_rounds
            echo "${med[win]} s (Wine's start alone ${med[wine]} s)" >"$work/win-$name"
        fi
        wineserver -k || true
    ) || exit 1
    win_figure[$name]=$(cat "$work/win-$name")
}
windows_build win64 x86_64-w64-mingw32-g++-posix cmake/mingw-w64-x86_64.cmake win64 x86_64-w64-mingw32
windows_build win32 i686-w64-mingw32-g++-posix cmake/mingw-w64-i686.cmake win32 i686-w64-mingw32

# The WebAssembly core under Node at 10^6 records, with the same result,
# against the native updater in the same rounds. Node's own start (node -e
# 0, some 25 ms here: about the native updater's whole run) is no
# part of the core and no code of this project can shorten it: the goal is
# held by the core's time, the run less Node's start round by round, and
# the whole run's ratio is shown beside it. Short runs, timed alone in as
# many rounds as check and undo (above).
wasm_figure="not measured (needs Emscripten and Node)" r_wasm=n/a
if command -v emcmake >/dev/null && command -v node >/dev/null; then
    wasm_js=$PWD/build-bench-wasm/zelvik-update.js
    if bash scripts/web.sh build-bench-wasm >/dev/null; then
        dir=$work/game-$big
        prep_wasm="cp $work/orig.dat $dir/game.dat && sync $dir/game.dat"
        eval "$prep_wasm"
        (cd "$dir" && node "$wasm_js" >"$work/out" 2>&1) || true
        if ! grep -q '^Update finished\.$' "$work/out"; then
            echo "bench: the WebAssembly core did not run under Node:" >&2
            cat "$work/out" >&2
            wasm_figure="did not run"
        else
            cmp -s "$dir/game.dat" "$work/updated-$big.dat" || { echo "bench: the WebAssembly core's result differs" >&2; exit 1; }
            # Node as a player's machine starts it: a machine may name
            # extra certificates for Node to load at every start (this one
            # does, some 25 ms a start), which the programs, making no
            # connection, never use.
            dir_wasm=$dir prep_wasm=$prep_wasm cmd_wasm="env -u NODE_EXTRA_CA_CERTS node $wasm_js"
            dir_node=$dir prep_node=true cmd_node="env -u NODE_EXTRA_CA_CERTS node -e 0"
            dir_prog=$dir prep_prog=$prep_wasm cmd_prog=$prog
            all_runs=$runs
            runs=$pair_runs
            jobs=(wasm node prog)
            time_rounds
            runs=$all_runs
            r_wasm=$(ratio_less "${round[wasm]}" "${round[node]}" "${round[prog]}")
            r_wasm_whole=$(ratio "${round[wasm]}" "${round[prog]}")
            wasm_figure="${med[wasm]} s, Node's start alone ${med[node]} s, the native updater ${med[prog]} s"
            echo
            echo "10^6 records under Node in $pair_runs rounds: $wasm_figure;" \
                "the whole run $r_wasm_whole times the native one, the core (less Node's start) $r_wasm times"
        fi
    else
        wasm_figure="did not build"
    fi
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
echo
echo "Goals (each ratio the median of the rounds' ratios):"
awk -v f6="${r_floor[$big]}" -v f7="$r_floor7" -v ipr="$ipr" -v l6="$r_limit6" -v d3="${r_dur[1000]}" \
    -v v6="$r_vec6" -v v7="$r_vec7" -v vipr="$vec_ipr" \
    -v c="$r_check6" -v u="$r_undo6" -v m="${mem[$big]}" -v t6="${t_prog[$big]}" -v win64="${win_figure[win64]}" -v win32="${win_figure[win32]}" \
    -v wasm="$wasm_figure" -v rw="$r_wasm" -v d4="${r_dur[10000]}" -v q="${r_peer[$big]}" -v ms="$mem_sparse" -v d5="$dev5" \
    -v d6="$dev6" -v e="$t_endless" -v tr="$r_trailer" '
    function verdict(ok) { if (!ok) missed = 1; return ok ? "met" : "MISSED" }
    function row(what, fig, goal, ok) { printf("  %-58s %12s   %-12s %s\n", what, fig, goal, verdict(ok)) }
    BEGIN {
        printf("  %-58s %12s   %-12s\n", "measure", "figure", "goal")
        row("10^6 records: updater / wc -w", sprintf("%.2f", f6), "<= 0.8", f6 <= 0.8)
        row("10^7 records: updater / wc -w", sprintf("%.2f", f7), "<= 0.8", f7 <= 0.8)
        row("10^6 records, 1.2 MB GAME.DAT: updater / vector parser", sprintf("%.2f", v6), "<= 3.5", v6 <= 3.5)
        row("10^7 records: updater / vector parser", sprintf("%.2f", v7), "<= 5", v7 <= 5)
        if (ipr == "n/a")
            printf("  %-58s %12s   %-12s %s\n", "instructions per record at 10^6 (cachegrind)", "n/a", "<= 600", "not measured: needs valgrind")
        else {
            row("instructions per record at 10^6 (cachegrind)", ipr, "<= 600", ipr <= 600)
            printf("  %-58s %12s   (no goal)\n", "  the vector parser'\''s, beside it", vipr)
        }
        row("10^6: updater / the machine'\''s limit", sprintf("%.1f", l6), "<= 20", l6 <= 20)
        row("10^3 records: updater / durable peer", sprintf("%.2f", d3), "<= 1.0", d3 <= 1.0)
        row("10^6: zelvik-list check / updater", sprintf("%.2f", c), "<= 1.15", c <= 1.15)
        row("10^6: undo --force / updater", sprintf("%.2f", u), "<= 1.15", u <= 1.15)
        row("check with a trailer, sparse 4 GiB: check ÷ one SHA-256 pass", sprintf("%.2f", tr), "<= 1.15", tr <= 1.15)
        if (m == "n/a")
            printf("  %-58s %12s   %-12s %s\n", "peak memory at 10^6", "n/a", "<= 16 MiB", "not measured: needs /usr/bin/time")
        else
            row("peak memory at 10^6", sprintf("%.1f MiB", m / 1024), "<= 16 MiB", m <= 16384)
        printf("  10^6 records, beside the native %s s (no goal):\n", t6)
        printf("    Windows build, 64 bit, under Wine: %s\n", win64)
        printf("    Windows build, 32 bit, under Wine: %s\n", win32)
        printf("    WebAssembly core under Node: %s\n", wasm)
        if (rw == "n/a")
            printf("  %-58s %12s   %-12s %s\n", "10^6: WebAssembly core under Node / native, start off", "n/a", "<= 2.5", "not measured: " wasm)
        else
            row("10^6: WebAssembly core under Node / native, start off", sprintf("%.2f", rw), "<= 2.5", rw <= 2.5)
        print "Also:"
        row("10^4 records: updater / durable peer", sprintf("%.2f", d4), "<= 0.5", d4 <= 0.5)
        row("10^6: peer / updater", sprintf("%.2f", q), ">= 3", q >= 3)
        if (ms != "n/a")
            row("sparse 4 GiB: peak memory", sprintf("%.1f MiB", ms / 1024), "<= 16 MiB", ms <= 16384)
        row("times off the line fitted to all sizes, at 10^5 and 10^6", sprintf("%.1f/%.1f %%", d5, d6), "<= 15 %",
            d5 <= 15 && d6 <= 15)
        row("endless first word refused", sprintf("%.3f s", e), "<= 0.1 s", e <= 0.1)
        exit missed ? 3 : 0
    }' || { echo "bench: a goal was missed" >&2; exit 3; }
