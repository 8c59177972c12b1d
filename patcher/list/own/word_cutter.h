// The word cutter: a change list's bytes cut into words as fast as the
// machine allows, and a record's words looked at in one go for the form the
// first offset word sets. Apart from the reader's rules (changes.cpp), so
// that those read as the steps they are: nothing here decides what a word
// means, refuses a list, quotes a word or keeps a write. The cutter knows
// of the rules only what it must to cut: what white space is, and that a
// Ctrl-Z ends the list (both at the top of this file); the rules check at
// compile time that the digits it reads are those their steps read.
//
// The calls made for every word (next, and the bitmap of white space it
// reads) are here, to be inlined into the record loop; the rest, met once
// a block or once a list, is in word_cutter.cpp.
#ifndef ZELVIK_WORD_CUTTER_H
#define ZELVIK_WORD_CUTTER_H

#include "changes.h"
#include "strng.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cutter {

// White space is what the C library's isspace knows in the "C" locale:
// 0x09 to 0x0D and the blank. A Ctrl-Z (0x1A) ends the list.
constexpr unsigned char end_mark = 0x1A;
constexpr bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes of a list are classified eight at a time, each byte a lane of a
// 64-bit word: bit 7 of a lane of space_lanes is set where the lane holds
// white space. The sums work on the lanes' low seven bits, so that no carry
// crosses into the next lane; a lane with bit 7 set is never white space.
// (form::hex_lanes, in changes.h, does the same for the hex digits.)
using form::highs, form::lows, form::ones, form::lanes_at;

constexpr std::uint64_t space_lanes(std::uint64_t x) {
    std::uint64_t l = x & lows;
    std::uint64_t tab_to_cr = (l + ones * (0x80 - 0x09)) & ~(l + ones * (0x80 - 0x0E));
    std::uint64_t blank = ~((l ^ ones * ' ') + lows);
    return (tab_to_cr | blank) & ~x & highs;
}

// Bit 7 of each lane gathered into the top byte, lane i as bit i, then
// moved down: the multiplier's terms put bit 7 of lane i at bit 56 + i, and
// no two terms meet, so nothing carries.
constexpr std::uint64_t lane_bits(std::uint64_t m) { return ((m >> 7) * 0x0102040810204080) >> 56; }

// Reads the list in large blocks and cuts it into words of any length.
//
// Each block is cut at its first Ctrl-Z, which ends the list, and is
// followed by one, so that a scan for a word's start stops at the block's
// end. White space is looked up in a bitmap of the 64 bytes around the
// scan, made once for all the words in them.
class word_reader {
  public:
    // block: the size of the reads from f, 1 to 65536.
    word_reader(std::FILE* f, std::size_t block) : f(f), block(block) {}

    // The next word, or false at the end of the list or on a read error.
    // A word is read only up to limit + 1 bytes when limit is given: the
    // rest of it stays unread.
    ZELVIK_RECORD_INLINE bool next(word& w, std::uint64_t limit = UINT64_MAX) {
        // Nearly every word is short and lies, with the white space after
        // it, in the 64 bytes from pos on: taken from their bitmap alone.
        // Anything else (a word at the block's end, a long one, one after
        // 64 bytes of white space) goes the general way, which gives the
        // same.
        // (At the block's end pos finds its Ctrl-Z, no white space.)
        {
            std::size_t o;
            std::uint64_t lo = bits_at_pos(o);
            // Bit j: byte pos + j. First the group's bits alone, which hold
            // the word and the white space after it nearly always; when
            // they do not, the bits of the next group joined to them.
            std::uint64_t win = lo >> o, m = ~win, e = 0;
            std::size_t a = 0;
            if (m) {
                a = static_cast<std::size_t>(std::countr_zero(m));
                e = win >> a;
            }
            if (!e) {
                win = window(lo, bits_next, o);
                m = ~win;
                if (m) {
                    a = static_cast<std::size_t>(std::countr_zero(m));
                    e = win >> a;
                }
            }
            if (m) {
                std::size_t s = pos + a;
                if (e) {
                    std::size_t k = static_cast<std::size_t>(std::countr_zero(e));
                    // The white space found lies before the block's end:
                    // from there on the window holds the Ctrl-Z and the
                    // pad's zeros, none of them white space.
                    if (k <= short_word && k <= limit) {
                        std::memcpy(w.text, buf + s, short_word);
                        w.text[k] = '\0';
                        w.length = k;
                        pos = s + k;
                        at_end = false;
                        return true;
                    }
                }
            }
        }
        return next_general(w, limit);
    }

