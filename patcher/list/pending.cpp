#include "pending.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t entry_pos(std::uint32_t e) { return e >> 8; }

// p, or, when it has room for fewer than n elements, a new block with room
// for at least n (the capacity doubling from 16); what p held is not kept.
// Null, with cap 0, when no memory can be had.
template <class T>
T* at_least(T* p, std::uint32_t& cap, std::uint32_t n) {
    if (n <= cap) return p;
    std::uint32_t c = cap ? cap : 16;
    while (c < n) c *= 2;
    std::free(p);
    T* b = static_cast<T*>(std::malloc(std::size_t{c} * sizeof(T)));
    cap = b ? c : 0;
    return b;
}

// The first position from i on whose bit in a map's bitmap is set (or, with
// clear, is not set), or chunk_size; 64 bits at a time. On a little-endian
// machine bit k of the 64-bit word w is the position 64 w + k.
static_assert(std::endian::native == std::endian::little);
std::uint32_t next_bit(const unsigned char* set, std::uint32_t i, bool clear) {
    constexpr std::uint32_t size = std::uint32_t{1} << 16;
    while (i < size) {
        std::uint64_t x;
        std::memcpy(&x, set + (i >> 6) * 8, 8);
        if (clear) x = ~x;
        x >>= i & 63;
        if (x) return std::min(size, i + static_cast<std::uint32_t>(std::countr_zero(x)));
        i = ((i >> 6) + 1) << 6;
    }
    return size;
}

}  // namespace

pending::pending(rule r) : keep(r) {}

pending::~pending() { clear(); }

void pending::clear() {
    // Only the blocks there are: a short list has few among many chunks.
    for (std::uint32_t k = lo; k < hi; ++k) {
        chunk* c = find(k);
        if (!c) {
            k |= group_size - 1;
            continue;
        }
        if (c->log) std::free(c->log);
        if (c->map) std::free(c->map);
    }
    if (lo < hi)
        for (std::uint32_t j = lo >> group_bits; j <= (hi - 1) >> group_bits; ++j) {
            if (group[j]) std::free(group[j]);
            group[j] = nullptr;
        }
    if (scratch) std::free(scratch);
    if (vals) std::free(vals);
    scratch = nullptr;
    vals = nullptr;
    scratch_cap = vals_cap = 0;
    lo = hi = 0;
    puts = 0;
    settled = true;
    no_memory = false;
    differ_count = 0;
    differ_first = UINT32_MAX;
}

void pending::expect(std::uint32_t pos, std::uint32_t n) {
    std::uint32_t k = pos >> chunk_bits;
    const chunk* c = find(k);
    if (c && c->map) return;
    if (std::uint64_t{c ? c->n : 0} + n < map_after) return;
    if (chunk* m = chunk_of(k)) to_map(*m, k);
}

pending::chunk* pending::chunk_of(std::uint32_t k) {
    chunk*& g = group[k >> group_bits];
    if (!g) {
        g = static_cast<chunk*>(std::calloc(group_size, sizeof(chunk)));
        if (!g) {
            no_memory = true;
            return nullptr;
        }
    }
    if (lo == hi) {
        lo = k;
        hi = k + 1;
    } else if (k < lo) {
        lo = k;
    } else if (k >= hi) {
        hi = k + 1;
    }
    return g + (k & (group_size - 1));
}

void pending::put_slow(std::uint32_t pos, unsigned char v) {
    std::uint32_t k = pos >> chunk_bits, i = pos & (chunk_size - 1);
    chunk* m = chunk_of(k);
    if (!m) return;
    chunk& c = *m;
    ++puts;
    if (c.map) {
        set_in_map(c, k, i, v);
        return;
    }
    if (c.n == c.cap && !log_room(c, 1)) return;
    c.log[c.n++] = i << 8 | v;
    settled = false;
    if (c.n == map_after) to_map(c, k);
}

bool pending::log_room(chunk& c, std::uint32_t n) {
    if (c.cap - c.n >= n) return true;
    std::uint32_t cap = c.cap ? c.cap : 4;
    while (cap - c.n < n) cap *= 2;
    auto* log = static_cast<std::uint32_t*>(std::realloc(c.log, std::size_t{cap} * sizeof(std::uint32_t)));
    if (!log) {
        no_memory = true;
        return false;
    }
    c.log = log;
    c.cap = cap;
    return true;
}

// Replays the log into a map, in list order, so the rule holds as before.
void pending::to_map(chunk& c, std::uint32_t k) {
    c.map = static_cast<unsigned char*>(std::calloc(chunk_size + chunk_size / 8, 1));
    if (!c.map) {
        no_memory = true;  // the log is kept as it is
        return;
    }
    const std::uint32_t* log = c.log;
    put_in_map(c, k, c.n, [log](std::uint32_t j) { return entry_pos(log[j]); },
               [log](std::uint32_t j) { return static_cast<unsigned char>(log[j]); });
    std::free(c.log);
    c.log = nullptr;
    c.n = c.cap = 0;
}

