#include "changes.h"

#include "strng.h"
#include "words.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The value of each character as a one-character text: the digits 1 to 9,
// the hex letters of either case, and 0 for the rest (0 and NUL included).
struct digit_table {
    unsigned char v[256] = {};
    constexpr digit_table() {
        for (int c = '1'; c <= '9'; ++c) v[c] = static_cast<unsigned char>(c - '0');
        for (int k = 0; k < 6; ++k) {
            v['a' + k] = static_cast<unsigned char>(10 + k);
            v['A' + k] = static_cast<unsigned char>(10 + k);
        }
    }
};
constexpr digit_table digits;

// The same values with bit 4 set where the character is a hex digit: one
// look gives a value character's digit and whether it is in form.
constexpr unsigned char hex_bit = 0x10;
struct digit_form_table {
    unsigned char v[256] = {};
    constexpr digit_form_table() {
        for (int c = 0; c < 256; ++c) {
            bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            v[c] = static_cast<unsigned char>(digits.v[c] | (hex ? hex_bit : 0));
        }
    }
};
constexpr digit_form_table digit_form;
// Its hex digits are the form's.
constexpr bool digit_form_right() {
    for (int c = 0; c < 256; ++c)
        if (((digit_form.v[c] & hex_bit) != 0) != (form::hex.digit[c] != 0)) return false;
    return true;
}
static_assert(digit_form_right());

}  // namespace

// A text of at most one character is its val when that is nonzero, else
// the hex letter it equals, else 0: the table holds exactly that. A longer
// text equals no one-letter text, so its val is the whole answer.
int get(const strng& h1) {
    const char* t = h1.ch;
    if (!t || !t[0]) return 0;  // a text refused its block reads as empty
    // A character is there, and so is the byte after it: both read as the
    // two-byte value that a one-character assignment stores.
    std::uint16_t pair = *reinterpret_cast<const std::uint16_t*>(t);
    unsigned char c = static_cast<unsigned char>(std::endian::native == std::endian::little ? pair : pair >> 8);
    unsigned char next = static_cast<unsigned char>(std::endian::native == std::endian::little ? pair >> 8 : pair);
    if (next == 0) return digits.v[c];
    return h1.val();
}

std::uint32_t getl(const strng& h1) { return static_cast<std::uint32_t>(get(h1)); }

// --- reading words ---

namespace {

// White space is what the C library's isspace knows in the "C" locale:
// 0x09 to 0x0D and the blank. A Ctrl-Z (0x1A) ends the list.
constexpr unsigned char end_mark = 0x1A;

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes of a list are classified eight at a time, each byte a lane of a
// 64-bit word: bit 7 of a lane of space_lanes is set where the lane holds
// white space. The sums work on the lanes' low seven bits, so that no carry
// crosses into the next lane; a lane with bit 7 set is never white space.
using form::highs, form::lows, form::ones;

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

// Each byte value, in every lane, as the C library sees it.
constexpr bool lanes_right() {
    for (int c = 0; c < 256; ++c) {
        bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
        for (int lane = 0; lane < 8; ++lane) {
            std::uint64_t x = static_cast<std::uint64_t>(c) << (8 * lane) | (ones * 'x' & ~(0xFFull << (8 * lane)));
            if (lane_bits(space_lanes(x)) != (space ? 1u << lane : 0)) return false;
        }
    }
    return true;
}
static_assert(lanes_right());

// The same for the hex digits of the record's form.
constexpr bool hex_lanes_right() {
    for (int c = 0; c < 256; ++c) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        for (int lane = 0; lane < 8; ++lane) {
            std::uint64_t x = static_cast<std::uint64_t>(c) << (8 * lane) | (ones * 'x' & ~(0xFFull << (8 * lane)));
            if (lane_bits(form::hex_lanes(x)) != (hex ? 1u << lane : 0)) return false;
        }
    }
    return true;
}
static_assert(hex_lanes_right());

// The eight bytes at p as lanes, the first in the lowest.
using form::lanes_at;

