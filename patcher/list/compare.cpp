// A list's positions compared with a file's bytes.
#include "list_check.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A run is compared a piece at a time: the file's bytes and, where a
// position was given two new values, the first new values of a piece's
// positions, in room of each call's own.
constexpr std::uint32_t piece = std::uint32_t{1} << 16;
struct compare_room {
    unsigned char found[piece];
    unsigned char first[piece];
};

// Eight positions are compared at once, each byte a lane of a 64-bit word,
// the first in the lowest, as the reader looks at the words of a record.
using form::highs, form::lanes_at, form::lows;

// Bit i set where lane i of a and b hold the same byte. A lane of a ^ b is
// zero when bit 7 of (its low seven bits + 0x7F) and its own bit 7 are both
// clear; no sum carries out of its lane.
inline unsigned equal_lanes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a ^ b;
    std::uint64_t nonzero = (((x & lows) + lows) | x) & highs;
    return static_cast<unsigned>((((nonzero ^ highs) >> 7) * 0x0102040810204080) >> 56);
}

struct bit_counts {
    unsigned char n[256] = {};
    constexpr bit_counts() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) n[b] += (b >> k) & 1;
    }
};
constexpr bit_counts bits_in;

#if defined(__SSE2__)
// The bits set in x.
inline std::uint64_t bits_of(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return (x * 0x0101010101010101) >> 56;
}

// Bit k set where byte k of the 64 at a and b is the same.
inline std::uint64_t equal_64(const unsigned char* a, const unsigned char* b) {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * k);
    }
    return m;
}
#endif

// The counts of the n positions at start (the file's bytes f, the last new
// values nv, the present values pv, the first new values fv) that the mask
// selects: bit i of sel (bit i % 8 of its byte i / 8) set where position i
// is one; every position when sel is null. Where fv is nv (no position was
// given two new values) no byte is a middle one: it would be the new value.
void count_piece(const unsigned char* f, const unsigned char* nv, const unsigned char* pv,
                 const unsigned char* fv, const unsigned char* sel, std::uint32_t n, comparison& out) {
    std::uint64_t positions = 0, already = 0, same = 0, change = 0, middle = 0;
    const bool firsts = fv != nv;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Sixty-four positions at once where the machine has the instructions:
    // bit k of each mask is position i + k, as in sel (the machine is
    // little-endian).
    for (; i + 64 <= n; i += 64) {
        std::uint64_t m = ~std::uint64_t{0};
        if (sel) std::memcpy(&m, sel + i / 8, 8);
        std::uint64_t al = equal_64(f + i, nv + i);
        std::uint64_t un = equal_64(nv + i, pv + i);  // a record that changes nothing
        std::uint64_t ch = ~al & equal_64(f + i, pv + i);
        positions += bits_of(m);
        already += bits_of(al & ~un & m);
        same += bits_of(al & un & m);
        change += bits_of(ch & m);
        if (firsts) middle += bits_of(~al & ~ch & equal_64(f + i, fv + i) & m);
    }
#endif
    for (; i + 8 <= n; i += 8) {
        unsigned m = sel ? sel[i / 8] : 0xFF;
        std::uint64_t fl = lanes_at(f + i);
        unsigned al = equal_lanes(fl, lanes_at(nv + i));
        unsigned un = equal_lanes(lanes_at(nv + i), lanes_at(pv + i));  // a record that changes nothing
        unsigned ch = ~al & equal_lanes(fl, lanes_at(pv + i));
        positions += bits_in.n[m];
        already += bits_in.n[al & ~un & m];
        same += bits_in.n[al & un & m];
        change += bits_in.n[ch & 0xFF & m];
        if (firsts) middle += bits_in.n[~al & ~ch & equal_lanes(fl, lanes_at(fv + i)) & 0xFF & m];
    }
    for (; i < n; ++i) {
        if (sel && !(sel[i / 8] >> (i % 8) & 1)) continue;
        bool al = f[i] == nv[i];
        bool un = nv[i] == pv[i];
        bool ch = !al && f[i] == pv[i];
        ++positions;
        already += al && !un;
        same += al && un;
        change += ch;
        middle += !al && !ch && f[i] == fv[i];
    }
    out.already += already;
    out.same += same;
    out.change += change;
    out.middle += middle;
    out.conflicts += positions - already - same - change - middle;
}

// The n positions at start that hold their present value (the file's
// bytes f, the present values pv), of those that sel selects as above, and
// the number selected.
void count_presents(const unsigned char* f, const unsigned char* pv, const unsigned char* sel, std::uint32_t n,
                    std::uint64_t& positions, std::uint64_t& holding) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        std::uint64_t m = ~std::uint64_t{0};
        if (sel) std::memcpy(&m, sel + i / 8, 8);
        positions += bits_of(m);
        holding += bits_of(equal_64(f + i, pv + i) & m);
    }
