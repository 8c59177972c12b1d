// The bytes a change list asks to write, at most one per position of
// GAME.DAT, held until the whole list has been read and checked.
//
// Positions are grouped in chunks of 64 KiB. A chunk starts as a log of
// 4-byte entries (the position within the chunk and the byte) in list order;
// a chunk that gathers many entries turns into a map of its 64 KiB values
// and a bitmap of the ones set (72 KiB). Chunks are made 256 at a time (a
// group of 6 KiB, for 16 MiB of GAME.DAT) when a position in the group is
// first written; the object holds only the 256 pointers to groups. Memory
// thus follows the records, at most about 18 bytes each (a map for 4,096
// of them), and never the length of GAME.DAT, and a short list costs a few
// small blocks.
//
// Nothing outside this file knows that layout: the writes are read back as
// runs of consecutive positions, in ascending order.
#ifndef ZELVIK_PENDING_H
#define ZELVIK_PENDING_H

#include <cstdint>
#include <type_traits>

class pending {
    struct chunk;  // one 64 KiB part of the positions, below

  public:
    // Which of two bytes given for the same position is kept: the later one,
    // as the updater writes them, or the first one (the byte an undo puts
    // back is the present value of the first record for a position).
    enum class rule { last_wins, first_wins };

    explicit pending(rule r = rule::last_wins);
    ~pending();
    pending(const pending&) = delete;
    pending& operator=(const pending&) = delete;

    // Records the byte v at pos. Where no memory can be had the byte is not
    // kept, and out_of_memory() tells so from then on.
    inline void put(std::uint32_t pos, unsigned char v);
    // Tells that n puts into the 64 KiB around pos follow: a part that they
    // will turn into a map is made one now, so that they are not logged
    // first. What is kept and counted is the same either way.
    void expect(std::uint32_t pos, std::uint32_t n);
    // Records n bytes as n calls of put(pos_of(j), val_of(j)), j from 0 up,
    // would, where every position lies in the 64 KiB around the first: the
    // part is looked up once for all of them.
    template <class P, class V>
    void put_part(std::uint32_t n, P&& pos_of, V&& val_of);
    // Records n bytes into each of two containers as a.put_part(n, pos_of,
    // a_of) and then b.put_part(n, pos_of, b_of) would: in one pass over
    // the positions where a keeps the later byte and counts, b keeps the
    // first, and both hold the part as a map already (a checker's new and
    // present values, whose parts turn into maps together).
    template <class P, class A, class B>
    static void put_parts(pending& a, pending& b, std::uint32_t n, P&& pos_of, A&& a_of, B&& b_of);
    // Forgets every write and frees its memory (and that memory ran out).
    void clear();
    // Whether a put, or the room a walk needs, found no memory: then what is
    // held is not the writes, and no walk gives them.
    bool out_of_memory() const { return no_memory; }
    // Makes ready what walking the runs needs, so that no walk allocates
    // (a writer's walk comes between its writes); false when memory ran
    // out, now or before.
    bool ready();
    bool empty() const { return puts == 0; }
    // The number of distinct positions written.
    std::uint64_t count();

    // A run of consecutive positions and their bytes.
    struct run {
        std::uint64_t start;
        std::uint32_t n;
        const unsigned char* val;  // valid until the next call of next()
    };

    // Where a piece's bytes are writes: bit first + i of bits (bit k of a
    // byte the k-th from its lowest) is set when byte i of the piece is one;
    // bits null when every byte is.
    struct mask {
        const unsigned char* bits;
        std::uint32_t first;
    };

    // Walks the runs in ascending order of position. The container must not
    // change during a walk. A container out of memory gives no runs.
    class runs {
      public:
        explicit runs(pending& p);
        bool next(run& r);
        // Like next, but where many positions of a chunk were written (a
        // chunk held as a map) they come as one piece with holes, from a
        // multiple of 8 at or before the first of them to the last: the
        // bytes of the whole piece in r.val, the writes among them in m. A
        // walk takes either next or next_piece throughout.
        bool next_piece(run& r, mask& m);

      private:
        bool log_run(const chunk& c, run& r);
        const chunk* chunk_at();
        pending& p;
        std::uint32_t k;  // the chunk
        std::uint32_t i;  // the entry (log) or position (map) within it
    };

    // What a checker asks for.
    //
    // How often a position was given a byte other than the one it held, and
    // the lowest such position: counted as the writes come, so that a
    // checker finds a list's conflicting records without a second container.
    // Kept with the later byte only: the keeper of the first bytes is never
    // asked.
    std::uint64_t differing() {
        settle();
        return differ_count;
    }
    std::uint32_t first_differing() {
        settle();
        return differ_first;
    }
    // With the later byte kept, the byte a position held when it was first
    // given another one is the first byte it was given: side records it, so
    // that the first bytes of every position are known (side where it has
    // one, this container elsewhere) at the cost of the few that differ.
    void keep_first_bytes_in(pending* side) { firsts = side; }
    // The counts above are kept only once asked for: the updater needs none.
    void count_differing() { counting = true; }

