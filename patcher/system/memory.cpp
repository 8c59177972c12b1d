#include "memory.h"

#include "strng.h"

// One report for both: the text class's refusals and the library's.
void set_memory_report(memory_report r) { set_exitt_report(r); }

void memory_refused() { exitt(1); }
