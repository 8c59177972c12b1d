// What the fuzz targets for reading a change list share: the form of an
// input, a plain model of the list's rules, and the three readings of a
// list that the programs do (the updater's, a check's, an undo's), each
// checked against the model. Each target runs one of the readings for
// every input, at the rate that one reading allows.
//
// An input is a byte that chooses the length of GAME.DAT, a byte that
// chooses the size of the updater's reads (small ones put words across
// block edges) and which bytes the GAME.DAT that a checker compares with
// holds, then the list.
#ifndef ZELVIK_LIST_MODEL_H
#define ZELVIK_LIST_MODEL_H

#include "changes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct list_input {
    std::uint64_t length;  // of GAME.DAT
    std::size_t block;     // the size of the updater's reads
    unsigned char key;     // chooses the bytes of GAME.DAT
    std::string_view list;
};

// A byte written at a position.
struct list_write {
    std::uint32_t pos;
    unsigned char v;
    bool operator==(const list_write&) const = default;
};

// What the model makes of a list.
struct modelled {
    refusal why;
    std::string word;           // the refused word, quoted
    std::vector<list_write> writes;  // ascending, one for each position: the last new value
    // One for each of writes: the first new and the first present value of
    // its position.
    std::vector<unsigned char> first_new, first_present;
};

// One reading of the list, which ends the process when it does not agree
// with the model.
using list_reading = void (*)(const list_input& in, const modelled& m);

// The updater's reading, in blocks of the input's size: its refusal and the
// writes read back through the pending writes' runs are the model's. Since
// the model knows no blocks, the result is the same at any block size.
void updater_agrees(const list_input& in, const modelled& m);
// A check's reading: it refuses what the updater refuses, reads the same
// writes, and counts as changing exactly the positions where a write
// changes the byte of GAME.DAT.
void check_agrees(const list_input& in, const modelled& m);
// An undo's reading: it refuses what the updater refuses, reads the same
// writes, and finds each position as the model says: the last new value,
// else the first present value, else the first new value.
void undo_agrees(const list_input& in, const modelled& m);

// Decodes the input, models the list and runs the reading.
int fuzz_list(const std::uint8_t* data, std::size_t size, list_reading reading);

#endif
