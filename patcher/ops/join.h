// Joining change lists: several lists applied in memory, in the order
// given, to the file they start from, and written as the one list that
// make would write from that file to the result, trailer and all.
//
// Every position a list names must hold, as the lists before it leave the
// file, the list's present value or its new value (already there): so lists
// made from the same file at other positions join, and so does a chain, a
// list made from the file another list makes. Two lists that give a
// position the same new value give one record. Anything else collides:
//
//     changes.fix at 0001F0 wants 4F there, but changes.lang left 5E
//
// A list with a trailer must have been made from the file as the lists
// before it leave it (or make that file already), and its records must make
// its other file of that one; a list that check would not call fitting for
// itself (mistakes, no records) is refused. Nothing is written until
// every list is read and fits; memory follows the records, and the digests
// of the start and the result come from one pass over the file, the new
// values put over it in memory.
#ifndef ZELVIK_JOIN_H
#define ZELVIK_JOIN_H

#include "failure.h"
#include "hash.h"
#include "trailer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class game;

enum class join_outcome {
    written,
    list_unreadable,  // a list cannot be opened or read
    game_unreadable,  // GAME.DAT cannot be read
    refused,          // a list the updater refuses, or one that does not say what it replaced
    collision,        // a record or a trailer that finds another file than it was made for
    no_change,        // the lists change nothing: there is no list to write
    hash_failed,      // the system's SHA-256 failed
    write_failed,
    no_memory,        // memory was refused (failed says so): nothing written
};

// Whether the lists are at fault (rather than a file that cannot be read or
// written).
constexpr bool lists_at_fault(join_outcome o) {
    return o == join_outcome::refused || o == join_outcome::collision || o == join_outcome::no_change;
}

struct join_result {
    join_outcome what = join_outcome::written;
    std::uint64_t records = 0;  // of the list written
    list_trailer trailer{};
    // Why no list was written, in words.
    std::string words;
    failure failed;  // what failed: a list or GAME.DAT unread, the list unwritten, memory refused
};

// Joins the lists at paths ("-": standard input, once) over g, open for
// reading and hashed whole as how says, and writes the result to out,
// flushed and checked, only when every list fits. made_by names the program
// in the trailer.
join_result join_lists(game& g, const std::vector<std::string>& paths, std::FILE* out, const char* made_by,
                       const hash_options& how);

#endif
