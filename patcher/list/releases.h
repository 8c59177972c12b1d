// The program's fixed facts about the game: its releases, told apart by the
// length of GAME.DAT, and the names of its files. Every program, the page
// and the tests take them from here.
#ifndef ZELVIK_RELEASES_H
#define ZELVIK_RELEASES_H

#include <cstdint>

struct release {
    std::uint64_t length;  // of GAME.DAT
    int ver;               // the version code: one hundred times the release number
    const char* name;      // "1.18"
    const char* list;      // the change list the updater reads: "changes.118"
    int choice;            // the answer that chooses it in the updater's menu
    const char* row;       // its row in that menu
};

// Compared in this order; the first equal length decides.
inline constexpr release releases[] = {
    {1212321, 118, "1.18", "changes.118", 2, "2.. Version 1.18 engl.\n"},
    {1212837, 119, "1.19", "changes.119", 3, "3.. Version 1.19 engl.\n"},
    {1206037, 107, "1.07", "changes.107", 1, "1.. Version 1.07 engl.\n"},
};
inline constexpr int release_count = sizeof releases / sizeof releases[0];

// The menu's last row: every other answer aborts.
inline constexpr const char* menu_abort_row = "0.. none of that.. abort.\n";

// The release whose GAME.DAT has this length, or null.
constexpr const release* release_by_length(std::uint64_t length) {
    for (const release& r : releases)
        if (r.length == length) return &r;
    return nullptr;
}

// The release of a version code, or null.
constexpr const release* release_by_ver(int ver) {
    for (const release& r : releases)
        if (r.ver == ver) return &r;
    return nullptr;
}

// The release that a menu answer chooses (1, 2 or 3), or null.
constexpr const release* release_by_choice(int choice) {
    for (const release& r : releases)
        if (r.choice == choice) return &r;
    return nullptr;
}

// GAME.DAT as it is opened, in the current directory; the change list of a
// release is list_prefix followed by its version code (changes.118).
inline constexpr const char* game_dat = "game.dat";
inline constexpr const char* list_prefix = "changes.";

#endif
