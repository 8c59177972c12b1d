// The words a player reads of a failure the library returned: one place
// for "cannot open", "cannot read" and the rest, so that every program and
// every command says a failure the same way.
#ifndef ZELVIK_FAILURE_WORDS_H
#define ZELVIK_FAILURE_WORDS_H

#include "failure.h"

#include <string>

// "cannot open changes.118: No such file or directory". hint, when not
// null, says what to name instead where the file is a folder, a FIFO, a
// device or a socket: "cannot open x: Is a directory (hint)".
std::string failure_words(const failure& f, const char* hint = nullptr);

// The same of a change list read by its name, or of what a check of one
// read: "cannot open x: Is a directory (name the list, not its folder)".
std::string list_failure_words(const failure& f);

// Why a file could not be read, after its name: "GAME.BAK cannot be read:
// it is a folder", "...: it could not be read to its end".
std::string unreadable_reason(const failure& f);

// The same of GAME.DAT opened or measured, with what a player does about
// it: start in the game's folder, make a copied file writable, let another
// program finish.
std::string game_failure_words(const failure& f);

#endif