// Sorts a log by position, keeping list order among equal positions (two
// passes of a radix sort, which is stable), then keeps one entry for each
// position by the rule.
void pending::sort_log(chunk& c, std::uint32_t k) {
    std::uint32_t* a = c.log;
    std::uint32_t n = c.n;
    if (n <= 16) {
        for (std::uint32_t j = 1; j < n; ++j) {
            std::uint32_t e = a[j], m = j;
            for (; m > 0 && entry_pos(a[m - 1]) > entry_pos(e); --m) a[m] = a[m - 1];
            a[m] = e;
        }
    } else {
        scratch = at_least(scratch, scratch_cap, n);
        if (!scratch) {
            no_memory = true;
            return;
        }
        std::uint32_t* from = a;
        std::uint32_t* to = scratch;
        for (int shift = 8; shift <= 16; shift += 8) {
            std::uint32_t at[257] = {};
            for (std::uint32_t j = 0; j < n; ++j) ++at[((from[j] >> shift) & 0xFF) + 1];
            for (int d = 0; d < 256; ++d) at[d + 1] += at[d];
            for (std::uint32_t j = 0; j < n; ++j) to[at[(from[j] >> shift) & 0xFF]++] = from[j];
            std::uint32_t* t = from;
            from = to;
            to = t;
        }
        // After two passes the sorted entries are back in the log.
    }
    std::uint32_t m = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        if (m > 0 && entry_pos(a[m - 1]) == entry_pos(a[j])) {
            if ((a[m - 1] & 0xFF) != (a[j] & 0xFF)) {
                std::uint32_t pos = k << chunk_bits | entry_pos(a[j]);
                ++differ_count;
                if (pos < differ_first) differ_first = pos;
                if (firsts) differed(pos, static_cast<unsigned char>(a[m - 1]));
                if (keep == rule::last_wins) a[m - 1] = a[j];
            }
            continue;
        }
        a[m++] = a[j];
    }
    c.n = m;
}

void pending::differed(std::uint32_t pos, unsigned char old) { firsts->put(pos, old); }

void pending::settle() {
    if (settled) return;
    for (std::uint32_t k = lo; k < hi; ++k) {
        chunk* c = find(k);
        if (!c)
            k |= group_size - 1;  // on to the next group
        else if (c->log && !c->map)
            sort_log(*c, k);
    }
    settled = true;
}

std::uint64_t pending::count() {
    settle();
    std::uint64_t total = 0;
    for (std::uint32_t k = lo; k < hi; ++k) {
        const chunk* g = find(k);
        if (!g) {
            k |= group_size - 1;
            continue;
        }
        const chunk& c = *g;
        if (!c.map) {
            total += c.n;
            continue;
        }
        for (std::uint32_t b = 0; b < chunk_size / 8; ++b)
            total += static_cast<unsigned>(__builtin_popcount(c.map[chunk_size + b]));
    }
    return total;
}

// Everything a walk needs is allocated here: a refusal between two writes
// would leave GAME.DAT half written.
bool pending::ready() {
    settle();
    std::uint32_t longest = 0;
    for (std::uint32_t j = lo; j < hi; ++j) {
        const chunk* c = find(j);
        if (!c)
            j |= group_size - 1;
        else if (!c->map && c->n > longest)
            longest = c->n;
    }
    vals = at_least(vals, vals_cap, longest);
    if (longest && !vals) no_memory = true;
    return !no_memory;
}

pending::runs::runs(pending& p) : p(p), k(p.lo), i(0) { p.ready(); }

// The chunk at k or the next one that holds writes (k moved to it); null
// past the last.
const pending::chunk* pending::runs::chunk_at() {
    for (; k < p.hi; ++k, i = 0) {
        if (const chunk* g = p.find(k)) return g;
        k |= group_size - 1;
    }
    return nullptr;
}

bool pending::runs::next(run& r) {
    if (p.no_memory) return false;
    for (const chunk* g; (g = chunk_at()); ++k, i = 0) {
        const chunk& c = *g;
        std::uint64_t base = std::uint64_t{k} << chunk_bits;
        if (c.map) {
            const unsigned char* set = c.map + chunk_size;
            i = next_bit(set, i, false);
            if (i == chunk_size) continue;
            std::uint32_t start = i;
            i = next_bit(set, i, true);
            r = {base + start, i - start, c.map + start};
            return true;
        }
        if (i >= c.n) continue;
        return log_run(c, r);
    }
    return false;
}

// The run from entry i of a log on; false when there is no room for it.
bool pending::runs::log_run(const chunk& c, run& r) {
    p.vals = at_least(p.vals, p.vals_cap, c.n - i);  // the longest run left in the log
    if (!p.vals) {
        p.no_memory = true;
        return false;
    }
    std::uint32_t start = entry_pos(c.log[i]), n = 0;
    do {
        p.vals[n++] = static_cast<unsigned char>(c.log[i++]);
    } while (i < c.n && entry_pos(c.log[i]) == start + n);
    r = {(std::uint64_t{k} << chunk_bits) + start, n, p.vals};
    return true;
}

bool pending::runs::next_piece(run& r, mask& m) {
    if (p.no_memory) return false;
    for (const chunk* g; (g = chunk_at()); ++k, i = 0) {
        if (!g->map) {
            if (i >= g->n) continue;
            m = {nullptr, 0};
            return log_run(*g, r);
        }
        const unsigned char* set = g->map + chunk_size;
        std::uint32_t first = next_bit(set, i, false);
        if (first == chunk_size) continue;
        // The last position written: the highest set bit, 64 at a time.
        std::uint32_t w = chunk_size / 64;
        std::uint64_t x = 0;
        while (w > first / 64) {
            std::memcpy(&x, set + (--w) * 8, 8);
            if (x) break;
        }
        std::uint32_t last = w * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(x));
        first &= ~std::uint32_t{7};
        r = {(std::uint64_t{k} << chunk_bits) + first, last + 1 - first, g->map + first};
        m = {set, first};
        ++k;
        i = 0;
        return true;
    }
    return false;
}
