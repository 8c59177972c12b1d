// Fuzz target for a check's reading of a change list (inputs as for
// changes_fuzz, whose corpus it shares): the checker must refuse what the
// updater refuses, read the same writes, and count as changing exactly the
// positions where the updater's write changes the byte of GAME.DAT.
#include "list_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_list(data, size, check_agrees);
}
