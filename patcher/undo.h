// Taking an update back: every position a list names gets the present value
// of its first record, after checking that GAME.DAT is what the list
// describes (each position holds its new value, its present value, or the
// new value of an earlier record for it).
#ifndef ZELVIK_UNDO_H
#define ZELVIK_UNDO_H

#include "changes.h"
#include "check.h"

#include <cstdint>
#include <string>

class game;

enum class undo_outcome {
    restored,
    list_unreadable,  // the list cannot be opened or read
    refused,          // the updater would refuse the list: nothing written
    conflicts,        // positions hold neither value: nothing written
    unrestorable,     // the list's mistakes hide the bytes it replaced, or the file it
                      // would give is not the one a trailer names: nothing written
    game_unreadable,  // GAME.DAT cannot be read: nothing written
    write_failed,     // GAME.DAT may be partly restored
};

struct undo_result {
    undo_outcome what = undo_outcome::restored;
    comparison counts;
    std::uint64_t restored = 0;  // the positions written back
    bool byte_for_byte = false;  // a trailer's digest shows the file the list was made from
    // What happened, in words: the line of a restored file
    // ("game.dat: restored 3 bytes from changes.118"), or why not.
    std::string words;
};

// Undoes the list at list_path on g, open for writing; with force, even
// where positions hold neither value or the list's mistakes hide the bytes
// it replaced. Closes g when it writes.
undo_result undo_list(game& g, const std::string& list_path, bool force);

#endif
