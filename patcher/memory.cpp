#include "memory.h"

#include "strng.h"

namespace {
memory_report report = nullptr;
}

void set_memory_report(memory_report r) { report = r; }

void memory_refused() {
    if (report) report();
    exitt(1);
}
