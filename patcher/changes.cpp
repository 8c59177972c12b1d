#include "changes.h"

#include "strng.h"
#include "trailer.h"

#include <cstdlib>
#include <cstring>

std::uint32_t sz[8];
int hlen;

void sz1() {
    sz[0] = 1;
    for (int k = 1; k < 8; ++k) sz[k] = sz[k - 1] << 4;
}

int get(const strng& h1) {
    if (int v = h1.val()) return v;
    // Written out rather than looped over, so that each comparison with its
    // one-letter text compiles to a couple of instructions.
    if (h1 == "a" || h1 == "A") return 10;
    if (h1 == "b" || h1 == "B") return 11;
    if (h1 == "c" || h1 == "C") return 12;
    if (h1 == "d" || h1 == "D") return 13;
    if (h1 == "e" || h1 == "E") return 14;
    if (h1 == "f" || h1 == "F") return 15;
    return 0;
}

std::uint32_t getl(const strng& h1) { return static_cast<std::uint32_t>(get(h1)); }

// --- reading words ---

namespace {

// The classes of bytes: white space as the C library's isspace knows it in
// the "C" locale, the Ctrl-Z that ends a list, and the rest.
enum : unsigned char { in_word, space, end_mark };
struct byte_table {
    unsigned char cls[256] = {};
    constexpr byte_table() {
        const unsigned char ws[] = {' ', '\t', '\n', '\v', '\f', '\r'};
        for (unsigned char c : ws) cls[c] = space;
        cls[0x1A] = end_mark;
    }
};
constexpr byte_table bytes;

// Reads the list in large blocks and cuts it into words of any length.
class word_reader {
  public:
    word_reader(std::FILE* f, std::size_t block) : f(f), block(block) {}

    // Whether the last word read ended the list: the end of its bytes or
    // a Ctrl-Z (where a text stream ends its file) came right after it.
    bool word_at_end() const { return at_end; }