// Reads the list in large blocks and cuts it into words of any length.
//
// Each block is cut at its first Ctrl-Z, which ends the list, and is
// followed by one, so that a scan for a word's start stops at the block's
// end. White space is looked up in a bitmap of the 64 bytes around the
// scan, made once for all the words in them.
class word_reader {
  public:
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
            // Within the group whose bits are at hand, as the next word
            // nearly always is, they are taken as they are.
            std::size_t o = pos - at;
            std::uint64_t lo = bits;
            if (o >= group) {
                std::size_t g = pos & ~(group - 1);
                o = pos - g;
                lo = spaces(g);
            }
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

    // next() for any word: across blocks, of any length. Kept out of line,
    // so that the short way stays small where it is inlined.
    [[gnu::noinline]] bool next_general(word& w, std::uint64_t limit) {
        std::uint64_t n = 0;
        at_end = false;
        for (;;) {
            if (pos == end && !fill()) {
                if (failed()) return false;  // a read error is no end of word
                at_end = n != 0;
                break;
            }
            if (n == 0) {
                pos = word_start(pos);
                if (pos == end) continue;
            }
            std::size_t k = word_end(pos) - pos;
            if (k == 0) break;  // the word ended with the block before
            if (limit - n < k) k = static_cast<std::size_t>(limit - n + 1);
            keep(w, n, k);
            n += k;
            pos += k;
            if (pos != end || n > limit) break;
        }
        w.text[n < quote_keep ? n : quote_keep] = '\0';
        w.length = n;
        return n != 0;
    }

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
    bool more_after_ctrl_z() {
        for (std::size_t i = static_cast<std::size_t>(stop_pos - consumed) + 1;; i = 0) {
            for (; i < end_raw; ++i)
                if (!is_space(buf[i])) return true;
            if (!read_block()) return false;
        }
    }

    // The list's first bytes, read on to head_max of them (or its end).
    const unsigned char* head(std::size_t& n) {
        while (head_n < list_observer::head_max && read_block()) {
        }
        n = head_n;
        return head_bytes;
    }

    // The bytes that follow, as they are, up to a Ctrl-Z or the end: at
    // most max of them into out. Their number, or max + 1 when more follow
    // (then the reader stands after the first max).
    std::size_t rest(unsigned char* out, std::size_t max) {
        std::size_t n = 0;
        for (;;) {
            if (pos == end && !fill()) return n;
            if (n == max) return max + 1;
            out[n++] = buf[pos++];
        }
    }

  private:
    static constexpr std::size_t group = 64;
    // Past a block's end: its Ctrl-Z, and room for the group after one that
    // starts before the end and for the copy of a short word.
    static constexpr std::size_t pad = 2 * group;
    static constexpr std::size_t short_word = 16;

    bool fill() {
        if (stopped) return false;
        pos = 0;
        read_block();
        end = end_raw;
        // A short read met the end of the list (or an error): the last one.
        if (end < block) stopped = true;
        if (const void* z = std::memchr(buf, end_mark, end)) {
            end = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - buf);
            stopped = true;
            ctrl_z_met = true;
            stop_pos = consumed + end;
        }
        buf[end] = end_mark;
        std::memset(buf + end + 1, 0, pad - 1);  // looked at, never used
        // No group: pos - at is past a group for every pos, and at +
        // group no group's start.
        at = SIZE_MAX - group;
        return end != 0;
    }

    // The next block of the list's bytes into buf, whatever they hold, the
    // first of them kept for head().
    bool read_block() {
        if (std::ferror(f)) return false;
        consumed += end_raw;
        end_raw = std::fread(buf, 1, block, f);
        if (end_raw < block && std::ferror(f)) read_error = errno;
        std::size_t k = list_observer::head_max - head_n;
        if (k > end_raw) k = end_raw;
        std::memcpy(head_bytes + head_n, buf, k);
        head_n += k;
        return end_raw != 0;
    }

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

    // The first byte from p on that is no white space: a word's, or the
    // Ctrl-Z at the end.
    std::size_t word_start(std::size_t p) {
        for (;;) {
            std::size_t g = p & ~(group - 1);
            if (std::uint64_t m = ~spaces(g) >> (p - g)) return p + static_cast<std::size_t>(std::countr_zero(m));
            p = g + group;
        }
    }

    // The first byte from p on that is white space, or the end.
    std::size_t word_end(std::size_t p) {
        for (;;) {
            std::size_t g = p & ~(group - 1);
            if (std::uint64_t m = spaces(g) >> (p - g)) {
                std::size_t e = p + static_cast<std::size_t>(std::countr_zero(m));
                return e < end ? e : end;
            }
            p = g + group;
            if (p >= end) return end;
        }
    }

    // Keeps the first of the k word bytes at pos that fit after the n kept.
    void keep(word& w, std::uint64_t n, std::size_t k) {
        if (n >= quote_keep) return;
        if (n == 0 && k <= short_word) {
            // A short word, as nearly all are, in one copy of fixed size.
            std::memcpy(w.text, buf + pos, short_word);
            return;
        }
        std::size_t room = quote_keep - static_cast<std::size_t>(n);
        std::memcpy(w.text + n, buf + pos, k < room ? k : room);
    }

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
    unsigned char head_bytes[list_observer::head_max];
    std::size_t head_n = 0;
};

