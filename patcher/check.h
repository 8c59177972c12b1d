// What a change list would do to GAME.DAT, found without writing it: the
// list is read by the updater's own reader, and each position it names is
// compared with the file's byte there.
//
// For every position the byte found in GAME.DAT is one of
//   already    the new value (the list, or this part of it, was applied)
//   change     the present value: the updater will change it
//   middle     the new value of an earlier record for the same position
//              (an undo accepts it; a check counts it as a conflict)
//   conflict   none of these: the file is not what the list describes
// Besides, the checker notes the mistakes that the updater accepts without
// a word.
#ifndef ZELVIK_CHECK_H
#define ZELVIK_CHECK_H

#include "changes.h"
#include "pending.h"

#include <cstdint>
#include <cstdio>

enum class mistake {
    offset_form,        // not two characters, the width's hex digits and a colon
    present_form,       // a present value that is not two hex digits
    new_form,           // a new value that is not two hex digits
    words_after_end,    // words after the record that ends the list
    cut_short,          // a last record cut short
    twice_differently,  // a position named twice with different new values
    encoding,           // a byte-order mark or UTF-16 text
};
inline constexpr int mistake_kinds = 7;

struct mistake_seen {
    std::uint64_t times;
    char quote[quote_max + 1];  // the first word that showed it, if any
};

class list_check : public list_observer {
  public:
    // A check notes all of the list's mistakes (full); an undo needs none
    // of them and goes faster without, but accepts an earlier record's new
    // value for a position named twice.
    explicit list_check(bool full = true) : full(full) {}
    // An undo that is forced restores a middle value like a conflict, and
    // needs neither told apart: then no first new values are kept.
    bool middles = true;

    // Reads the open list fi against a GAME.DAT of the given length, as the
    // updater reads it; sz must be filled. False when the updater would
    // refuse the list (result tells why).
    bool read(std::FILE* fi, std::uint64_t length);

    void record(const list_record& r) override;
    void ended_at(const word& off, bool more_words) override;

    list_result result{};
    std::uint64_t records = 0;
    mistake_seen mistakes[mistake_kinds] = {};
    bool any_mistake() const;
    // Looks at the first bytes of the list for a byte-order mark or UTF-16
    // text, which a plain text editor may have saved.
    void sniff(const unsigned char* head, std::size_t n);

    // The bytes of each position: the last new value (what the updater
    // writes) and the first present value (what an undo puts back), which
    // name the same positions; and, for an undo of a list that gives a
    // position two different new values, the first new value of each.
    pending new_last{pending::rule::last_wins};
    pending present_first{pending::rule::first_wins};
    pending new_first{pending::rule::first_wins};

  private:
    void note(mistake m, const word* w);
    bool full;
};

// The bytes of a file, asked for at ascending positions.
class byte_source {
  public:
    virtual ~byte_source() = default;
    // The n bytes from pos on; false when they cannot be read.
    virtual bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) = 0;
};

// A file read through a window of 64 KiB, so that positions close together
// cost one read.
class file_bytes : public byte_source {
  public:
    explicit file_bytes(std::FILE* f) : f(f) {}
    bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) override;

  private:
    std::FILE* f;
    unsigned char win[1 << 16];
    std::uint64_t start = 0, end = 0;  // the window holds [start, end)
};

enum class found_as { already, change, middle, conflict };

struct conflict {
    std::uint64_t pos;
    unsigned char present, nv, found;
};

struct comparison {
    std::uint64_t already = 0, change = 0, middle = 0, conflicts = 0;
    static constexpr int kept = 5;
    conflict first[kept];  // the first conflicts, ascending
    int shown = 0;
};

// Compares the list's positions with the file's bytes. each, when given, is
// called for every position with what was found there. False when the
// file cannot be read.
bool compare(list_check& c, byte_source& file, comparison& out,
             void (*each)(void* ctx, std::uint64_t pos, found_as how) = nullptr, void* ctx = nullptr);

#endif
