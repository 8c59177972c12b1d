// The program's fixed facts about the game: the releases, told apart by the
// length of GAME.DAT, and the names of its files.
#ifndef ZELVIK_RELEASES_H
#define ZELVIK_RELEASES_H

#include <cstdint>

struct release {
    std::uint64_t length;
    int ver;  // the version code: one hundred times the release number
};

// Compared in this order; the first equal length decides.
inline constexpr release releases[] = {{1212321, 118}, {1212837, 119}, {1206037, 107}};

// The version code of the release whose GAME.DAT has this length, or 0.
constexpr int release_of(std::uint64_t length) {
    for (const release& r : releases)
        if (r.length == length) return r.ver;
    return 0;
}

// GAME.DAT as it is opened, in the current directory; the change list of a
// release is list_prefix followed by its version code (changes.118).
inline constexpr const char* game_dat = "game.dat";
inline constexpr const char* list_prefix = "changes.";

#endif
