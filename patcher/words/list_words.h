// The words that the updater, a check, an undo and a join share for a list
// they refuse or that hides what it replaced.
#ifndef ZELVIK_LIST_WORDS_H
#define ZELVIK_LIST_WORDS_H

#include "changes.h"
#include "list_check.h"

#include <cstdint>
#include <ostream>
#include <string>

// A refused list in the words of each reader, side by side so that they say
// the same: the updater's line after the name of the list, a check's reason
// (after "since"), and what a player does about it (the README's advice).

// The updater's line, without its line end: "The first offset word has
// more than 11 characters: "..."", the length as a plain number.
void refusal_report(std::ostream& out, const list_result& r, std::uint64_t length);

// The reason a check gives for the updater's refusal, in a player's words:
// "its first offset word has more than 11 characters: "..."".
std::string refusal_words(const list_result& r, std::uint64_t length);

// What a player does about it.
constexpr const char* refusal_advice(refusal why) {
    switch (why) {
        case refusal::offset_word_too_long:
            return "the list is not plain text (it was saved with a byte-order mark or as UTF-16), or it is not a "
                   "change list: save it as plain text (ANSI or ASCII), or get the list again";
        case refusal::offset_past_end: return "the list is for another release: use the list for your release";
        case refusal::read_failed: return "the list cannot be read: copy the list again";
        case refusal::no_memory:  // reported as a failure, never as a refusal
        case refusal::none: break;
    }
    return "";
}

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
