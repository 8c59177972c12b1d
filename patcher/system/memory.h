// A refused allocation in the library ends the process with the memory
// report, as the text class does, written where the running program writes
// its diagnostics: the updater's on standard output (the text class's own
// report), zelvik-list's on standard error.
#ifndef ZELVIK_MEMORY_H
#define ZELVIK_MEMORY_H

// Writes the report and ends the process with status 1; it must not return.
using memory_report = void (*)();

// Sets the report, for the text class's refusals too; null restores the
// text class's own.
void set_memory_report(memory_report r);

[[noreturn]] void memory_refused();

#endif
