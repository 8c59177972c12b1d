// Where the text class's refused allocations are reported: the updater's
// on standard output (the text class's own report), zelvik-list's on
// standard error. The rest of the library returns a refused allocation
// upward as a failure (failure.h) and never ends the process itself.
#ifndef ZELVIK_MEMORY_H
#define ZELVIK_MEMORY_H

// Writes the report and ends the process with status 1; it must not return.
using memory_report = void (*)();

// Sets the report of the text class's refusals; null restores its own.
void set_memory_report(memory_report r);

#endif