list_result refuse(refusal why, const word* w, pending& out) {
    out.clear();
    list_result r{why, {}, 0};
    if (w) quote(*w, r.quote);
    return r;
}

// The byte that a two-digit value word gives, high digit first. Made part
// of each reading loop, as a step of every record.
[[gnu::always_inline]] inline unsigned char byte_of(strng& v, strng& h1, const word& w) {
    v = reinterpret_cast<const char*>(w.text);
    h1 = v[0];
    unsigned a = static_cast<unsigned>(get(h1)) << 4;
    h1 = v[1];
    a += static_cast<unsigned>(get(h1));
    return static_cast<unsigned char>(a);
}

// The writes of the latest records (and their present values, when asked
// for), handed to the pending writes together, in the order of their
// positions. In a long list the positions are as good as random, and a put
// in list order waits for its position's memory each time; in ascending
// order the puts walk through that memory from one end to the other. The
// sort is stable, so that the records for one position keep the list's
// order, which decides the byte that is kept.
class put_batch {
  public:
    // With only_presents, out gets the present values and presents is null.
    put_batch(pending& out, pending* presents, bool only_presents = false)
        : out(out), presents(presents), only_presents(only_presents) {}
    ~put_batch() { std::free(e); }
    put_batch(const put_batch&) = delete;
    put_batch& operator=(const put_batch&) = delete;

    void add(std::uint32_t pos, unsigned char v, unsigned char present) {
        if (n == cap) {
            flush();
            // The room grows with the list, so that a short one (most of
            // what a fuzzer tries) costs no large block.
            if (cap < size && !direct) {
                std::free(e);
                std::size_t more = cap ? cap * 16 : 256;
                e = static_cast<entry*>(std::malloc(2 * more * sizeof(entry)));
                cap = e ? more : 0;
                direct = !e;
            }
            // Without room each write is handed on at once, in list order:
            // slower, and the same bytes.
            if (direct) {
                out.put(pos, only_presents ? present : v);
                if (presents) presents->put(pos, present);
                return;
            }
        }
        e[n++] = {pos, v, present};
    }
    void flush() {
        if (n == 0) return;
        bool by_low = false;
        const entry* s = sorted(by_low);
        // The puts into each 64 KiB come together, and go in together: a
        // part that they fill is made a map at once. Sorted by the low
        // digit alone, a part is sixteen pages, whose entries the counts
        // delimit.
        for (std::size_t i = 0, j, q = 0; i < n; i = j) {
            if (by_low) {
                for (q += 16; start[q] == i;) q += 16;
                j = start[q];
            } else {
                for (j = i + 1; j < n && s[j].pos >> 16 == s[i].pos >> 16;) ++j;
            }
            const entry* p = s + i;
            auto pos = [p](std::uint32_t m) { return p[m].pos; };
            if (only_presents)
                out.put_part(static_cast<std::uint32_t>(j - i), pos, [p](std::uint32_t m) { return p[m].present; });
            else if (presents)
                pending::put_parts(
                    out, *presents, static_cast<std::uint32_t>(j - i), pos, [p](std::uint32_t m) { return p[m].v; },
                    [p](std::uint32_t m) { return p[m].present; });
            else
                out.put_part(static_cast<std::uint32_t>(j - i), pos, [p](std::uint32_t m) { return p[m].v; });
        }
        n = 0;
    }

