// The benchmark's speed anchor: an update done the plainest fast way, to
// tell how far the updater is from what a short vector loop does with the
// same list. A benchmark tool, not a product: no lock, no release, no menu.
//
//   vector_parser LIST GAME
//
// reads LIST (records such as "000001F0: 4F 5E", with LF or CR LF line
// ends), puts the new values into a copy of GAME in memory, writes the
// changed 4 KiB pages back and forces GAME to disk once. It reads a list as
// the updater does: the first offset word's length minus 3 is the width
// (hlen) of every offset, after two characters that are not used; an offset
// of 0 (a word too short for the width too) ends the list, and so does a
// Ctrl-Z (0x1A); a record cut short by the end is not applied, nor one whose
// new value is one character that the end follows at once; hex letters of
// either case. The whole list is read before anything is written.
//
// A record in the form the first word sets (two hex digits, hlen hex
// digits, a colon, a blank, two hex digits, a blank, two hex digits, LF or
// CR LF) is checked and decoded in one look at its bytes (SSE2 where the
// machine has it, a plain loop otherwise); any other one, and the first,
// goes the general way, a word at a time.
//
// Statuses: 0 done; 3 refused as the updater refuses (a first offset word
// over 11 characters, a complete record at or past the end of GAME), nothing
// written; 4 a list this tool does not take (a NUL in a word, which the
// updater's text class reads as the word's end), nothing written; 1 a file
// that cannot be read, written or forced to disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "an offset's bytes are packed as a little-endian word");

namespace {

constexpr int status_failed = 1, status_refused = 3, status_not_taken = 4;
constexpr unsigned char ctrl_z = 0x1A;
constexpr std::size_t block = 1 << 16, pad = 32, page = 4096;

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "vector_parser: %s %s: %s\n", what, name, std::strerror(errno));
    std::exit(status_failed);
}

[[noreturn]] void stop(int status, const char* why) {
    std::fprintf(stderr, "vector_parser: %s\n", why);
    std::exit(status);
}

// A character's value as the updater's digits: 1 to 9, the hex letters of
// either case, 0 for anything else.
struct digit_table {
    unsigned char v[256] = {};
    constexpr digit_table() {
        for (int c = '1'; c <= '9'; ++c) v[c] = static_cast<unsigned char>(c - '0');
        for (int k = 0; k < 6; ++k) v['a' + k] = v['A' + k] = static_cast<unsigned char>(10 + k);
    }
};
constexpr digit_table digits;

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The list, read in blocks. Past the bytes read lie pad readable bytes, so
// that a record's look may reach beyond them (what it finds there is never
// used).
struct list_reader {
    int fd;
    const char* name;
    unsigned char buf[block + pad];
    const unsigned char* p = buf;
    unsigned char* end = buf;
    bool eof = false;

    // Keeps the unread bytes and reads more after them; false at the list
    // file's end.
    bool refill() {
        if (eof) return false;
        std::size_t left = static_cast<std::size_t>(end - p);
        std::memmove(buf, p, left);
        p = buf;
        end = buf + left;
        ssize_t n;
        do n = read(fd, end, block - left);
        while (n < 0 && errno == EINTR);
        if (n < 0) fail("cannot read", name);
        if (n == 0) eof = true;
        end += n;
        return n > 0;
    }

    // The byte at p, or -1 at the end of the list: its file's end or a
    // Ctrl-Z, where the updater's reading stops.
    int peek() {
        if (p == end && !refill()) return -1;
        return *p == ctrl_z ? -1 : *p;
    }
};

// A word of the list: its first characters and its length, and whether the
// end of the list follows it at once.
struct word {
    unsigned char t[12];
    std::uint64_t length;
    bool at_end;
};

// The form the first word sets, for records of an offset word of L = hlen +
// 3 characters: the bytes of a record up to its line end that must be hex
// digits (hex_need, bit j for byte j: the offset word's characters before
// its colon and both values) and those that must equal shape (the colon and
// the two blanks); wide when they do not fit in one look of 16 bytes (a
// width of 8). The line end, LF or CR LF as the list's second record has
// it, follows at L + 6; a record in form is span bytes.
struct form {
    int hlen, L, span;
    bool crlf, wide;
    std::uint32_t hex_need, eq_need;
    alignas(16) unsigned char shape[32];