  private:
    // A log entry: the position within the chunk in bits 8 to 23, the byte
    // in bits 0 to 7. A map: chunk_size bytes of values, then a bitmap of
    // chunk_size bits, 1 where a value is set.
    struct chunk {
        std::uint32_t* log;
        std::uint32_t n, cap;
        unsigned char* map;
    };
    static constexpr std::uint32_t chunk_bits = 16;
    static constexpr std::uint32_t chunk_size = std::uint32_t{1} << chunk_bits;
    static constexpr std::uint32_t chunks = std::uint32_t{1} << (32 - chunk_bits);
    static constexpr std::uint32_t group_bits = 8;
    static constexpr std::uint32_t group_size = std::uint32_t{1} << group_bits;
    static constexpr std::uint32_t groups = chunks >> group_bits;
    // A log of this many entries (16 KiB) turns into a map: a list of 10^5
    // records over a GAME.DAT of 1.2 MB already puts into maps, as a longer
    // one does, rather than sorting logs, which costs more for each record.
    static constexpr std::uint32_t map_after = 4096;

    void put_slow(std::uint32_t pos, unsigned char v);
    // Room in chunk c's log for n more entries; false when no memory can
    // be had.
    bool log_room(chunk& c, std::uint32_t n);
    // Chunk k, made (with its group) when it was not; null when no memory
    // can be had.
    chunk* chunk_of(std::uint32_t k);
    // Chunk k, or null when its group was never made.
    chunk* find(std::uint32_t k) const {
        chunk* g = group[k >> group_bits];
        return g ? g + (k & (group_size - 1)) : nullptr;
    }
    // Sets byte v at i in chunk k's map, by the rule, counting a change.
    inline void set_in_map(chunk& c, std::uint32_t k, std::uint32_t i, unsigned char v);
    // set_in_map for n bytes, pos_of(j) and val_of(j) in order, with the
    // rule's choices made once.
    template <class P, class V>
    void put_in_map(chunk& c, std::uint32_t k, std::uint32_t n, P&& pos_of, V&& val_of);
    void settle();
    void sort_log(chunk& c, std::uint32_t k);
    void to_map(chunk& c, std::uint32_t k);

    rule keep;
    chunk* group[groups] = {};            // groups of group_size chunks, made on first use
    std::uint32_t lo = 0, hi = 0;         // chunks in use lie in [lo, hi)
    std::uint64_t puts = 0;
    bool settled = true;                  // every log sorted, one entry a position
    bool no_memory = false;
    std::uint64_t differ_count = 0;
    std::uint32_t differ_first = UINT32_MAX;
    pending* firsts = nullptr;
    bool counting = false;
    void differed(std::uint32_t pos, unsigned char old);
    // Kept from use to use, and made as large as the largest log needs:
    std::uint32_t* scratch = nullptr;     // for sorting a log
    unsigned char* vals = nullptr;        // a log's run of bytes
    std::uint32_t scratch_cap = 0, vals_cap = 0;
};

// Without branches on what the map held: in a long list those are as good
// as random.
inline void pending::set_in_map(chunk& c, std::uint32_t k, std::uint32_t i, unsigned char v) {
    unsigned char* set = c.map + chunk_size + (i >> 3);
    unsigned char bit = static_cast<unsigned char>(1u << (i & 7));
    unsigned char old = c.map[i];
    bool was = (*set & bit) != 0;
    if (keep == rule::first_wins) {
        // Only the later byte's keeper is asked how often bytes differed.
        c.map[i] = was ? old : v;
        *set = static_cast<unsigned char>(*set | bit);
        return;
    }
    if (!counting) {
        c.map[i] = v;
        *set = static_cast<unsigned char>(*set | bit);
        return;
    }
    bool diff = was && old != v;
    std::uint32_t pos = k << chunk_bits | i;
    differ_count += diff;
    differ_first = diff && pos < differ_first ? pos : differ_first;
    if (diff && firsts) differed(pos, old);
    c.map[i] = v;
    *set = static_cast<unsigned char>(*set | bit);
}

