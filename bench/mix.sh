#!/usr/bin/env bash
# Many runs at once in one game folder: N commands (default 800), P at a
# time (default 4), a random mix of zelvik-list backup, restore, restore
# --anyway and check, and of another program's doings (GAME.BAK removed,
# GAME.DAT replaced by a whole other copy). After each command its worker
# looks at GAME.DAT and GAME.BAK: each must be whole, one of the two files
# the folder ever holds (or GAME.BAK absent). At the end: the counts of
# each command's statuses, the files seen mixed (none), the runs that said
# "cannot rename" (none), and the temporary files left (none).
#
#   bash bench/mix.sh [N] [P] [ZELVIK_LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-800}
p=${2:-4}
list=${3:-$PWD/build/zelvik-list}
[ -x "$list" ] || { echo "no $list: build first (cmake -S . -B build && cmake --build build)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir game
python3 - <<'EOF'
data = bytearray((i * 31 + 7) & 255 for i in range(1212321))
open('a.dat', 'wb').write(data)
for pos in range(0x1F0, 1212321, 4099):
    data[pos] ^= 0xA5
open('b.dat', 'wb').write(data)
EOF
"$list" make a.dat b.dat > game/changes.118
cp a.dat game/game.dat

# One command, chosen by its number; its words and status go to log/K.
one() {
    local k=$1 r=$((RANDOM % 20)) out status=0
    cd game
    case $r in
        0|1|2|3|4|5) cmd=backup ;;
        6|7|8|9) cmd=restore ;;
        10|11) cmd="restore --anyway" ;;
        12|13|14|15) cmd=check ;;
        16|17) cmd=remove-bak ;;
        *) cmd=replace-dat ;;
    esac
    case $cmd in
        remove-bak) rm -f game.bak ;;
        replace-dat) cp ../"$([ $((RANDOM % 2)) = 0 ] && echo a || echo b)".dat game.dat.other.$k &&
                     mv -f game.dat.other.$k game.dat ;;
        *) out=$("$ZL" $cmd 2>&1) || status=$? ;;
    esac
    printf '%s\t%s\t%s\n' "$cmd" "$status" "${out//$'\n'/ | }" > ../log/$k
    # Each file read once, through one open file (a name replaced meanwhile
    # would give two files to two reads); one removed meanwhile is not seen.
    for f in game.dat game.bak; do
        cat "$f" > ../snap.$k 2>/dev/null || continue
        cmp -s ../snap.$k ../a.dat || cmp -s ../snap.$k ../b.dat || echo "$f" > ../mixed/$k.$f
    done
    rm -f ../snap.$k
    return 0
}
export -f one
export ZL=$list
mkdir log mixed
seq 1 "$n" | xargs -P "$p" -I{} bash -c 'one {}'

echo "$n commands, $p at a time"
cut -f1,2 log/* | sort | uniq -c | awk '{printf "  %-18s status %s: %d\n", $2 ($3 ~ /^[0-9]+$/ ? "" : " " $3), $NF, $1}'
echo "  files seen mixed: $(ls mixed | wc -l)"
echo "  runs that said \"cannot rename\": $(cat log/* | grep -c 'cannot rename' || true)"
echo "  temporary files left: $(find game -name '*.tmp' | wc -l)"
ls mixed | head -5
echo "what the runs that did not end with status 0 said, most often first:"
awk -F'\t' '$2 != 0 { print $1 " (" $2 "): " $3 }' log/* | sed -E 's/[0-9][0-9,]* bytes/N bytes/g' | sort | uniq -c |
    sort -rn | head -12
