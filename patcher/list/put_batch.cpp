// The batch of a list's writes: grown with the list, sorted by position
// and handed to the pending writes a part of 64 KiB at a time (see
// own/put_batch.h for why).
#include "put_batch.h"

#include <cstdlib>
#include <cstring>
#include <utility>

put_batch::~put_batch() { std::free(e); }

bool put_batch::room() {
    flush();
    // The room grows with the list, so that a short one (most of what a
    // fuzzer tries) costs no large block.
    if (cap < size && !direct) {
        std::free(e);
        std::size_t more = cap ? cap * 16 : 256;
        e = static_cast<entry*>(std::malloc(2 * more * sizeof(entry)));
        cap = e ? more : 0;
        direct = !e;
    }
    return !direct;
}

// Without room each write is handed on at once, in list order: slower, and
// the same bytes.
void put_batch::put_now(std::uint32_t pos, unsigned char v, unsigned char present) {
    out.put(pos, only_presents ? present : v);
    if (presents) presents->put(pos, present);
}

void put_batch::flush() {
    if (n == 0) return;
    bool by_low = false;
    const entry* s = sorted(by_low);
    // The puts into each 64 KiB come together, and go in together: a part
    // that they fill is made a map at once. Sorted by the low digit alone,
    // a part is sixteen pages, whose entries the counts delimit.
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

// The entries sorted by their positions' pages of 4 KiB, ten bits of the
// page number at a time from the lowest (ten bits that all of them share
// are passed over), each pass stable: in e or in the second half of the
// same block. Both passes are counted in one look at the entries. by_low
// tells that only the low digit's pass ran (start then holds its counts).
const put_batch::entry* put_batch::sorted(bool& by_low) {
    entry* from = e;
    entry* to = e + cap;
    std::uint32_t at[2][digits + 1] = {};
    if (one_high_digit) {
        for (std::size_t i = 0; i < n; ++i) ++at[0][(from[i].pos >> low_shift & (digits - 1)) + 1];
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            ++at[0][(from[i].pos >> low_shift & (digits - 1)) + 1];
            ++at[1][(from[i].pos >> (low_shift + digit_bits)) + 1];
        }
    }
    bool ran[2] = {false, false};
    for (int d = 0; d < (one_high_digit ? 1 : 2); ++d) {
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
