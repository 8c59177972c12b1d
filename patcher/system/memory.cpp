/*
 * Passes the report straight on to set_exitt_report, null included, and keeps no state.
 */
#include "memory.h"

#include "strng.h"

void set_memory_report(memory_report r) { set_exitt_report(r); }