    form(int width, bool cr_lf) : hlen(width), L(width + 3), span(L + 7 + cr_lf), crlf(cr_lf), wide(L + 6 > 16) {
        std::memset(shape, 0, sizeof shape);  // 0: no byte of the form's
        hex_need = ((1u << (L - 1)) - 1) | 3u << (L + 1) | 3u << (L + 4);
        eq_need = 1u << (L - 1) | 1u << L | 1u << (L + 3);
        shape[L - 1] = ':';
        shape[L] = shape[L + 3] = ' ';
    }
};

// Bits of p[0..16), and of p[16..32) for a wide form: hex where the byte is
// a hex digit, eq where it equals the form's shape.
template <bool wide>
inline void look(const form& f, const unsigned char* p, std::uint32_t& hex, std::uint32_t& eq) {
#if defined(__SSE2__)
    // A digit is a byte at most 9 above '0', a letter one at most 5 above
    // 'a' once lowered.
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), a = _mm_set1_epi8('a'),
                  five = _mm_set1_epi8(5), lower = _mm_set1_epi8(0x20);
    hex = eq = 0;
    for (int k = 0; k < (wide ? 2 : 1); ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        __m128i d = _mm_sub_epi8(x, zero), l = _mm_sub_epi8(_mm_or_si128(x, lower), a);
        __m128i is = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), _mm_cmpeq_epi8(_mm_min_epu8(l, five), l));
        __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(f.shape + 16 * k));
        hex |= static_cast<std::uint32_t>(_mm_movemask_epi8(is)) << (16 * k);
        eq |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, s))) << (16 * k);
    }
#else
    auto is_hex = [](unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    hex = eq = 0;
    for (int j = 0; j < f.L + 6; ++j) {
        hex |= static_cast<std::uint32_t>(is_hex(p[j])) << j;
        eq |= static_cast<std::uint32_t>(p[j] == f.shape[j]) << j;
    }
#endif
}

// The records in form from p on, taken whole while a whole one is there
// before end: where the first that is none starts, or one whose offset is 0
// or at or past the end (the general way decides those).
template <bool wide, bool crlf>
const unsigned char* fast_records(const form& f, const unsigned char* p, const unsigned char* end, unsigned char* game,
                                  unsigned char* dirty, std::uint64_t length) {
    // The form's figures, held where the stores into game cannot reach them.
    const std::uint32_t hex_need = f.hex_need, eq_need = f.eq_need;
    const int cut = 8 * (8 - f.hlen), hi = f.L + 4, lo = f.L + 5, line_end = f.L + 6;
    const long span = f.span;
    for (; end - p >= span; p += span) {
        std::uint32_t hex, eq;
        look<wide>(f, p, hex, eq);
        if ((hex & hex_need) != hex_need || (eq & eq_need) != eq_need) break;
        if (crlf) {
            std::uint16_t e;
            std::memcpy(&e, p + line_end, 2);
            if (e != ('\r' | '\n' << 8)) break;
        } else if (p[line_end] != '\n') {
            break;
        }
        // The hlen digits after the first two characters, eight bytes read
        // at once: those past the digits shifted out, the first digit made
        // the highest byte, each byte's digit value packed into a nibble.
        std::uint64_t x;
        std::memcpy(&x, p + 2, 8);
        x <<= cut;
        x = (x & 0x0F0F0F0F0F0F0F0F) + ((x >> 6) & 0x0101010101010101) * 9;
        x = __builtin_bswap64(x);
        x = (x | x >> 4) & 0x00FF00FF00FF00FF;
        x = (x | x >> 8) & 0x0000FFFF0000FFFF;
        std::uint32_t w = static_cast<std::uint32_t>(x | x >> 16);
        if (w == 0 || w >= length) break;
        game[w] = static_cast<unsigned char>(digits.v[p[hi]] << 4 | digits.v[p[lo]]);
        dirty[w / page] = 1;
    }
    return p;
}

class parser {
  public:
    parser(list_reader& list, std::vector<unsigned char>& bytes, std::vector<unsigned char>& pages)
        : in(list), game(bytes), dirty(pages), length(bytes.size()) {}

