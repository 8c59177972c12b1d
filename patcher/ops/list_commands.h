// zelvik-list's commands, one call each: what a command does, what it says
// and how it ends, for a program that parses its command line, prints the
// words and makes the end its exit status.
//
// The words come in the order they are said, a line each (without its
// end), each for standard output (a result) or standard error (a
// diagnostic, which the program prints after its name). Where the caller
// gives tell, it hears each line as soon as it is said, before the command
// goes on: a check of several lists shows each report as its list is done,
// and what came before a refused allocation is out already.
#ifndef ZELVIK_LIST_COMMANDS_H
#define ZELVIK_LIST_COMMANDS_H

#include "backup.h"
#include "hash.h"
#include "releases.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

enum class command_end {
    done,          // done; for check, a list fits
    file_problem,  // a file that cannot be opened, read or written, or a list the updater refuses
    usage,         // the command line does not say what to do
    no_fit,        // a list that does not fit, a difference that no list can express, lists that
                   // cannot be joined, a GAME.BAK that is not a backup of GAME.DAT
    no_memory,     // memory was refused: for the program to say, without a text of its own
};

struct said {
    bool diagnostic = false;  // standard error, or standard output
    std::string line;
};

using told = std::function<void(const said&)>;

struct command_result {
    command_end end = command_end::done;
    bool synopsis = false;  // with usage: the words are followed by the program's synopsis
    std::vector<said> words;
};

// What the command line gives a command.
struct command_args {
    std::string game = game_dat;        // -g FILE
    bool force = false;                 // undo --force
    bool anyway = false;                // backup, restore --anyway
    bool verdict = false;               // check --verdict
    std::vector<std::string> operands;  // the lists; for make, OLD and NEW
    std::FILE* out = stdout;            // where make and join write their list (made binary when stdout)
    const char* made_by = "";           // the program, for a made list's trailer
    hash_options how;                   // where a whole GAME.DAT's digests come from, and its progress told
    backup_step step = nullptr;         // told of each step of a backup or restore
    told tell;                          // told of each line as it is said
};

// check: each list compared with GAME.DAT, its report; after several, which
// fit. With verdict, one line a list, "VERDICT LIST" (VERDICT a verdict's
// name, "missing" or "unreadable"; "fits changes.118 2" with the menu answer
// that reads it where GAME.DAT's length names no release), then
// "backup VERDICT GAME.BAK" where something is there, as restore judges it.
// Done when a list fits.
command_result check_command(const command_args& a);
// undo: the list named, or the one that GAME.DAT shows applied, taken back.
command_result undo_command(const command_args& a);
// make: the list that turns OLD into NEW, written to out.
command_result make_command(const command_args& a);
// join: the one list the lists make, applied in turn, written to out; never
// over one of them or GAME.DAT.
command_result join_command(const command_args& a);
// backup: GAME.BAK made, or kept where it is a backup already.
command_result backup_command(const command_args& a);
// restore: GAME.BAK put back as GAME.DAT.
command_result restore_command(const command_args& a);

#endif
