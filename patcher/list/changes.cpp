// The reader's rules, as the steps of a reading run, top to bottom: sz1 and
// start_list before a list; get and getl, a one-character text's digit; the
// record loop (the offset word and the width it fixes, the end at offset 0,
// the present and new values, a record cut short, the refusals); then what
// an observer is told after the loop (a Ctrl-Z, the list's first bytes).
//
// What makes the reading fast is kept apart, so that these steps stay in
// view: the word cutter (own/word_cutter.h, word_cutter.cpp) reads the list
// in blocks, finds its words with lane scans and looks at a record's form in
// one go; the put batch (own/put_batch.h, put_batch.cpp) hands the writes
// to the pending writes in the order of their positions. Neither decides
// what a word means. The loop asks the cutter for the next word, and, in a
// checker's reading, whether a record is in the form that the first offset
// word sets; such a record's values it takes straight from their digits,
// which are the values the strng steps give (checked below and by the
// fuzzers); the updater takes every record through the strng steps.
// One piece of speed stays in this file, marked as such: records_in_layout,
// the loop's own steps for the records laid out as the first one, kept
// beside the loop it repeats so that get and the steps are inlined into it.
#include "changes.h"

#include "put_batch.h"
#include "strng.h"
#include "word_cutter.h"
#include "words.h"

#include <bit>
#include <cstring>

using cutter::record_form, cutter::word_reader;

std::uint32_t sz[8];
int hlen;

void sz1() {
    sz[0] = 1;
    for (int k = 1; k < 8; ++k) sz[k] = sz[k - 1] << 4;
}

void start_list() {
    sz1();
    hlen = 0;
}

namespace {

// get's value for a text of one character c: its val (the digits 1 to 9,
// 0 for anything else), or when that is 0 the first of "a", "A", "b", "B",
// ..., "f", "F" that the text equals (10 to 15), or else 0.
constexpr unsigned char one_character_value(unsigned char c) {
    if (c >= '1' && c <= '9') return static_cast<unsigned char>(c - '0');
    constexpr char letters[] = "aAbBcCdDeEfF";
    for (int k = 0; k < 12; ++k)
        if (c == static_cast<unsigned char>(letters[k])) return static_cast<unsigned char>(10 + k / 2);
    return 0;
}

// The same for every character at once, looked up.
struct digit_table {
    unsigned char v[256] = {};
    constexpr digit_table() {
        for (int c = 0; c < 256; ++c) v[c] = one_character_value(static_cast<unsigned char>(c));
    }
};
constexpr digit_table digits;

// The word cutter's digit values are get's.
constexpr bool cutter_digits_right() {
    for (int c = 0; c < 256; ++c)
        if ((cutter::hex_value.v[c] & 15) != digits.v[c]) return false;
    return true;
}
static_assert(cutter_digits_right());

}  // namespace

// A text of at most one character is its val when that is nonzero, else
// the hex letter it equals, else 0: the table holds exactly that. A longer
// text equals no one-letter text, so its val is the whole answer.
int get(const strng& h1) {
    const char* t = h1.ch;
    if (!t || !t[0]) return 0;  // a text refused its block reads as empty
    // A character is there, and so is the byte after it: both read as the
    // two-byte value that a one-character assignment stores.
    std::uint16_t pair;
    std::memcpy(&pair, t, sizeof pair);
    unsigned char c = static_cast<unsigned char>(std::endian::native == std::endian::little ? pair : pair >> 8);
    unsigned char next = static_cast<unsigned char>(std::endian::native == std::endian::little ? pair >> 8 : pair);
    if (next == 0) return digits.v[c];
    return h1.val();
}

std::uint32_t getl(const strng& h1) { return static_cast<std::uint32_t>(get(h1)); }

