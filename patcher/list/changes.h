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
// (a short offset word decodes to 0 too) ends the list; so does a Ctrl-Z
// byte (0x1A), the end of a text file on the systems the lists come from. A
// record cut short by the end is not applied, nor one whose new value is a
// single character that ends the list (cut off in its last word). Hex letters may be of either
// case; other characters count as the digit 0.
//
// The whole list is read and checked before anything is written: a list is
// refused when its first offset word is longer than 11 characters (a width
// over 8 digits), when a complete record's offset is at or past the end of
// GAME.DAT, or when reading it fails.
#ifndef ZELVIK_CHANGES_H
#define ZELVIK_CHANGES_H

#include "pending.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The longest first offset word: two characters, 8 digits and one more.
constexpr std::uint64_t first_word_max = 11;
// How many bytes of a word a report quotes.
constexpr std::size_t quote_keep = 44;

// A word of the list: its first bytes (a NUL among them, if the list has
// one) and its whole length.
struct word {
    unsigned char text[quote_keep + 1];  // NUL-terminated after the kept bytes
    std::uint64_t length;
    std::size_t kept() const { return length < quote_keep ? static_cast<std::size_t>(length) : quote_keep; }
};

// The next word of the n bytes at text from at on, cut as the reader cuts
// the list (its first bytes kept as a word keeps them); at then stands after
// it. False when only white space is left.
bool cut_word(const unsigned char* text, std::size_t n, std::size_t& at, word& w);

// A word as a report shows it, in at most quote_max characters and the
// NUL: its kept bytes, those that do not print as \xNN, then "..." when the
// word is longer. Never shorter than what the list holds.
constexpr std::size_t quote_max = 4 * quote_keep + 3;
void quote(const word& w, char* out);

// Why a list is not taken: the updater's refusals, a failed read, or no
// memory to hold its writes.
enum class refusal { none, offset_word_too_long, offset_past_end, read_failed, no_memory };

struct list_result {
    refusal why;
    // The offending word, quoted; empty for a read failure or no memory.
    char quote[quote_max + 1];
    // The words of a last record cut short by the end (1 or 2), or 0; 3
    // when its new value is one character that the end of the list (or a
    // Ctrl-Z) follows at once: a download cut short in the record's last
    // word.
    int cut_words;
    // For a read failure: the system's error number, 0 when none was given.
    int error = 0;
};

// What a checker sees of a complete record; the updater asks for none.
struct list_record {
    std::uint32_t pos;
    const word& off;
    const word& present;
    const word& nv;
    unsigned char present_val, new_val;  // decoded alike
    std::uint64_t number;                // its place in the list, from 1
};

// The words of a record in the form the first offset word sets: the offset
// word two characters, hlen hex digits and a colon (000001F0: for a width
// of 6), a value two hex digits. Eight characters are looked at at once,
// each a lane of a 64-bit word, the first in the lowest: bit 7 of a lane of
// hex_lanes is set where it holds a hex digit. The sums work on the lanes'
// low seven bits, so that no carry crosses into the next lane.
namespace form {
constexpr std::uint64_t ones = 0x0101010101010101, highs = ones * 0x80, lows = ones * 0x7F;
constexpr std::uint64_t hex_lanes(std::uint64_t x) {
    std::uint64_t l = x & lows, u = l | ones * 0x20;
    std::uint64_t digit = (l + ones * (0x80 - '0')) & ~(l + ones * (0x80 - '9' - 1));
    std::uint64_t letter = (u + ones * (0x80 - 'a')) & ~(u + ones * (0x80 - 'f' - 1));
    return (digit | letter) & ~x & highs;
}
// The eight bytes at p as lanes, the first in the lowest.
inline std::uint64_t lanes_at(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}
}  // namespace form

inline bool offset_in_form(const word& w) {
    if (hlen < 1 || w.length != static_cast<std::uint64_t>(hlen) + 3 || w.text[hlen + 2] != ':') return false;
    // hlen is at most 8: the first word has at most 11 characters.
    std::uint64_t need = form::highs >> (8 * (8 - hlen));
    return (form::hex_lanes(form::lanes_at(w.text + 2)) & need) == need;
}

// The two values of a record, looked up: nearly always hex digits.
namespace form {
struct hex_table {
    unsigned char digit[256] = {};
    constexpr hex_table() {
        for (int c = '0'; c <= '9'; ++c) digit[c] = 1;
        for (int k = 0; k < 6; ++k) digit['a' + k] = digit['A' + k] = 1;
    }
};
inline constexpr hex_table hex;
}  // namespace form

inline bool value_in_form(const word& w) {
    return w.length == 2 && (form::hex.digit[w.text[0]] & form::hex.digit[w.text[1]]);
}

// The most bytes after the offset word of the end record that an observer
// is given.
constexpr std::size_t tail_max = 512;

class list_observer {
  public:
    virtual ~list_observer() = default;
    // The list's first bytes, up to head_max: for a look at what kind of
    // text it is. Given once, at the end of the reading.
    static constexpr std::size_t head_max = 64;
    virtual void head(const unsigned char* bytes, std::size_t n) = 0;
    // Which complete records record() is given: those a checker may find a
    // mistake in (the first one, and any whose words are not in the form
    // the first offset word sets), or none. Every one is counted in
    // records_read as it is read, either way.
    enum class given { out_of_form, none };
    given records_given = given::out_of_form;
    std::uint64_t records_read = 0;
    virtual void record(const list_record& r) = 0;
    // The offset word that ended the list by decoding to 0, and the bytes
    // that follow it, as they are, up to a Ctrl-Z or the end, at most
    // tail_max of them (room for an end record's values and a made list's
    // trailer); more: a word follows past those.
    virtual void ended_at(const word& off, const unsigned char* tail, std::size_t n, bool more) = 0;
    // A Ctrl-Z that ended the list at byte at, and whether anything but
    // white space follows it.
    virtual void ctrl_z(std::uint64_t at, bool more) = 0;
};

// Reads the open list fi to its end (or to the record that ends it) against
// a GAME.DAT of the given length, recording its writes in out. Uses and
// sets hlen, which must be 0 at the start of a list; sz must be filled.
// A refused list leaves out empty. block is the size of the reads from fi
// (1 to 65536; small ones let a fuzzer reach the block edges). The updater
// (no observer, no present values) takes every record through the strng
// steps; a checker takes a word in the form the first offset word sets
// straight from its hex digits, which is the value those steps give it.
list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out,
                         list_observer* seen = nullptr, std::size_t block = 65536);
// The same, with the present value of every complete record put into
// presents too (when not null), beside its new value in out.
list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                         std::size_t block = 65536);
// The same, with the present values put into presents and no new values
// kept at all: what restoring whatever the records say needs, in half the
// memory the two would take.
list_result read_presents(std::FILE* fi, std::uint64_t length, pending& presents, list_observer* seen,
                          std::size_t block = 65536);

// Readies the reader for a new list: sz filled, hlen cleared.
void start_list();

#endif
