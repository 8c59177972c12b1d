// Writing pending bytes into GAME.DAT.
#ifndef ZELVIK_WRITER_H
#define ZELVIK_WRITER_H

#include "pending.h"

#include <cstdio>

// Writes every pending byte into gd, which is open for reading and writing
// and at least as long as the highest position: runs that lie close together
// make one span, which is read back, has its new bytes put over it and is
// written back in one piece. Then the data is forced to disk. False at the
// first call that fails; the caller reports it and closes gd.
bool write_pending(std::FILE* gd, pending& w);

#endif
