#!/usr/bin/env bash
# Builds zelvik-update and zelvik-list, makes a demo game directory with a
# GAME.DAT of release 1.18 and the change list that turns it into a new
# one, then checks the list, updates, shows the bytes that changed (as the
# list writes them: position from 0 and values in hex), and undoes it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update zelvik-list >/dev/null
export PATH=$PWD/build:$PATH

game=demo-game
rm -rf "$game"
mkdir -p "$game"
cd "$game"
# A GAME.DAT of the length of release 1.18, with varied bytes, and the new
# release's file: the same with four bytes changed.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 1212321; i++) printf "%c", (i * 31 + 7) % 256 }' >game.dat
cp game.dat game.before
cp game.dat game.new
for change in 496:5E 497:4F 74565:FF 1212320:01; do
    printf "\\x${change#*:}" | dd of=game.new bs=1 seek="${change%:*}" conv=notrunc status=none
done

run() {
    echo "\$ $*"
    local status=0
    "$@" || status=$?
    echo "(exit status $status)"
    echo
}

echo "\$ zelvik-list make game.before game.new > changes.118"
zelvik-list make game.before game.new >changes.118
echo "The list it made (offset, present value, new value):"
cat changes.118
echo
run zelvik-list check
run zelvik-update

echo "Bytes changed (position from 0, old and new value, in hex as the list writes them):"
cmp -l game.before game.dat | awk '
    function oct(s,   v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1); return v }
    { printf "  %08X: %02X %02X\n", $1 - 1, oct($2), oct($3) }' || true
echo

run zelvik-list check
run zelvik-list undo
cmp -s game.before game.dat && echo "game.dat is the original again."
rm -f game.new
