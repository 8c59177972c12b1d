// The digests of the GAME.DAT that the page fed to its core (core.cpp's
// zelvik_whole_*), for the check and the undo that zelvik-list runs next in
// the same core: null until the page has fed one whole.
#ifndef ZELVIK_PAGE_HASHES_H
#define ZELVIK_PAGE_HASHES_H

#include "hash.h"

whole_hashes* fed_hashes();

#endif
