// The words that the updater, a check, an undo and a join share for a list
// they refuse or that hides what it replaced.
#ifndef ZELVIK_LIST_WORDS_H
#define ZELVIK_LIST_WORDS_H

#include "changes.h"
#include "list_check.h"

#include <cstdint>
#include <string>

// The reason the updater gives for refusing a list, in a player's words.
std::string refusal_words(const list_result& r, std::uint64_t length);

// The first record of c whose mistake hides what the list replaced (a
// header is named before the mistakes it makes in its own record), in
// words: "record 2 has a present value that is not two hex digits, ...";
// "" when there is none. header_read says how the updater takes a
// file-compare header ("which zelvik-update reads as records").
std::string hiding_words(list_check& c, const char* header_read);

// What check says of a list without records; undo refuses one in the same
// words.
inline constexpr const char* no_records_words = "no records: nothing to do (is it the right file, or was it cut short?)";

#endif