#endif
    for (; i + 8 <= n; i += 8) {
        unsigned m = sel ? sel[i / 8] : 0xFF;
        positions += bits_in.n[m];
        holding += bits_in.n[equal_lanes(lanes_at(f + i), lanes_at(pv + i)) & m];
    }
    for (; i < n; ++i) {
        if (sel && !(sel[i / 8] >> (i % 8) & 1)) continue;
        ++positions;
        holding += f[i] == pv[i];
    }
}

// Whether two masks select the same of n positions.
bool same_mask(const pending::mask& a, const pending::mask& b, std::uint32_t n) {
    if (!a.bits || !b.bits) return !a.bits && !b.bits;
    return a.first == b.first && std::memcmp(a.bits + a.first / 8, b.bits + b.first / 8, (n + 7) / 8) == 0;
}

}  // namespace

bool list_check::compare_presents(byte_source& file, comparison& out) {
    unsigned char found[piece];
    pending::runs present(present_first);
    pending::run p;
    pending::mask pm;
    std::uint64_t positions = 0, holding = 0;
    while (present.next_piece(p, pm)) {
        for (std::uint32_t done = 0; done < p.n;) {
            std::uint32_t n = p.n - done < piece ? p.n - done : piece;
            const unsigned char* sel = pm.bits ? pm.bits + (pm.first + done) / 8 : nullptr;
            if (!file.read(p.start + done, n, found)) return false;
            count_presents(found, p.val + done, sel, n, positions, holding);
            done += n;
        }
    }
    out.change += holding;
    out.conflicts += positions - holding;
    return true;
}

bool list_check::compare(byte_source& file, comparison& out) {
    if (only_presents) return compare_presents(file, out);
    compare_room own;  // 128 KiB of the caller's stack: no block to allocate for each check
    compare_room* room = &own;
    // The first new value of a position is in new_first where it differs
    // from the last one, which stands in for it elsewhere.
    pending::runs last(new_last), present(present_first);
    pending::runs side(new_first);  // after last: walking it settles the side
    pending::run a, p, s{0, 0, nullptr};
    // Where many positions of a part were written, they come as one piece
    // with holes: one read of the file and one pass over it, not a read and
    // a pass for each short run between the holes.
    pending::mask am, pm;
    bool more_side = side.next(s);
    while (last.next_piece(a, am)) {
        // The two name the same positions, so their pieces match.
        if (!present.next_piece(p, pm) || p.start != a.start || p.n != a.n || !same_mask(am, pm, a.n)) return false;
        for (std::uint32_t done = 0; done < a.n;) {
            std::uint32_t n = a.n - done < piece ? a.n - done : piece;
            std::uint64_t start = a.start + done;
            const unsigned char* nv = a.val + done;
            const unsigned char* pv = p.val + done;
            // A piece starts at a multiple of 8 of its mask, and done is one.
            const unsigned char* sel = am.bits ? am.bits + (am.first + done) / 8 : nullptr;
            done += n;
            if (!file.read(start, n, room->found)) return false;
            const unsigned char* fv = nv;
            while (more_side && s.start + s.n <= start) more_side = side.next(s);
            if (more_side && s.start < start + n) {
                std::memcpy(room->first, nv, n);
                fv = room->first;
            }
            while (more_side && s.start < start + n) {
                std::uint64_t lo = s.start > start ? s.start : start;
                std::uint64_t hi = s.start + s.n < start + n ? s.start + s.n : start + n;
                std::memcpy(room->first + (lo - start), s.val + (lo - s.start), static_cast<std::size_t>(hi - lo));
                if (s.start + s.n > start + n) break;  // it goes on into the next piece
                more_side = side.next(s);
            }
            // Counted without a branch on the bytes, which are as good as
            // random; the positions are looked at one by one again only for
            // a conflict still to be shown.
            std::uint64_t before = out.conflicts;
            count_piece(room->found, nv, pv, fv, sel, n, out);
            if (out.conflicts == before || out.shown == comparison::kept) continue;
            for (std::uint32_t i = 0; i < n && out.shown < comparison::kept; ++i) {
                if (sel && !(sel[i / 8] >> (i % 8) & 1)) continue;
                unsigned char f = room->found[i];
                if (f != nv[i] && f != pv[i] && f != fv[i]) out.first[out.shown++] = {start + i, pv[i], nv[i], f};
            }
        }
    }
    return !present.next_piece(p, pm);
}