    // Where a Ctrl-Z stopped the reading (a byte position), and whether
    // anything but white space follows it; read on to find out.
    bool stopped_by_ctrl_z() const { return stopped; }
    std::uint64_t ctrl_z_at() const { return stop_pos; }
    bool more_after_ctrl_z() {
        for (std::size_t i = pos + 1;; i = 0) {
            for (; i < end_raw; ++i)
                if (bytes.cls[buf[i]] != space) return true;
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

    // The next word, or false at the end of the list or on a read error.
    // A word is read only up to limit + 1 bytes when limit is given: the
    // rest of it stays unread.
    bool next(word& w, std::uint64_t limit = UINT64_MAX) {
        std::uint64_t n = 0;
        at_end = false;
        for (;;) {
            if (pos == end && !fill()) {
                if (failed()) return false;  // a read error is no end of word
                at_end = n != 0;
                break;
            }
            unsigned char c = buf[pos];
            if (bytes.cls[c] == space) {
                ++pos;
                if (n) break;
                continue;
            }
            if (bytes.cls[c] == end_mark) {
                stopped = true;
                stop_pos = consumed + pos;
                end = pos;
                at_end = n != 0;
                break;
            }
            // The word's bytes in this block: the first ones kept, the rest
            // only counted.
            std::size_t start = pos;
            std::size_t stop = end;
            if (limit - n < stop - start) stop = start + static_cast<std::size_t>(limit - n + 1);
            if (n < quote_keep) {
                // Kept while scanned: words are short, and a call to copy
                // them would cost more than the copy.
                std::size_t room = quote_keep - static_cast<std::size_t>(n);
                unsigned char* to = w.text + n;
                for (; pos < stop && bytes.cls[buf[pos]] == in_word; ++pos)
                    if (pos - start < room) to[pos - start] = buf[pos];
            } else {
                while (pos < stop && bytes.cls[buf[pos]] == in_word) ++pos;
            }
            n += pos - start;
            if (n > limit) break;
        }
        w.text[n < quote_keep ? n : quote_keep] = '\0';
        w.length = n;
        return n != 0;
    }

    // The bytes that follow, as they are, up to a Ctrl-Z or the end: at
    // most max of them into out. Their number, or max + 1 when more follow
    // (then the reader stands after the first max).
    std::size_t rest(unsigned char* out, std::size_t max) {
        std::size_t n = 0;
        for (;;) {
            if (pos == end && !fill()) return n;
            if (bytes.cls[buf[pos]] == end_mark) {
                stopped = true;
                stop_pos = consumed + pos;
                end = pos;
                return n;
            }
            if (n == max) return max + 1;
            out[n++] = buf[pos++];
        }
    }

    bool failed() const { return std::ferror(f) != 0; }

  private:
    bool fill() {
        if (stopped) return false;
        if (!read_block()) return false;
        pos = 0;
        end = end_raw;
        return true;
    }

    // The next block of the list's bytes into buf, whatever they hold.
    bool read_block() {
        if (std::ferror(f)) return false;
        consumed += end_raw;
        end_raw = std::fread(buf, 1, block, f);
        std::size_t k = list_observer::head_max - head_n;
        if (k > end_raw) k = end_raw;
        std::memcpy(head_bytes + head_n, buf, k);
        head_n += k;
        return end_raw != 0;
    }

    std::FILE* f;
    std::size_t block;
    unsigned char buf[1 << 16];
    std::size_t pos = 0, end = 0;
    std::size_t end_raw = 0;      // the bytes in buf, before a Ctrl-Z cut them
    std::uint64_t consumed = 0;   // the list's bytes before those in buf
    bool stopped = false;         // a Ctrl-Z was met: nothing after it is read
    std::uint64_t stop_pos = 0;
    bool at_end = false;
    unsigned char head_bytes[list_observer::head_max];
    std::size_t head_n = 0;
};

list_result read_words(word_reader& rd, std::uint64_t length, pending& out, list_observer* seen);

list_result refuse(refusal why, const word* w, pending& out) {
    out.clear();
    list_result r{why, {}, 0};
    if (w) quote(*w, r.quote);
    return r;
}

// The byte that a two-digit value word gives, high digit first.
unsigned char byte_of(strng& v, strng& h1, const word& w) {
    v = reinterpret_cast<const char*>(w.text);
    h1 = v[0];
    unsigned a = static_cast<unsigned>(get(h1)) << 4;
    h1 = v[1];
    a += static_cast<unsigned>(get(h1));
    return static_cast<unsigned char>(a);
}

}  // namespace

void quote(const word& w, char* out) {
    static const char hex[] = "0123456789ABCDEF";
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
    word_reader rd(fi, block < 1 ? 1 : block > 65536 ? 65536 : block);
    list_result r = read_words(rd, length, out, seen);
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

namespace {

list_result read_words(word_reader& rd, std::uint64_t length, pending& out, list_observer* seen) {
    // h holds the offset word, d its digits, v a value, h1 one character:
    // each keeps its length from record to record, so that no record needs
    // a new block.
    strng h, d, v, h1;
    word off, present, nv;
    list_result r{refusal::none, {}, 0};
    for (;;) {
        // The first offset word is read no further than the quote needs: a
        // list that never ends its first word is refused at once.
        if (!rd.next(off, hlen == 0 ? quote_keep : UINT64_MAX)) break;
        h = reinterpret_cast<const char*>(off.text);
        if (hlen == 0) {
            if (off.length > first_word_max) return refuse(refusal::offset_word_too_long, &off, out);
            hlen = h.len() - 3;
        }
        h.copy(2, hlen, d);  // a word too short for the width leaves d empty
        std::uint32_t w = 0;
        for (int i = 0; i < hlen; ++i) {
            h1 = d[i];
            w += sz[hlen - 1 - i] * getl(h1);
        }
        if (w == 0) {
            if (seen) {
                // What follows, as it is: an end record's values and the
                // trailer of a made list, or words left after the end.
                unsigned char tail[trailer_max];
                std::size_t n = rd.rest(tail, trailer_max);
                word beyond;
                bool more = n > trailer_max && rd.next(beyond);
                seen->ended_at(off, tail, n > trailer_max ? trailer_max : n, more);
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
        if (nv.length == 1 && rd.word_at_end()) {
            r.cut_words = 3;
            break;
        }
        if (w >= length) return refuse(refusal::offset_past_end, &off, out);
        unsigned char a = byte_of(v, h1, nv);
        out.put(w, a);
        if (seen) seen->record({w, off, present, nv, byte_of(v, h1, present), a});
    }
    if (rd.failed()) return refuse(refusal::read_failed, nullptr, out);
    return r;
}

}  // namespace
