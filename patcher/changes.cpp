#include "changes.h"

#include "strng.h"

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

// --- writes ---

namespace {
constexpr std::uint64_t max_positions = std::uint64_t{1} << 32;
}

writes::writes(std::uint64_t length)
    : npages(static_cast<std::uint32_t>(
          ((length < max_positions ? length : max_positions) + page_size - 1) / page_size)) {}

writes::~writes() { clear(); }

void writes::clear() {
    if (table)
        for (std::uint32_t k = lo_page; k < hi_page; ++k) std::free(table[k]);
    std::free(table);
    table = nullptr;
    lo_page = hi_page = 0;
    n = 0;
}

void writes::put(std::uint32_t pos, unsigned char v) {
    if (!table) {
        table = static_cast<page**>(std::calloc(npages, sizeof(page*)));
        if (!table) exitt(1);
    }
    std::uint32_t k = pos / page_size, i = pos % page_size;
    page*& p = table[k];
    if (!p) {
        p = static_cast<page*>(std::calloc(1, sizeof(page)));
        if (!p) exitt(1);
        p->lo = p->hi = i;
        if (lo_page == hi_page) {
            lo_page = k;
            hi_page = k + 1;
        } else if (k < lo_page) {
            lo_page = k;
        } else if (k >= hi_page) {
            hi_page = k + 1;
        }
    }
    if (!p->set[i]) {
        p->set[i] = 1;
        ++n;
        if (i < p->lo) p->lo = i;
        if (i > p->hi) p->hi = i;
    }
    p->val[i] = v;
}

// --- reading words ---

namespace {

// A word of the list: its first characters and its whole length.
struct word {
    static constexpr std::size_t keep = sizeof(list_result::word) - 4;
    char text[keep + 1];
    std::uint64_t length;
};

// White space as the C library's isspace knows it in the "C" locale.
struct space_table {
    bool is[256] = {};
    constexpr space_table() {
        const unsigned char ws[] = {' ', '\t', '\n', '\v', '\f', '\r'};
        for (unsigned char c : ws) is[c] = true;
    }
};
constexpr space_table space;

// Reads the list in large blocks and cuts it into words of any length.
class word_reader {
  public:
    explicit word_reader(std::FILE* f) : f(f) {}

    // The next word, or false at the end of the list or on a read error.
    bool next(word& w) {
        std::uint64_t n = 0;
        for (;;) {
            if (pos == end && !fill()) {
                if (failed()) return false;  // a read error is no end of word
                break;
            }
            unsigned char c = buf[pos];
            if (space.is[c]) {
                ++pos;
                if (n) break;
                continue;
            }
            // The word's characters in this block: the first ones kept, the
            // rest only counted.
            std::size_t start = pos;
            while (pos < end && !space.is[buf[pos]]) ++pos;
            std::size_t run = pos - start;
            if (n < word::keep) {
                std::size_t room = word::keep - static_cast<std::size_t>(n);
                std::memcpy(w.text + n, buf + start, run < room ? run : room);
            }
            n += run;
        }
        w.text[n < word::keep ? n : word::keep] = '\0';
        w.length = n;
        return n != 0;
    }

    bool failed() const { return std::ferror(f) != 0; }

  private:
    bool fill() {
        pos = 0;
        end = std::fread(buf, 1, sizeof buf, f);
        return end != 0;
    }

    std::FILE* f;
    unsigned char buf[1 << 16];
    std::size_t pos = 0, end = 0;
};

list_result refuse(refusal why, const word* w, writes& out) {
    out.clear();
    list_result r{why, {}};
    if (w) {
        std::strcpy(r.word, w->text);
        if (w->length > word::keep) std::strcat(r.word, "...");
    }
    return r;
}

}  // namespace

list_result read_changes(std::FILE* fi, std::uint64_t length, writes& out) {
    word_reader rd(fi);
    // h holds the offset word, d its digits, v the new value, h1 one
    // character: each keeps its length from record to record, so that no
    // record needs a new block.
    strng h, d, v, h1;
    word off, present, nv;
    for (;;) {
        if (!rd.next(off)) break;
        h = off.text;
        if (hlen == 0) {
            if (off.length > 11) return refuse(refusal::offset_word_too_long, &off, out);
            hlen = h.len() - 3;
        }
        h.copy(2, hlen, d);  // a word too short for the width leaves d empty
        std::uint32_t w = 0;
        for (int i = 0; i < hlen; ++i) {
            h1 = d[i];
            w += sz[hlen - 1 - i] * getl(h1);
        }
        if (w == 0) break;
        if (!rd.next(present) || !rd.next(nv)) break;
        if (w >= length) return refuse(refusal::offset_past_end, &off, out);
        v = nv.text;
        h1 = v[0];
        unsigned a = static_cast<unsigned>(get(h1)) << 4;
        h1 = v[1];
        a += static_cast<unsigned>(get(h1));
        out.put(w, static_cast<unsigned char>(a));
    }
    if (rd.failed()) return refuse(refusal::read_failed, nullptr, out);
    return {refusal::none, {}};
}
