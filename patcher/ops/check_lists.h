// Several lists checked against one GAME.DAT, in turn, as zelvik-list check
// and the page check the lists of a game folder: each list's report, or
// why it could not be checked, and which lists fit.
#pragma once

#include "check.h"
#include "game.h"

#include <functional>
#include <string>
#include <vector>

struct lists_checked {
    std::vector<std::string> fitting;  // the lists that fit, in the order checked
    bool file_problem = false;         // a list could not be read, or is refused
    failure failed;                    // memory refused: the lists after it are not checked
};

// Told of each list as it is checked: its report, or with r null what kept
// it from being checked (failed: the list or GAME.DAT could not be read, or
// memory was refused, and then no list after it is checked).
using list_seen = std::function<void(const std::string& path, const check_report* r, const failure& failed)>;

// Checks each of lists against the open GAME.DAT g, in order, hashing it as
// how says, and tells seen of each before the next is checked.
lists_checked check_lists(game& g, const std::vector<std::string>& lists, const hash_options& how,
                          const list_seen& seen);

// The lines that follow the reports of several lists: "changes.118 fits
// game.dat" for each list that fits, or "none of the lists fits game.dat".
std::vector<std::string> fitting_lines(const std::vector<std::string>& fitting, const std::string& game_path);
