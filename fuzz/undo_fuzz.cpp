// Fuzz target for an undo's reading of a change list (inputs as for
// changes_fuzz, whose corpus it shares): it must refuse what the updater
// refuses, read the same writes, and find each position as the model says:
// the last new value, else the first present value, else the first new
// value of its records.
#include "list_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_list(data, size, undo_agrees);
}
