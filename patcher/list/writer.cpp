#include "writer.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A span as it is built: the runs' bytes at their places in val, marked in
// set; then the file's bytes under the whole span are read into file, the
// marked ones put over them, and file is written back.
struct span {
    unsigned char file[span_max];
    unsigned char val[span_max];
    unsigned char set[span_max];  // 0xFF where val holds a byte to write, else 0
};
constexpr unsigned char marked = 0xFF;

// The eight bytes at file with those of val put over them where sel has
// 0xFF.
void put_over(unsigned char* file, const unsigned char* val, std::uint64_t sel) {
    std::uint64_t f, v;
    std::memcpy(&f, file, 8);
    std::memcpy(&v, val, 8);
    f = (f & ~sel) | (v & sel);
    std::memcpy(file, &f, 8);
}

// Writes the n bytes of s from start on: one read, one write. The marked
// bytes are put over the file's by masks, eight bytes at a time: a span
// is up to 64 KiB and mostly unmarked where its writes are few, and a test
// of each byte would cost more than the read.
bool put_back(game_file& gd, span& s, std::uint64_t start, std::size_t n) {
    if (!read_at(gd, start, s.file, n)) return false;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t sel;
        std::memcpy(&sel, s.set + i, 8);
        put_over(s.file + i, s.val + i, sel);
    }
    for (; i < n; ++i) s.file[i] = static_cast<unsigned char>((s.file[i] & ~s.set[i]) | (s.val[i] & s.set[i]));
    std::memset(s.set, 0, n);
    return write_at(gd, start, s.file, n);
}

// For each byte of a mask, the eight bytes it selects: 0xFF where its bit
// is set, the byte's lowest bit the first.
struct byte_masks {
    std::uint64_t m[256] = {};
    constexpr byte_masks() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if (b >> k & 1) m[b] |= std::uint64_t{0xFF} << (8 * k);
    }
};
constexpr byte_masks masks;

// The bytes under a piece with holes written: its writes put over the
// file's bytes, eight at a time where the piece's bits start at a multiple
// of eight (as pieces do). One read, one write.
bool put_piece(game_file& gd, span& s, const pending::run& r, const pending::mask& m) {
    std::size_t n = r.n;
    if (!read_at(gd, r.start, s.file, n)) return false;
    std::size_t i = 0;
    if (m.first % 8 == 0) {
        const unsigned char* bits = m.bits + m.first / 8;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t sel = masks.m[bits[i / 8]];
            if (std::endian::native == std::endian::big) sel = __builtin_bswap64(sel);
            put_over(s.file + i, r.val + i, sel);
        }
    }
    for (; i < n; ++i) {
        std::uint32_t b = m.first + static_cast<std::uint32_t>(i);
        if (m.bits[b / 8] >> (b % 8) & 1) s.file[i] = r.val[i];
    }
    return write_at(gd, r.start, s.file, n);
}

}  // namespace

failure write_pending(game_file& gd, pending& w) {
    auto fail = [](failure::step what) { return failure{what, what == failure::step::memory ? ENOMEM : errno, {}}; };
    // Each call has its span of its own; calloc hands out zeroed pages.
    span* s = static_cast<span*>(std::calloc(1, sizeof(span)));
    if (!s) return fail(failure::step::memory);
    // All the memory of the walk is had before the first write too: a
    // refusal between two writes would leave GAME.DAT half written.
    if (!w.ready()) {
        std::free(s);
        return fail(failure::step::memory);
    }
    std::uint64_t start = 0, end = 0;  // the span being built: [start, end)
    bool open = false;
    bool ok = walk_spans(w, [&](std::uint64_t at, std::size_t n, const unsigned char* val, bool fresh,
                               const pending::mask* holes) {
        if (holes) {
            // A piece with holes: the span before it is written first.
            if (open && !put_back(gd, *s, start, static_cast<std::size_t>(end - start))) return false;
            open = false;
            return put_piece(gd, *s, pending::run{at, static_cast<std::uint32_t>(n), val}, *holes);
        }
        if (fresh) {
            if (open && !put_back(gd, *s, start, static_cast<std::size_t>(end - start))) return false;
            start = at;
            open = true;
        }
        std::memcpy(s->val + (at - start), val, n);
        std::memset(s->set + (at - start), marked, n);
        end = at + n;
        return true;
    });
    if (ok && open) ok = put_back(gd, *s, start, static_cast<std::size_t>(end - start));
    std::free(s);
    if (!ok) return fail(failure::step::write);
    if (!gd.force()) return fail(failure::step::sync);
    return {};
}
