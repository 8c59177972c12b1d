#!/usr/bin/env bash
# Builds zelvik-update, makes a demo game directory with a GAME.DAT of
# release 1.18 and a small change list, runs the program there and shows
# which bytes changed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target zelvik-update >/dev/null

game=demo-game
rm -rf "$game"
mkdir -p "$game"
head -c 1212321 /dev/zero >"$game/game.dat"   # the length of release 1.18
cp "$game/game.dat" "$game/game.dat.before"
cat >"$game/changes.118" <<'LIST'
000001F0: 00 5E
000001F1: 00 4f
00012345: 00 FF
00127FA0: 00 01
LIST

echo "\$ cd $game && ../build/zelvik-update"
status=0
(cd "$game" && ../build/zelvik-update) || status=$?
echo "(exit status $status)"
echo
echo "Bytes changed (position counted from 1, old and new value in octal):"
cmp -l "$game/game.dat.before" "$game/game.dat" || true
