// Taking an update back: every position a list names gets the present value
// of its first record, after checking that GAME.DAT is what the list
// describes (each position holds its new value, its present value, or the
// new value of an earlier record for it).
#ifndef ZELVIK_UNDO_H
#define ZELVIK_UNDO_H

#include "changes.h"
#include "check.h"
#include "failure.h"

#include <cstdint>
#include <string>

class game;

enum class undo_outcome {
    restored,
    list_unreadable,  // the list cannot be opened or read
    refused,          // the updater would refuse the list: nothing written
    no_records,       // the list holds no record: nothing written
    conflicts,        // positions hold neither value: nothing written
    unrestorable,     // the list's mistakes hide the bytes it replaced, its trailer does not
                      // parse or is for another file, or the file it would give is not the
                      // one the trailer names: nothing written
    game_unreadable,  // GAME.DAT cannot be read: nothing written
    write_failed,     // GAME.DAT may be partly restored
    changed_meanwhile,  // written, but read back it is not the file the trailer names:
                        // another program wrote it meanwhile
    no_memory,          // memory was refused (failed says so): nothing written
};

struct undo_result {
    undo_outcome what = undo_outcome::restored;
    comparison counts;
    std::uint64_t restored = 0;  // the positions written back
    bool byte_for_byte = false;  // a trailer's digest shows the file the list was made from, read
                                 // back after the writes
    // What happened, in words: the line of a restored file
    // ("game.dat: restored 3 bytes from changes.118"), or why not.
    std::string words;
    failure failed;  // what failed: the list or GAME.DAT unread, a write, memory refused
};

// Undoes the list at list_path on g, open for writing; with force, even
// where positions hold neither value, the list's mistakes hide the bytes it
// replaced or its trailer cannot prove the result (a forced undo compares
// nothing with a digest). g is hashed whole as how says, which is told of
// the bytes written. Closes g when it writes.
undo_result undo_list(game& g, const std::string& list_path, bool force, const hash_options& how);

#endif
