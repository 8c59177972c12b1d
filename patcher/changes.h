// Reading a change list: from its text and the length of GAME.DAT to the
// bytes it asks to write, or a refusal. Nothing here touches GAME.DAT.
//
// A change list is a sequence of words separated by any white space; line
// structure carries no meaning. Words come in records of three:
//
//     000001F0: 4F 5E
//     ^^------^ offset: two characters not used, then hlen hex digits
//               (hlen = length of the first offset word - 3), rest unused
//               present value: read and not compared
//               new value: two hex digits, high digit first
//
// The record above sets byte 496 (0x1F0) of GAME.DAT to 0x5E. An offset of 0
// (a short offset word decodes to 0 too) ends the list; a record cut short
// by the end of the file is not applied. Hex letters may be of either case;
// other characters count as the digit 0.
//
// The whole list is read and checked before anything is written: a list is
// refused when its first offset word is longer than 11 characters (a width
// over 8 digits), when a complete record's offset is at or past the end of
// GAME.DAT, or when reading it fails.
#ifndef ZELVIK_CHANGES_H
#define ZELVIK_CHANGES_H

#include <cstdint>
#include <cstdio>

class strng;

// The powers of sixteen, sz[k] = 16^k, filled by sz1.
extern std::uint32_t sz[8];
// The number of hex digits of every offset, fixed by the list's first
// offset word; 0 until then. The run clears it before reading a list.
extern int hlen;

void sz1();
// The value of a one-character hex digit text: 0 to 15, 0 for anything else.
int get(const strng& h1);
std::uint32_t getl(const strng& h1);

// The bytes a list asks to write, at most one per position of GAME.DAT; a
// later write to the same position replaces the earlier one. Kept in pages
// that are made on first use, so memory follows what the list touches.
class writes {
  public:
    static constexpr std::uint32_t page_size = 4096;
    struct page {
        unsigned char val[page_size];
        unsigned char set[page_size];  // 1 where val holds a write
        std::uint32_t lo, hi;          // first and last position set
    };

    // Accepts positions below length (and below 2^32).
    explicit writes(std::uint64_t length);
    ~writes();
    writes(const writes&) = delete;
    writes& operator=(const writes&) = delete;

    // Records the byte v at pos; pos must be accepted. Ends the process
    // with the memory report when no page can be had.
    void put(std::uint32_t pos, unsigned char v);
    // Forgets every write.
    void clear();

    std::uint64_t count() const { return n; }
    // The pages from first_page() to before end_page() hold every write.
    std::uint32_t first_page() const { return lo_page; }
    std::uint32_t end_page() const { return hi_page; }
    // Page k, or null when nothing was written in it; it covers the
    // positions from k * page_size on.
    const page* at(std::uint32_t k) const { return table && k < npages ? table[k] : nullptr; }

  private:
    std::uint32_t npages;
    page** table = nullptr;
    std::uint32_t lo_page = 0, hi_page = 0;  // an empty range while n is 0
    std::uint64_t n = 0;
};

enum class refusal { none, offset_word_too_long, offset_past_end, read_failed };

struct list_result {
    refusal why;
    // The offending word, cut to its first characters and ending in "..."
    // when it is longer; empty for a read failure.
    char word[48];
};

// Reads the open list fi to its end (or to the record that ends it) against
// a GAME.DAT of the given length, recording its writes in out. Uses and
// sets hlen, which must be 0 at the start of a list; sz must be filled.
// A refused list leaves out empty.
list_result read_changes(std::FILE* fi, std::uint64_t length, writes& out);

#endif
