// The answer to the updater's menu: the first word typed, read as a number,
// chooses the release whose menu row it numbers (1, 2 or 3); anything else
// chooses none.
#pragma once

#include "releases.h"

#include <istream>

// The release the next answer read from in chooses, or null.
const release* read_menu_answer(std::istream& in);