// A position in a chunk that is already a map, the common case of a long
// list, is set here; the rest takes the longer way.
inline void pending::put(std::uint32_t pos, unsigned char v) {
    if (chunk* g = group[pos >> (chunk_bits + group_bits)]) {
        std::uint32_t k = pos >> chunk_bits;
        chunk& c = g[k & (group_size - 1)];
        if (c.map) {
            set_in_map(c, k, pos & (chunk_size - 1), v);
            ++puts;
            return;
        }
    }
    put_slow(pos, v);
}

template <class P, class V>
void pending::put_in_map(chunk& c, std::uint32_t k, std::uint32_t n, P&& pos_of, V&& val_of) {
    unsigned char* map = c.map;
    unsigned char* set = map + chunk_size;
    if (keep == rule::first_wins) {
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint32_t i = pos_of(j) & (chunk_size - 1);
            unsigned char b = set[i >> 3], bit = static_cast<unsigned char>(1u << (i & 7));
            map[i] = b & bit ? map[i] : val_of(j);
            set[i >> 3] = static_cast<unsigned char>(b | bit);
        }
    } else if (!counting) {
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint32_t i = pos_of(j) & (chunk_size - 1);
            map[i] = val_of(j);
            set[i >> 3] = static_cast<unsigned char>(set[i >> 3] | 1u << (i & 7));
        }
    } else {
        // The counts in locals: the bytes stored may be taken for them.
        std::uint64_t count = differ_count;
        std::uint32_t first = differ_first;
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint32_t i = pos_of(j) & (chunk_size - 1), pos = k << chunk_bits | i;
            unsigned char b = set[i >> 3], bit = static_cast<unsigned char>(1u << (i & 7));
            unsigned char old = map[i], v = val_of(j);
            bool diff = (b & bit) && old != v;
            count += diff;
            first = diff && pos < first ? pos : first;
            if (diff && firsts) differed(pos, old);
            map[i] = v;
            set[i >> 3] = static_cast<unsigned char>(b | bit);
        }
        differ_count = count;
        differ_first = first;
    }
}

template <class P, class V>
void pending::put_part(std::uint32_t n, P&& pos_of, V&& val_of) {
    if (n == 0) return;
    std::uint32_t k = pos_of(0) >> chunk_bits;
    chunk* m = chunk_of(k);
    if (!m) return;
    chunk& c = *m;
    puts += n;
    // A log that these puts would fill is made a map first: the map is
    // then what the puts one by one would have left.
    if (!c.map && std::uint64_t{c.n} + n >= map_after) to_map(c, k);
    if (c.map) {
        put_in_map(c, k, n, pos_of, val_of);
        return;
    }
    if (!log_room(c, n)) return;
    for (std::uint32_t j = 0; j < n; ++j) c.log[c.n + j] = (pos_of(j) & (chunk_size - 1)) << 8 | val_of(j);
    c.n += n;
    settled = false;
}

template <class P, class A, class B>
void pending::put_parts(pending& a, pending& b, std::uint32_t n, P&& pos_of, A&& a_of, B&& b_of) {
    if (n == 0) return;
    std::uint32_t k = pos_of(0) >> chunk_bits;
    chunk* ca = a.find(k);
    chunk* cb = b.find(k);
    if (!ca || !cb || !ca->map || !cb->map || a.keep != rule::last_wins || !a.counting || b.keep != rule::first_wins) {
        a.put_part(n, pos_of, a_of);
        b.put_part(n, pos_of, b_of);
        return;
    }
    unsigned char* am = ca->map;
    unsigned char* as = am + chunk_size;
    unsigned char* bm = cb->map;
    unsigned char* bs = bm + chunk_size;
    // The counts in locals: the bytes stored may be taken for them. The
    // loop is made twice, with a keeper of the first bytes and without
    // (a check has none).
    std::uint64_t count = a.differ_count;
    std::uint32_t first = a.differ_first;
    auto each = [&](auto keeps_firsts) {
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint32_t i = pos_of(j) & (chunk_size - 1), pos = k << chunk_bits | i, q = i >> 3;
            unsigned char bit = static_cast<unsigned char>(1u << (i & 7));
            unsigned char sa = as[q], old = am[i], v = a_of(j);
            bool diff = (sa & bit) && old != v;
            count += diff;
            first = diff && pos < first ? pos : first;
            if constexpr (decltype(keeps_firsts)::value)
                if (diff) a.differed(pos, old);
            am[i] = v;
            as[q] = static_cast<unsigned char>(sa | bit);
            unsigned char sb = bs[q];
            bm[i] = sb & bit ? bm[i] : b_of(j);
            bs[q] = static_cast<unsigned char>(sb | bit);
        }
    };
    if (a.firsts)
        each(std::true_type{});
    else
        each(std::false_type{});
    a.differ_count = count;
    a.differ_first = first;
    a.puts += n;
    b.puts += n;
}

#endif
