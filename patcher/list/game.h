// GAME.DAT as zelvik-list and the page find it: opened, measured, its
// release known from its length, and the change lists that belong beside it.
#ifndef ZELVIK_GAME_H
#define ZELVIK_GAME_H

#include "failure.h"
#include "game_file.h"
#include "releases.h"

#include <cstdint>
#include <string>
#include <vector>

class game {
  public:
    game() = default;
    // It holds the file its io() is reached through.
    game(const game&) = delete;
    game& operator=(const game&) = delete;

    // Opens the file at path for reading, and for writing too when write,
    // and measures it. The failure when it cannot (game_failure_words says
    // it with what to do); none when it is open. It waits for a program
    // that writes the file to finish, and holds it against one that writes,
    // until it is closed; hold: against every program that locks it, as a
    // writer does (a backup, which no second one may run beside).
    failure open(const std::string& path, bool write, bool hold = false);

    const std::string& path() const { return where; }
    std::uint64_t length() const { return len; }
    // The release its length identifies; null when it is none of them.
    const release* rel() const { return found; }
    // The open file, as every read, write, force and hash of it reaches it.
    game_file& io() const { return f.io(); }

    // "game.dat: N bytes, release 1.18", N grouped by thousands
    std::string line() const;
    // The change list of release r, beside the file.
    std::string list_path(const release& r) const;
    // The lists of every release that lie beside the file, in the order of
    // the updater's menu.
    std::vector<std::string> lists_beside() const;
    // The lists a check looks at when none is named: the one the updater
    // reads for this file's release or, when the length is not a known
    // one, every list beside it.
    std::vector<std::string> lists_to_check() const;

    // Closes the file now: false when the close fails (after writing).
    bool close() { return f.close(); }

  private:
    opened_file f;
    std::string where;
    std::uint64_t len = 0;
    const release* found = nullptr;
};

#endif
