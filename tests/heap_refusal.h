// Makes the heap refuse requests inside the strng tests. The test binary is
// linked with -Wl,--wrap=malloc, so every malloc call of the statically
// linked code (strng among it) goes through __wrap_malloc first.
#ifndef ZELVIK_TESTS_HEAP_REFUSAL_H
#define ZELVIK_TESTS_HEAP_REFUSAL_H

// While a refusal is alive, every wrapped malloc returns null.
struct heap_refusal {
    heap_refusal();
    ~heap_refusal();
    heap_refusal(const heap_refusal&) = delete;
    heap_refusal& operator=(const heap_refusal&) = delete;
};

#include <cstddef>

// The size of the most recent malloc request of the wrapped code.
std::size_t last_malloc_request();

#endif
