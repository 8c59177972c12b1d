#!/usr/bin/env bash
# The benchmark's vector parser (bench/vector_parser.cpp) is an honest
# anchor only while it writes the updater's bytes: on each list of the table
# below both update a copy of the same GAME.DAT of release 1.18, and the two
# copies must be byte-identical, and changed or not as the case says (a
# refused list changes nothing). bench/run.sh runs this first.
#
#   bash bench/vector_check.sh UPDATER PARSER
set -euo pipefail
prog=$(realpath "$1") vec=$(realpath "$2")
length=1212321

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$length" /dev/urandom >"$work/orig.dat"

# n random records in form with CR LF (offsets from 1), lowercase hex with
# lower given; the same n and seed give the same records.
records() {
    awk -v n="$1" -v seed="$2" -v len="$length" -v lower="${3:-}" 'BEGIN {
        srand(seed)
        for (i = 0; i < n; i++) {
            r = sprintf("%08X: %02X %02X", 1 + int(rand() * (len - 1)), int(rand() * 256), int(rand() * 256))
            printf "%s\r\n", lower ? tolower(r) : r
        }
    }'
}

# what the update does to GAME.DAT | name | the list (a command whose output it
# is, the rest of the line)
# The long lists span many of the parser's blocks, so that what ends them
# meets its fast loop, not only its first record.
cases=(
    "changed|records in form, CR LF|records 40000 1"
    "changed|records in form, LF|records 40000 2 | tr -d '\r'"
    "changed|lowercase hex|records 40000 3 lower"
    "changed|end record, then records not applied|records 30000 4; printf '00000000: 00 00\r\n'; records 100 5"
    "changed|a word too short for the width ends the list|records 30000 6; printf '001234: 00 11\r\n'; records 100 7"
    "changed|Ctrl-Z, then records not applied|records 30000 8; printf '\x1a'; records 100 9"
    "changed|Ctrl-Z inside a record's new value|records 30000 10; printf '00001234: 00 A\x1a7\r\n'; records 100 11"
    "changed|Ctrl-Z right after a record's new value|records 30000 12; printf '00001234: 00 A7\x1a\r\n'; records 100 13"
    "same|a record past the end refuses the list|records 30000 14; printf '%08X: 00 11\r\n' $length; records 100 15"
    "changed|a record past the end after the end record|records 300 16; printf '00000000: 00 00\r\n%08X: 00 11\r\n' $length"
    "changed|last record without a line end|records 300 17; printf '00001234: 00 A7'"
    "changed|last record's new value one character|records 300 18; printf '00001234: 00 A'"
    "changed|a one-character new value inside the list|records 300 19; printf '00001234: 00 A\r\n'; records 300 20"
    "changed|records out of form among them|records 300 21; printf '00001234:  00  A7 \r\n\r\n0x001235: 11 b\r\n'; records 300 22"
    "changed|width 4 (first word of 7 characters)|printf '0001F0: 00 5E\r\n'; records 3000 23 | cut -c 3-"
    "changed|width 8 (first word of 11 characters)|printf '00000001F0: 00 5E\r\n'; records 3000 24 | sed 's/^/00/'"
    "same|first word of 3 characters: offset 0|printf '1F: 00 5E\r\n'; records 300 25"
    "same|a first word of 12 characters refuses the list|printf '000000001F0: 00 5E\r\n'; records 300 26"
)

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r expect name make <<<"$c"
    for who in prog vec; do
        mkdir -p "$work/$who"
        cp "$work/orig.dat" "$work/$who/game.dat"
        eval "$make" >"$work/$who/changes.118"
    done
    (cd "$work/prog" && "$prog" >/dev/null) || true
    (cd "$work/vec" && "$vec" changes.118 game.dat 2>/dev/null) || true
    got=same
    cmp -s "$work/orig.dat" "$work/prog/game.dat" || got=changed
    if ! cmp -s "$work/prog/game.dat" "$work/vec/game.dat"; then
        echo "vector_check: $name: the parser's GAME.DAT differs from the updater's" >&2
        failed=1
    elif [ "$got" != "$expect" ]; then
        echo "vector_check: $name: GAME.DAT $got, expected $expect" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "vector parser: the updater's bytes on ${#cases[@]} lists"
