// What a player does about a list that zelvik-update refuses or does not
// find: the advice of the README's table of messages, so that every program
// and the page give the same (the advice for each refusal is given beside
// its other words, in list_words.h).
#ifndef ZELVIK_ADVICE_H
#define ZELVIK_ADVICE_H

#include "list_words.h"
#include "releases.h"

#include <string>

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
