// The writes of a list's latest records, handed to the pending writes
// together. Apart from the reader's rules (changes.cpp) for speed alone:
// the bytes kept are those that putting each record's write in list order
// keeps. The add made for every record is here, to be inlined into the
// record loop; the rest is in put_batch.cpp.
//
// In a long list the positions are as good as random, and a put in list
// order waits for its position's memory each time; in ascending order the
// puts walk through that memory from one end to the other. The sort is
// stable, so that the records for one position keep the list's order,
// which decides the byte that is kept.
#ifndef ZELVIK_PUT_BATCH_H
#define ZELVIK_PUT_BATCH_H

#include "pending.h"

#include <cstddef>
#include <cstdint>

class put_batch {
  public:
    // The new values go to out, the present values to presents (when not
    // null); with only_presents, out gets the present values and presents
    // is null. Every position added is below below (GAME.DAT's length).
    put_batch(pending& out, pending* presents, bool only_presents, std::uint64_t below)
        : out(out), presents(presents), only_presents(only_presents),
          one_high_digit(below <= std::uint64_t{1} << (low_shift + digit_bits)) {}
    ~put_batch();
    put_batch(const put_batch&) = delete;
    put_batch& operator=(const put_batch&) = delete;

    void add(std::uint32_t pos, unsigned char v, unsigned char present) {
        if (n == cap && !room()) {
            put_now(pos, v, present);
            return;
        }
        e[n++] = {pos, v, present};
    }
    // Hands the writes added so far on.
    void flush();

  private:
    static constexpr std::size_t size = std::size_t{1} << 16;
    struct entry {
        std::uint32_t pos;
        unsigned char v, present;
    };

    // The batch handed on, and room made for more: false when none could
    // be had.
    bool room();
    void put_now(std::uint32_t pos, unsigned char v, unsigned char present);

    static constexpr int digit_bits = 10, digits = 1 << digit_bits, low_shift = 12;
    const entry* sorted(bool& by_low);
    // After a sort by the low digit alone, where the entries of digit b
    // begin (start[digits] is n).
    std::uint32_t start[digits + 1];

    pending& out;
    pending* presents;
    bool only_presents;
    // Every position's page number has the same high digit: the sort is
    // by the low one alone (a GAME.DAT of at most 4 MiB).
    bool one_high_digit;
    bool direct = false;  // no room could be had
    entry* e = nullptr;   // cap entries, and as many to sort into
    std::size_t n = 0, cap = 0;
};

#endif
