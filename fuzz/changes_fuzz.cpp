// Fuzz target for the updater's reading of a change list: arbitrary bytes as
// the list against a GAME.DAT of a length chosen by the first byte, read in
// blocks of a size chosen by the second, which must be the size of every
// read. The result, read back through the pending writes' runs, must match
// a plain model of the list's rules (list_model.cpp); every write must lie
// inside the file, a later record must win, a refused list must leave
// nothing pending, and, as the model knows no blocks, the same bytes must
// give the same result at any block size.
#include "list_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_list(data, size, updater_agrees);
}