void quote(const word& w, char* out) {
    const char* hex = hex_upper;
    char* o = out;
    for (std::size_t i = 0; i < w.kept(); ++i) {
        unsigned char c = w.text[i];
        // A backslash is written as an escape too, so that every \x in a
        // quote stands for one byte.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            *o++ = '\\';
            *o++ = 'x';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    if (w.length > quote_keep) o = std::strcpy(o, "...") + 3;
    *o = '\0';
}

namespace {

list_result refuse(refusal why, const word* w, pending& out) {
    out.clear();
    list_result r{why, {}, 0};
    if (w) quote(*w, r.quote);
    return r;
}

// The offset an offset word gives through the strng steps: h keeps the
// hlen characters from index 2 on (a word too short for the width leaves
// it empty), and each of them, the most significant first, adds its digit
// times its power of sixteen. d holds the digits, h1 one of them. n is
// hlen where the caller knows it at compile time, so that the loop over
// the digits is laid out once for that width; 0 where it does not.
template <int n>
[[gnu::always_inline]] inline std::uint32_t offset_of(strng& h, strng& d, strng& h1) {
    h.copy(2, hlen, d);
    const int digits_n = n ? n : hlen;  // fixed by now, and never changed by a digit
    std::uint32_t w = 0;
#pragma GCC unroll 8
    for (int i = 0; i < digits_n; ++i) {
        h1 = d[i];
        w += sz[digits_n - 1 - i] * getl(h1);
    }
    return w;
}

// The byte that a value word gives through the strng steps, v holding it:
// its first character's digit is the high half, its second's the low half.
[[gnu::always_inline]] inline unsigned char byte_of(strng& v, strng& h1) {
    h1 = v[0];
    unsigned a = static_cast<unsigned>(get(h1)) << 4;
    h1 = v[1];
    a += static_cast<unsigned>(get(h1));
    return static_cast<unsigned char>(a);
}

// The same for the value word w, assigned to v first.
[[gnu::always_inline]] inline unsigned char value_of(strng& v, strng& h1, const word& w) {
    v = reinterpret_cast<const char*>(w.text);
    return byte_of(v, h1);
}

// What the record loop works with, from record to record. h holds the
// offset word, d its digits, v a value, h1 one character: each keeps its
// length from record to record, so that no record needs a new block.
struct loop_state {
    loop_state(word_reader& rd, std::uint64_t length, put_batch& batch, list_observer* seen, bool want_present,
               bool out_of_form_given)
        : rd(rd), length(length), batch(batch), seen(seen), want_present(want_present),
          out_of_form_given(out_of_form_given), records(seen ? seen->records_read : 0) {}
    word_reader& rd;
    std::uint64_t length;
    put_batch& batch;
    list_observer* seen;
    bool want_present, out_of_form_given;
    std::uint64_t records;  // complete records read
    record_form shape;      // fixed with hlen
    strng h, d, v, h1;
    word off, present, nv;
};

// The records in the layout of the first offset word's record, the cutter
// finding each one's words at once (word_reader::next_record), until one
// is not in it or is one that the record loop below must judge: one whose
// offset ends the list or lies past GAME.DAT's end is put back unread.
// The same steps as that loop's for every record, with the width n fixed.
// Called again after every record the loop reads itself (a block's edge
// parts one record in 4,096 of a long list), and kept a function of its
// own, so that an engine that compiles its hot functions better (the
// WebAssembly core's) finds it hot within the reading.
template <bool checked, int n>
[[gnu::noinline]] void records_in_layout(loop_state& st) {
    word_reader& rd = st.rd;
    const std::uint64_t length = st.length;
    // The record before was taken: GAME.DAT has a byte, and an offset that
    // ends the list (0) or lies past its end is one at or past the last.
    const std::uint64_t last = length - 1;
    if constexpr (!checked) {
        // The updater takes the two words it reads where they stand in the
        // list's block, rather than from copies: a copy just made is read
        // back slowly by the machine, a few bytes at a time.
        constexpr std::size_t off_n = n + 3, nv_at = off_n + 4;
        for (std::size_t s; rd.next_record_at(s);) {
            rd.text_at(s, off_n, [&](const char* t) { st.h = t; });
            std::uint32_t w = offset_of<n>(st.h, st.d, st.h1);
            if (std::uint64_t{w} - 1 >= last) {
                rd.unread_record();
                return;
            }
            rd.text_at(s + nv_at, 2, [&](const char* t) { st.v = t; });
            st.batch.add(w, byte_of(st.v, st.h1), 0);
        }
    } else {
        while (rd.next_record(st.off, st.present, st.nv)) {
            bool off_ok = st.shape.offset(st.off);
            std::uint32_t w = 0;
            if (!off_ok || !st.shape.offset_value(st.off, w)) {
                st.h = reinterpret_cast<const char*>(st.off.text);
                w = offset_of<n>(st.h, st.d, st.h1);
            }
            if (std::uint64_t{w} - 1 >= last) {
                rd.unread_record();
                return;
            }
            record_form::values vals = record_form::values_of(st.present, st.nv);
            unsigned char a = vals.in_form ? vals.nv : value_of(st.v, st.h1, st.nv);
            unsigned char p = st.want_present ? vals.present : 0;
            st.batch.add(w, a, p);
            std::uint64_t k = ++st.records;
            if (st.out_of_form_given && (!vals.in_form || !off_ok)) {
                st.seen->records_read = k;
                st.seen->record({w, st.off, st.present, st.nv, p, a, k});
            }
        }
    }
}

// records_in_layout for each width a list can have (1 to 8 digits).
using records_fn = void (*)(loop_state&);
template <bool checked>
records_fn records_for(int width) {
    static constexpr records_fn by_width[] = {
        records_in_layout<checked, 1>, records_in_layout<checked, 2>, records_in_layout<checked, 3>,
        records_in_layout<checked, 4>, records_in_layout<checked, 5>, records_in_layout<checked, 6>,
        records_in_layout<checked, 7>, records_in_layout<checked, 8>};
    return width >= 1 && width <= 8 ? by_width[width - 1] : nullptr;
}

// The record loop. checked: a checker's reading (an observer, present
// values); the updater's has neither, and its loop is made without them.
template <bool checked>
list_result read_words(word_reader& rd, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                       bool only_presents) {
    if constexpr (!checked) {
        seen = nullptr;
        presents = nullptr;
        only_presents = false;
    }
    list_result r{refusal::none, {}, 0};
    put_batch batch(out, presents, only_presents, length);  // dropped when the list is refused
    // Which records the observer is given is settled before the list is read.
    const bool want_present = seen || only_presents;
    const bool out_of_form_given = seen && seen->records_given == list_observer::given::out_of_form;
    loop_state st(rd, length, batch, seen, want_present, out_of_form_given);
    // The records are counted in st, which the observer is given before it
    // is told of one and when the reading ends, however it ends.
    struct counted {
        const loop_state& st;
        ~counted() {
            if (st.seen) st.seen->records_read = st.records;
        }
    } records{st};
    strng &h = st.h, &d = st.d, &v = st.v, &h1 = st.h1;
    word &off = st.off, &present = st.present, &nv = st.nv;
    record_form& shape = st.shape;
    records_fn in_layout = nullptr;  // set with hlen
    for (;;) {
        if (in_layout) in_layout(st);
        // The offset word; the list ends where none is left. The first is
        // read no further than the quote needs: a list that never ends its
        // first word is refused at once.
        if (!(hlen == 0 ? rd.next(off, quote_keep) : rd.next(off))) break;
        bool off_ok = false, off_straight = false;
        std::uint32_t w = 0;
        if constexpr (checked) {
            off_ok = shape.offset(off);
            off_straight = off_ok && shape.offset_value(off, w);
        }
        if (!off_straight) {
            h = reinterpret_cast<const char*>(off.text);
            // The first offset word fixes the width: its length minus 3,
            // at most 8 digits.
            if (hlen == 0) {
                if (off.length > first_word_max) return refuse(refusal::offset_word_too_long, &off, out);
                hlen = h.len() - 3;
                shape.fix(hlen);
                // The later records in the layout of this one are taken
                // by the loop for this width.
                in_layout = records_for<checked>(hlen);
                if (in_layout) rd.expect_records(static_cast<std::size_t>(hlen) + 3);
            }
            w = offset_of<0>(h, d, h1);
        }
        // An offset of 0 ends the list: nothing is written there, and
        // nothing after it is read, but an observer is shown what follows.
        if (w == 0) {
            if (seen) {
                seen->records_read = st.records;
                // What follows, as it is: an end record's values and the
                // trailer of a made list, or words left after the end.
                unsigned char tail[tail_max];
                std::size_t n = rd.rest(tail, tail_max);
                word beyond;
                bool more = n > tail_max && rd.next(beyond);
                seen->ended_at(off, tail, n > tail_max ? tail_max : n, more);
            }
            break;
        }
        // The present value, read and not compared, then the new value. A
        // record cut short by the end is not applied.
        if (!rd.next(present)) {
            r.cut_words = 1;
            break;
        }
        if (!rd.next(nv)) {
            r.cut_words = 2;
            break;
        }
        // A one-character value that the end of the list follows at once is
        // the last word of a list cut short, not the high half of a byte.
        if (nv.length == 1 && rd.word_at_end()) {
            r.cut_words = 3;
            break;
        }
        if (w >= length) return refuse(refusal::offset_past_end, &off, out);
        unsigned char a, p = 0;
        bool values_ok = false;
        if constexpr (checked) {
            // Two values of two hex digits each give the byte that byte_of
            // gives; anything else goes its way.
            record_form::values vals = record_form::values_of(present, nv);
            values_ok = vals.in_form;
            a = values_ok ? vals.nv : value_of(v, h1, nv);
            if (want_present) p = vals.present;
        } else {
            a = value_of(v, h1, nv);
        }
        batch.add(w, a, p);
        std::uint64_t k = ++st.records;
        if (out_of_form_given && (k == 1 || !values_ok || !off_ok)) {
            seen->records_read = k;
            seen->record({w, off, present, nv, p, a, k});
        }
    }
    // A failed read is no end of the list.
    if (rd.failed()) {
        list_result failed = refuse(refusal::read_failed, nullptr, out);
        failed.error = rd.error();
        return failed;
    }
    batch.flush();
    if (out.out_of_memory() || (presents && presents->out_of_memory())) return refuse(refusal::no_memory, nullptr, out);
    return r;
}

// A reading run: the record loop, then what an observer is told of the
// list as a whole: the Ctrl-Z that ended it, if one did, and its first
// bytes.
list_result read_list(std::FILE* fi, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                      std::size_t block, bool only_presents) {
    word_reader rd(fi, block < 1 ? 1 : block > 65536 ? 65536 : block);
    list_result r = seen || presents || only_presents ? read_words<true>(rd, length, out, presents, seen, only_presents)
                                                       : read_words<false>(rd, length, out, nullptr, nullptr, false);
    if (seen) {
        if (r.why != refusal::read_failed && rd.stopped_by_ctrl_z()) {
            std::uint64_t at = rd.ctrl_z_at();
            seen->ctrl_z(at, rd.more_after_ctrl_z());
        }
        std::size_t n = 0;
        const unsigned char* head = rd.head(n);
        seen->head(head, n);
    }
    return r;
}

}  // namespace

list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out, list_observer* seen,
                         std::size_t block) {
    return read_changes(fi, length, out, nullptr, seen, block);
}

list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                         std::size_t block) {
    return read_list(fi, length, out, presents, seen, block, false);
}

list_result read_presents(std::FILE* fi, std::uint64_t length, pending& presents, list_observer* seen,
                          std::size_t block) {
    return read_list(fi, length, presents, nullptr, seen, block, true);
}

// The same cutting for a few bytes at hand (what follows a list's end).
bool cut_word(const unsigned char* text, std::size_t n, std::size_t& at, word& w) {
    while (at < n && cutter::is_space(text[at])) ++at;
    std::size_t start = at;
    while (at < n && !cutter::is_space(text[at])) ++at;
    w = word{};
    w.length = at - start;
    std::memcpy(w.text, text + start, w.length < quote_keep ? w.length : quote_keep);
    return w.length != 0;
}
