// What a player does about a list that zelvik-update refuses or does not
// find: the advice of the README's table of messages, one line for each
// refusal, so that every program and the page give the same.
#ifndef ZELVIK_ADVICE_H
#define ZELVIK_ADVICE_H

#include "changes.h"
#include "releases.h"

#include <string>

constexpr const char* refusal_advice(refusal why) {
    switch (why) {
        case refusal::offset_word_too_long:
            return "the list is not plain text (it was saved with a byte-order mark or as UTF-16), or it is not a "
                   "change list: save it as plain text (ANSI or ASCII), or get the list again";
        case refusal::offset_past_end: return "the list is for another release: use the list for your release";
        case refusal::read_failed: return "the list cannot be read: copy the list again";
        case refusal::none: break;
    }
    return "";
}

// For the list named name (changes.118) that is not beside GAME.DAT.
inline std::string missing_list_advice(const std::string& name) {
    return "put it beside GAME.DAT under exactly that name, " + name + "; Windows may hide an extension (" + name +
           ".txt shows as " + name + ")";
}

// For a GAME.DAT of no known length with no list of any release beside it.
inline std::string no_list_advice() {
    std::string names;
    for (int choice = 1; choice <= release_count; ++choice)
        names += std::string(choice == 1 ? "" : choice == release_count ? " or " : ", ") +
                 release_by_choice(choice)->list;
    return "put the list for your release beside GAME.DAT under exactly its name (" + names +
           "); Windows may hide an extension (" + releases[0].list + ".txt shows as " + releases[0].list + ")";
}

#endif