  private:
    static constexpr std::size_t size = std::size_t{1} << 16;
    bool direct = false;  // no room could be had
    struct entry {
        std::uint32_t pos;
        unsigned char v, present;
    };

    // The entries sorted by their positions' pages of 4 KiB, ten bits of
    // the page number at a time from the lowest (ten bits that all of them
    // share are passed over), each pass stable: in e or in the second half
    // of the same block. Both passes are counted in one look at the entries.
    static constexpr int digit_bits = 10, digits = 1 << digit_bits, low_shift = 12;
    // by_low tells that only the low digit's pass ran, and start[b] is then
    // where the entries of digit b begin (start[digits] is n).
    const entry* sorted(bool& by_low) {
        entry* from = e;
        entry* to = e + cap;
        std::uint32_t at[2][digits + 1] = {};
        for (std::size_t i = 0; i < n; ++i) {
            ++at[0][(from[i].pos >> low_shift & (digits - 1)) + 1];
            ++at[1][(from[i].pos >> (low_shift + digit_bits)) + 1];
        }
        bool ran[2] = {false, false};
        for (int d = 0; d < 2; ++d) {
            int shift = low_shift + d * digit_bits;
            std::uint32_t* c = at[d];
            if (c[(from[0].pos >> shift & (digits - 1)) + 1] == n) continue;
            for (int b = 0; b < digits; ++b) c[b + 1] += c[b];
            if (d == 0) std::memcpy(start, c, sizeof start);
            ran[d] = true;
            for (std::size_t i = 0; i < n; ++i) to[c[from[i].pos >> shift & (digits - 1)]++] = from[i];
            std::swap(from, to);
        }
        by_low = ran[0] && !ran[1];
        return from;
    }
    std::uint32_t start[digits + 1];

    pending& out;
    pending* presents;
    bool only_presents;
    entry* e = nullptr;  // cap entries, and as many to sort into
    std::size_t n = 0, cap = 0;
};

// A value word's byte as byte_of gives it, for the present value that only
// a checker looks at, from its first two characters as digit_form gives
// them: the text ends at a NUL, and each character's value is get's.
unsigned char value_of(const word& w, unsigned hi, unsigned lo) {
    return static_cast<unsigned char>((hi & 15) << 4 | (w.text[0] ? lo & 15 : 0));
}

}  // namespace

namespace {
// checked: a checker's reading (an observer, present values); the updater's
// has neither, and its loop is made without them.
template <bool checked>
list_result read_words(word_reader& rd, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                       bool only_presents);
}

bool cut_word(const unsigned char* text, std::size_t n, std::size_t& at, word& w) {
    while (at < n && is_space(text[at])) ++at;
    std::size_t start = at;
    while (at < n && !is_space(text[at])) ++at;
    w = word{};
    w.length = at - start;
    std::memcpy(w.text, text + start, w.length < quote_keep ? w.length : quote_keep);
    return w.length != 0;
}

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

list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out, list_observer* seen,
                         std::size_t block) {
    return read_changes(fi, length, out, nullptr, seen, block);
}