    // A record's words in the layout the first offset word sets: after any
    // white space, an offset word of the given length and two values of
    // two characters, each word followed by one white space byte. From
    // then on next_record looks for that layout (before it, never).
    void expect_records(std::size_t offset_length) {
        rec_len = offset_length;
        rec_mask = (std::uint64_t{1} << (offset_length + 7)) - 1;
        rec_spaces = std::uint64_t{1} << offset_length | std::uint64_t{1} << (offset_length + 3) |
                     std::uint64_t{1} << (offset_length + 6);
    }

    // The next record's three words at once, where they lie in that layout
    // among the 64 bytes from pos on: what three calls of next() would
    // give, told by one compare of the bitmap of white space. False, with
    // nothing read, where they do not.
    ZELVIK_RECORD_INLINE bool next_record(word& off, word& present, word& nv) {
        std::size_t a;
        if (!record_ahead(a)) return false;
        std::size_t s = pos + a, n = rec_len;
        std::memcpy(off.text, buf + s, short_word);
        off.text[n] = '\0';
        off.length = n;
        std::memcpy(present.text, buf + s + n + 1, short_word);
        present.text[2] = '\0';
        present.length = 2;
        std::memcpy(nv.text, buf + s + n + 4, short_word);
        nv.text[2] = '\0';
        nv.length = 2;
        record_at = pos;
        pos = s + n + 6;
        at_end = false;
        return true;
    }
    // Puts back the record next_record or next_record_at took last, as if
    // it had not been read, for the words to be read one by one.
    void unread_record() { pos = record_at; }

    // next_record for a reading that takes the words' texts where they
    // stand (text_at) rather than copies: where in the block the record's
    // first word begins. The words are those next_record would give.
    ZELVIK_RECORD_INLINE bool next_record_at(std::size_t& s) {
        std::size_t a;
        if (!record_ahead(a)) return false;
        s = pos + a;
        record_at = pos;
        pos = s + rec_len + 6;
        at_end = false;
        return true;
    }

    // The n bytes at s in the block (a word of a record next_record_at
    // found, n its length) as a text for f: the white space byte after them
    // is a NUL while f runs, and then itself again. f gets the text and
    // must not read the list on.
    template <class F>
    ZELVIK_RECORD_INLINE void text_at(std::size_t s, std::size_t n, F&& f) {
        unsigned char after = buf[s + n];
        buf[s + n] = 0;
        f(reinterpret_cast<const char*>(buf + s));
        buf[s + n] = after;
    }

    // next() for any word: across blocks, of any length. Kept out of line,
    // so that the short way stays small where it is inlined.
    [[gnu::noinline]] bool next_general(word& w, std::uint64_t limit);

    bool failed() const { return std::ferror(f) != 0; }
    // The error number of the read that failed, taken as it failed.
    int error() const { return read_error; }

    // Whether the last word read ended the list: the end of its bytes or
    // a Ctrl-Z (where a text stream ends its file) came right after it.
    bool word_at_end() const { return at_end; }

    // Where a Ctrl-Z stopped the reading (a byte position), and whether
    // anything but white space follows it; read on to find out.
    bool stopped_by_ctrl_z() const { return ctrl_z_met; }
    std::uint64_t ctrl_z_at() const { return stop_pos; }
    bool more_after_ctrl_z();

