/*
 * Sends the linked code's malloc calls through one shared flag: a live heap_refusal turns them
 * into null, and the size is noted either way.
 */
#include "heap_refusal.h"

#include <cstddef>

extern "C" void* __real_malloc(std::size_t n);

namespace {
bool refusing = false;
std::size_t last_request = 0;
}  // namespace

extern "C" void* __wrap_malloc(std::size_t n) {
    last_request = n;
    return refusing ? nullptr : __real_malloc(n);
}

std::size_t last_malloc_request() { return last_request; }

heap_refusal::heap_refusal() { refusing = true; }
heap_refusal::~heap_refusal() { refusing = false; }