namespace {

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

list_result read_changes(std::FILE* fi, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                         std::size_t block) {
    return read_list(fi, length, out, presents, seen, block, false);
}

list_result read_presents(std::FILE* fi, std::uint64_t length, pending& presents, list_observer* seen,
                          std::size_t block) {
    return read_list(fi, length, presents, nullptr, seen, block, true);
}

namespace {

template <bool checked>
list_result read_words(word_reader& rd, std::uint64_t length, pending& out, pending* presents, list_observer* seen,
                       bool only_presents) {
    if constexpr (!checked) {
        seen = nullptr;
        presents = nullptr;
        only_presents = false;
    }
    // h holds the offset word, d its digits, v a value, h1 one character:
    // each keeps its length from record to record, so that no record needs
    // a new block.
    strng h, d, v, h1;
    word off, present, nv;
    list_result r{refusal::none, {}, 0};
    put_batch batch(out, presents, only_presents);  // dropped when the list is refused
    const bool want_present = seen || only_presents;
    // The records are counted in a local, which the observer is given
    // before it is told of one and when the reading ends, however it ends.
    struct counted {
        list_observer* seen;
        std::uint64_t n;
        ~counted() {
            if (seen) seen->records_read = n;
        }
    } records{seen, seen ? seen->records_read : 0};
    // Which records the observer is given is settled before the list is read.
    const bool out_of_form_given = seen && seen->records_given == list_observer::given::out_of_form;
    // offset_in_form with the width's figures worked out once, when the
    // first word fixes it.
    struct {
        std::uint64_t length = 0, need = 0;
        std::size_t colon = 0;
        void fix() {
            if (hlen < 1) return;  // no word is in form
            length = static_cast<std::uint64_t>(hlen) + 3;
            colon = static_cast<std::size_t>(hlen) + 2;
            need = form::highs >> (8 * (8 - hlen));
        }
        bool offset(const word& w) const {
            return w.length == length && w.text[colon] == ':' &&
                   (form::hex_lanes(form::lanes_at(w.text + 2)) & need) == need;
        }
    } form;
    for (;;) {
        // The first offset word is read no further than the quote needs: a
        // list that never ends its first word is refused at once.
        if (!(hlen == 0 ? rd.next(off, quote_keep) : rd.next(off))) break;
        // A checker takes an offset word in the form the first one sets
        // straight from its hex digits: for such a word the steps below
        // give just that, each digit's value, the most significant first,
        // unless a NUL among the two characters before the digits ends its
        // text there (which leaves the text too short: offset 0). The
        // updater takes every word through them.
        bool off_ok = false, off_direct = false;
        if constexpr (checked) {
            off_ok = hlen != 0 && form.offset(off);
            off_direct = off_ok && off.text[0] != 0 && off.text[1] != 0;
        }
        std::uint32_t w = 0;
        if (off_direct) {
            const unsigned char* t = digit_form.v;
            for (int i = 0; i < hlen; ++i) w = w << 4 | (t[off.text[2 + i]] & 15u);
        } else {
            h = reinterpret_cast<const char*>(off.text);
            if (hlen == 0) {
                if (off.length > first_word_max) return refuse(refusal::offset_word_too_long, &off, out);
                hlen = h.len() - 3;
                form.fix();
            }
            h.copy(2, hlen, d);  // a word too short for the width leaves d empty
            const int digits_n = hlen;  // fixed by now, and never changed by a digit
            for (int i = 0; i < digits_n; ++i) {
                h1 = d[i];
                w += sz[digits_n - 1 - i] * getl(h1);
            }
        }
        if (w == 0) {
            if (seen) {
                seen->records_read = records.n;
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
            // The values' digits, and whether both are two hex digits (each
            // of length 2, all four characters hex digits), from one look
            // at each character. Two such digits are the byte that byte_of
            // gives; anything else goes its way.
            const unsigned char* t = digit_form.v;
            unsigned p0 = t[present.text[0]], p1 = t[present.text[1]];
            unsigned n0 = t[nv.text[0]], n1 = t[nv.text[1]];
            values_ok = ((present.length ^ 2) | (nv.length ^ 2) | ((p0 & p1 & n0 & n1 & hex_bit) ^ hex_bit)) == 0;
            a = values_ok ? static_cast<unsigned char>((n0 & 15) << 4 | (n1 & 15)) : byte_of(v, h1, nv);
            if (want_present) p = value_of(present, p0, p1);
        } else {
            a = byte_of(v, h1, nv);
        }
        batch.add(w, a, p);
        std::uint64_t k = ++records.n;
        if (out_of_form_given && (k == 1 || !values_ok || !off_ok)) {
            seen->records_read = k;
            seen->record({w, off, present, nv, p, a, k});
        }
    }
    if (rd.failed()) {
        list_result failed = refuse(refusal::read_failed, nullptr, out);
        failed.error = rd.error();
        return failed;
    }
    batch.flush();
    if (out.out_of_memory() || (presents && presents->out_of_memory())) return refuse(refusal::no_memory, nullptr, out);
    return r;
}

}  // namespace