    // The list's first bytes, read on to head_max of them (or its end).
    const unsigned char* head(std::size_t& n);

    // The bytes that follow, as they are, up to a Ctrl-Z or the end: at
    // most max of them into out. Their number, or max + 1 when more follow
    // (then the reader stands after the first max).
    std::size_t rest(unsigned char* out, std::size_t max);

  private:
    // The white space bits of the group of 64 bytes that pos lies in, and
    // pos's place in it (o). Within the group whose bits are at hand, as
    // the next word nearly always is, they are taken as they are.
    ZELVIK_RECORD_INLINE std::uint64_t bits_at_pos(std::size_t& o) {
        o = pos - at;
        if (o < group) return bits;
        std::size_t g = pos & ~(group - 1);
        o = pos - g;
        return spaces(g);
    }

    // Whether a record in the layout lies among the 64 bytes from pos on,
    // after a of them (white space).
    ZELVIK_RECORD_INLINE bool record_ahead(std::size_t& a) {
        std::size_t o;
        std::uint64_t lo = bits_at_pos(o);
        // Bit j: byte pos + j. The white space before the record is passed
        // over (all 64 bytes of it at most: the top bit stands in for the
        // byte after them, and the compare then fails).
        std::uint64_t win = window(lo, bits_next, o);
        a = static_cast<std::size_t>(std::countr_zero(~win | std::uint64_t{1} << 63));
        // The white space after the last value lies before the block's end
        // (from there on the bitmap holds the Ctrl-Z and the pad's zeros,
        // none of them white space), and so do the words.
        return (win >> a & rec_mask) == rec_spaces;
    }

    static constexpr std::size_t group = 64;
    // Past a block's end: its Ctrl-Z, and room for the group after one that
    // starts before the end and for the copy of a short word.
    static constexpr std::size_t pad = 2 * group;
    static constexpr std::size_t short_word = 16;

    bool fill();
    bool read_block();

    // The 64 bits from bit o of lo on, and then those of hi.
    static std::uint64_t window(std::uint64_t lo, std::uint64_t hi, std::size_t o) {
        return lo >> o | hi << 1 << (group - 1 - o);
    }

    // Bit i set where byte g + i is white space, g a multiple of group;
    // bits_next then holds the same for the group after g. Each group's
    // bits are made once as the reading walks on.
    std::uint64_t spaces(std::size_t g) {
        if (g != at) {
            bits = g == at + group ? bits_next : group_bits(g);
            bits_next = group_bits(g + group);
            at = g;
        }
        return bits;
    }
    std::uint64_t group_bits(std::size_t g) const {
        std::uint64_t b = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time where the machine has the instructions:
        // the blank, and 0x09 to 0x0D as the bytes whose distance above 0x09
        // is at most 4.
        const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8(0x09), four = _mm_set1_epi8(4);
        for (std::size_t k = 0; k < group / 16; ++k) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + g + 16 * k));
            __m128i d = _mm_sub_epi8(x, tab);
            __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(x, blank), _mm_cmpeq_epi8(_mm_min_epu8(d, four), d));
            b |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(sp))) << (16 * k);
        }
#else
        for (std::size_t k = 0; k < group / 8; ++k) b |= lane_bits(space_lanes(lanes_at(buf + g + 8 * k))) << (8 * k);