    void run() {
        // The first record fixes the width, the general way.
        if (!general_record()) return;
        // The second record's line end, where one in form has it, tells
        // which the list has (a guess: a record with the other one just
        // goes the general way).
        if (in.end - in.p < 32) in.refill();
        const int line_end = hlen + 3 + 6;
        const form f(hlen, in.end - in.p > line_end && in.p[line_end] == '\r');
        auto fast = f.wide ? (f.crlf ? fast_records<true, true> : fast_records<true, false>)
                           : (f.crlf ? fast_records<false, true> : fast_records<false, false>);
        for (;;) {
            in.p = fast(f, in.p, in.end, game.data(), dirty.data(), length);
            if (in.end - in.p < f.span && in.refill()) continue;
            if (!general_record()) return;
        }
    }

  private:
    list_reader& in;
    std::vector<unsigned char>& game;
    std::vector<unsigned char>& dirty;
    std::uint64_t length;
    int hlen = 0;

    // The next word, or false when only white space is left before the end.
    bool next_word(word& w) {
        int c;
        while ((c = in.peek()) >= 0 && is_space(c)) ++in.p;
        if (c < 0) return false;
        w.length = 0;
        for (; c >= 0 && !is_space(c); c = in.peek(), ++w.length) {
            if (c == 0) stop(status_not_taken, "a NUL in a word: not taken");
            if (w.length < sizeof w.t) w.t[w.length] = static_cast<unsigned char>(c);
            ++in.p;
        }
        w.at_end = c < 0;
        return true;
    }

    // One record a word at a time, by the updater's rules. False when the
    // list ends before it or with it.
    bool general_record() {
        word off, present, nv;
        if (!next_word(off)) return false;
        if (hlen == 0) {
            if (off.length > 11) stop(status_refused, "first offset word over 11 characters: refused");
            hlen = static_cast<int>(off.length) - 3;
            if (hlen < 1) return false;  // offset 0
        }
        std::uint32_t w = 0;
        if (off.length >= 2 + static_cast<std::uint64_t>(hlen))
            for (int i = 0; i < hlen; ++i) w = w << 4 | digits.v[off.t[2 + i]];
        if (w == 0) return false;                                  // the end record
        if (!next_word(present) || !next_word(nv)) return false;  // cut short
        if (nv.length == 1 && nv.at_end) return false;             // cut in its last word
        if (w >= length) stop(status_refused, "a record at or past the end of GAME: refused");
        game[w] = static_cast<unsigned char>(digits.v[nv.t[0]] << 4 | (nv.length > 1 ? digits.v[nv.t[1]] : 0));
        dirty[w / page] = 1;
        // On to the next word, where a record in form starts.
        for (int c; (c = in.peek()) >= 0 && is_space(c);) ++in.p;
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vector_parser LIST GAME\n");
        return 2;
    }
    static list_reader in;
    in.name = argv[1];
    in.fd = open(argv[1], O_RDONLY);
    if (in.fd < 0) fail("cannot open", argv[1]);
    int gd = open(argv[2], O_RDWR);
    if (gd < 0) fail("cannot open", argv[2]);
    struct stat st;
    if (fstat(gd, &st) != 0) fail("cannot measure", argv[2]);
    std::vector<unsigned char> game(static_cast<std::size_t>(st.st_size));
    for (std::size_t at = 0; at < game.size();) {
        ssize_t n = pread(gd, game.data() + at, game.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot read", argv[2]);
        at += static_cast<std::size_t>(n);
    }
    std::vector<unsigned char> dirty(game.size() / page + 1);

    parser(in, game, dirty).run();

    // The changed pages, each run of them in one write, then GAME forced
    // to disk once.
    for (std::size_t i = 0; i < dirty.size();) {
        if (!dirty[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < dirty.size() && dirty[j]) ++j;
        std::size_t from = i * page, to = j * page < game.size() ? j * page : game.size();
        while (from < to) {
            ssize_t n = pwrite(gd, game.data() + from, to - from, static_cast<off_t>(from));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("cannot write", argv[2]);
            from += static_cast<std::size_t>(n);
        }
        i = j;
    }
    if (fsync(gd) != 0) fail("cannot force to disk", argv[2]);
    if (close(gd) != 0) fail("cannot close", argv[2]);
    return 0;
}