#endif
        return b;
    }

    std::size_t word_start(std::size_t p);
    std::size_t word_end(std::size_t p);
    void keep(word& w, std::uint64_t n, std::size_t k);

    std::FILE* f;
    std::size_t block;
    unsigned char buf[(1 << 16) + pad];
    std::size_t pos = 0, end = 0;
    // The group whose bitmap bits holds; before the first block, group 0
    // with no white space, so that nothing is looked at before it is read.
    std::size_t at = 0;
    std::uint64_t bits = 0, bits_next = 0;
    bool stopped = false;  // a Ctrl-Z or the end was met: nothing after it is read
    std::size_t end_raw = 0;     // the bytes in buf, before a Ctrl-Z cut them
    std::uint64_t consumed = 0;  // the list's bytes before those in buf
    bool ctrl_z_met = false;
    int read_error = 0;
    std::uint64_t stop_pos = 0;
    bool at_end = false;
    // The layout next_record looks for: the offset word's length, and the
    // bits of the bitmap from the record's first byte on that the layout
    // sets (rec_mask) and which of them are white space (rec_spaces);
    // before expect_records, no bitmap has them.
    std::size_t rec_len = 0;
    std::uint64_t rec_mask = 0, rec_spaces = 1;
    std::size_t record_at = 0;
    unsigned char head_bytes[list_observer::head_max];
    std::size_t head_n = 0;
};

// Each character's hex digit value (0 for any other character), with bit
// 4 set where it is a hex digit: one look gives a value character's digit
// and whether it is in form.
constexpr unsigned char hex_bit = 0x10;
struct hex_value_table {
    unsigned char v[256] = {};
    constexpr hex_value_table() {
        for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<unsigned char>(hex_bit | (c - '0'));
        for (int k = 0; k < 6; ++k) {
            v['a' + k] = static_cast<unsigned char>(hex_bit | (10 + k));
            v['A' + k] = static_cast<unsigned char>(hex_bit | (10 + k));
        }
    }
};
inline constexpr hex_value_table hex_value;

// A record's words in the form the first offset word sets (see
// offset_in_form in changes.h), looked at in one go, and their values read
// straight from their hex digits: what a checker's reading takes in place
// of the strng steps, which give the same values for such words.
class record_form {
  public:
    // The width's figures, worked out once, when the first word fixes it;
    // before that (and for a width below 1) no word is in form.
    void fix(int hlen) {
        if (hlen < 1) return;
        digits = hlen;
        length = static_cast<std::uint64_t>(hlen) + 3;
        colon = static_cast<std::size_t>(hlen) + 2;
        need = form::highs >> (8 * (8 - hlen));
    }

    // offset_in_form, with those figures.
    bool offset(const word& w) const {
        return w.length == length && w.text[colon] == ':' &&
               (form::hex_lanes(form::lanes_at(w.text + 2)) & need) == need;
    }

    // An offset word in form, its digits taken as they stand, the most
    // significant first. False when a NUL among the two characters before
    // the digits ends its text there: then the text is too short for the
    // width, and its value is not the digits'.
    bool offset_value(const word& w, std::uint32_t& value) const {
        if (w.text[0] == 0 || w.text[1] == 0) return false;
        std::uint32_t x = 0;
        for (int i = 0; i < digits; ++i) x = x << 4 | (hex_value.v[w.text[2 + i]] & 15u);
        value = x;
        return true;
    }

    // A record's two value words, each character looked at once: whether
    // both are two hex digits, the new value's byte when they are, and the
    // present value's byte in any case (a value word's first two
    // characters, high first, its text ending at a NUL; other characters
    // count as 0).
    struct values {
        bool in_form;
        unsigned char nv, present;
    };
    static values values_of(const word& present, const word& nv) {
        const unsigned char* t = hex_value.v;
        unsigned p0 = t[present.text[0]], p1 = t[present.text[1]];
        unsigned n0 = t[nv.text[0]], n1 = t[nv.text[1]];
        bool ok = ((present.length ^ 2) | (nv.length ^ 2) | ((p0 & p1 & n0 & n1 & hex_bit) ^ hex_bit)) == 0;
        return {ok, static_cast<unsigned char>((n0 & 15) << 4 | (n1 & 15)),
                static_cast<unsigned char>((p0 & 15) << 4 | (present.text[0] ? p1 & 15 : 0))};
    }

  private:
    int digits = 0;
    std::uint64_t length = 0, need = 0;
    std::size_t colon = 0;
};

}  // namespace cutter

#endif
