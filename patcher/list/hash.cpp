#include "hash.h"

#include "hash_pass.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

overlay_hash::digester::digester(pending* p) {
    if (p) runs.emplace(*p);
    more = runs && runs->next(r);
}

void overlay_hash::digester::add(unsigned char* block, std::uint64_t lo, std::size_t n) {
    std::uint64_t hi = lo + n;
    while (more && r.start < hi) {
        std::uint64_t a = r.start > lo ? r.start : lo, b = r.start + r.n < hi ? r.start + r.n : hi;
        if (a < b) std::memcpy(block + (a - lo), r.val + (a - r.start), static_cast<std::size_t>(b - a));
        if (r.start + r.n > hi) break;
        more = runs->next(r);
    }
    h.update(block, n);
}

overlay_hash::overlay_hash(pending* const* overlays, int k) : k(k) {
    for (int i = 0; i < k; ++i) digests[i].emplace(overlays[i]);
}

void overlay_hash::add(unsigned char* bytes, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
        std::size_t m = n - at < sizeof block ? n - at : sizeof block;
        unsigned char* piece = bytes + at;
        for (int i = 0; i < k; ++i) {
            // The last overlay is put over the bytes given themselves.
            unsigned char* b = i + 1 == k ? piece : block;
            if (b != piece) std::memcpy(b, piece, m);
            digests[i]->add(b, fed, m);
        }
        fed += m;
        at += m;
    }
}

bool overlay_hash::finish(sha256_hash* out) {
    bool ok = true;
    for (int i = 0; i < k; ++i) ok = digests[i]->finish(out[i]) && ok;
    return ok;
}

namespace {

failure unread(int error) { return {failure::step::read, error, {}}; }

// Who is told a long pass's progress: on a long file only, every 16 MiB.
struct progress_told {
    hash_progress tell;
    std::uint64_t total;
    progress_told(hash_progress p, std::uint64_t total)
        : tell(total > (std::uint64_t{1} << 26) ? p : nullptr), total(total) {}
    void read(std::uint64_t length, std::size_t n) const {
        if (tell && (length & ((std::uint64_t{1} << 24) - 1)) < n) tell(length, total);
    }
    void end() const {
        if (tell) tell(total, total);
    }
};

// The pass on the calling thread: each block read, then each digest of it.
failure serial_pass(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length,
                    const progress_told& progress, std::size_t block) {
    unsigned char read[1 << 16];
    if (block > sizeof read) block = sizeof read;
    overlay_hash h(overlays, k);
    length = 0;
    for (std::size_t n = 0;;) {
        if (!read_upto(f, length, read, block, n)) return unread(errno);
        if (n == 0) break;
        h.add(read, n);
        length += n;
        progress.read(length, n);
    }
    progress.end();
    if (!h.finish(out)) return {failure::step::hash, 0, {}};
    return {};
}

#ifndef __EMSCRIPTEN__

// The blocks read on the calling thread on their way to the thread that
// makes the first digest: a ring of a few copies, filled in turn and hashed
// in turn. Each side sleeps only when the ring is full (the reader) or
// empty (the digester), and is woken once the other has gone half round,
// so that the two meet once every few blocks, not at every one. Its room
// is taken from malloc, as the pending writes take theirs.
struct block_ring {
    static constexpr int slots = 8;
    std::size_t size;
    unsigned char* bytes = nullptr;  // slots copies, then the block read
    std::size_t n[slots] = {};

    std::mutex m;
    std::condition_variable for_digester, for_reader;
    int count = 0;         // blocks in the ring, not yet hashed
    bool ended = false;    // no more blocks come
    bool digester_waits = false, reader_waits = false;

    explicit block_ring(std::size_t size) : size(size) {}
    block_ring(const block_ring&) = delete;
    block_ring& operator=(const block_ring&) = delete;
    ~block_ring() { std::free(bytes); }
    unsigned char* slot(int i) { return bytes + static_cast<std::size_t>(i) * size; }
    unsigned char* read_block() { return slot(slots); }

    // The digester's loop: each block in turn, until the reader ends. A
    // block the reader handed over is hashed even after a failed read; that
    // digest is then not asked for.
    void digest(overlay_hash::digester& d) {
        std::uint64_t at = 0;
        for (int i = 0;; i = (i + 1) % slots) {
            {
                std::unique_lock<std::mutex> lock(m);
                if (count == 0) {
                    if (ended) return;
                    digester_waits = true;
                    for_digester.wait(lock, [&] { return count >= slots / 2 || ended; });
                    digester_waits = false;
                    if (count == 0) return;
                }
            }
            d.add(slot(i), at, n[i]);
            at += n[i];
            std::lock_guard<std::mutex> lock(m);
            --count;
            if (reader_waits && count <= slots / 2) for_reader.notify_one();
        }
    }

    // The reader's: a copy of the block just read handed over (as slot i).
    void hand(int i, std::size_t got) {
        {
            std::unique_lock<std::mutex> lock(m);
            if (count == slots) {
                reader_waits = true;
                for_reader.wait(lock, [&] { return count <= slots / 2; });
                reader_waits = false;
            }
        }
        std::memcpy(slot(i), read_block(), got);
        n[i] = got;
        std::lock_guard<std::mutex> lock(m);
        ++count;
        if (digester_waits && count >= slots / 2) for_digester.notify_one();
    }

    void end() {
        std::lock_guard<std::mutex> lock(m);
        ended = true;
        if (digester_waits) for_digester.notify_one();
    }
};

struct ring_freed {
    void operator()(block_ring* r) const {
        r->~block_ring();
        std::free(r);
    }
};

// The two digests side by side: the blocks read here, the first overlay's
// digest made by a second thread on copies of them, the last one's here on
// the bytes read. False, with nothing done, when the buffers or the thread
// cannot be had.
bool side_by_side_pass(game_file& f, pending* const* overlays, sha256_hash* out, std::uint64_t& length,
                       const progress_told& progress, std::size_t block, failure& failed) {
    void* room = std::malloc(sizeof(block_ring));
    if (!room) return false;
    std::unique_ptr<block_ring, ring_freed> ring(new (room) block_ring(block));
    ring->bytes = static_cast<unsigned char*>(std::malloc((block_ring::slots + 1) * block));
    if (!ring->bytes) return false;
    overlay_hash::digester first(overlays[0]), last(overlays[1]);
    std::thread digester;
    try {
        digester = std::thread([&ring, &first] { ring->digest(first); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    length = 0;
    int read_error = 0;
    bool read_failed = false;
    for (int i = 0;; i = (i + 1) % block_ring::slots) {
        std::size_t n = 0;
        if (!read_upto(f, length, ring->read_block(), block, n)) {
            read_error = errno;
            read_failed = true;
            break;
        }
        if (n == 0) break;
        ring->hand(i, n);
        last.add(ring->read_block(), length, n);
        length += n;
        progress.read(length, n);
    }
    ring->end();
    digester.join();
    if (read_failed) {
        failed = unread(read_error);
        return true;
    }
    progress.end();
    bool ok = first.finish(out[0]);
    ok = last.finish(out[1]) && ok;
    failed = ok ? failure{} : failure{failure::step::hash, 0, {}};
    return true;
}

#endif

}  // namespace

failure hash_pass(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length,
                  const hash_options& how, std::size_t block, bool side_by_side, hash_pass_kind* ran) {
    if (ran) *ran = hash_pass_kind::serial;
    if (block == 0) block = 1;
    if (block > hash_block_max) block = hash_block_max;
    std::uint64_t total = 0;
    if (!f.length(total)) return unread(errno);
    const progress_told progress(how.progress, total);
#ifndef __EMSCRIPTEN__
    failure failed;
    // A walk over a pending's runs takes them through its room (pending.h):
    // one pending twice is walked on one thread.
    if (k == 2 && side_by_side && overlays[0] != overlays[1] && side_by_side_pass(f, overlays, out, length, progress, block, failed)) {
        if (ran) *ran = hash_pass_kind::side_by_side;
        return failed;
    }
#else
    (void)side_by_side;
#endif
    return serial_pass(f, overlays, out, k, length, progress, block);
}

namespace {

// A pass reads the file in blocks of 64 KiB; two digests of it are made side
// by side.
constexpr std::size_t pass_block = std::size_t{1} << 16;

// The SHA-256 of f with each of the k overlays put over it (null: none),
// all from one read of the file, or from where the caller says they are.
failure hash_overlays(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length,
                      const hash_options& how) {
    if (how.whole) return how.whole->hash(f, overlays, out, k, length) ? failure{} : unread(errno);
    return hash_pass(f, overlays, out, k, length, how, pass_block, true);
}

}  // namespace

failure hash_with(game_file& f, pending* overlay, sha256_hash& out, std::uint64_t& length, const hash_options& how) {
    return hash_overlays(f, &overlay, &out, 1, length, how);
}

failure hash_with_both(game_file& f, pending* a, pending* b, sha256_hash& out_a, sha256_hash& out_b,
                       std::uint64_t& length, const hash_options& how) {
    pending* overlays[2] = {a, b};
    sha256_hash out[2];
    if (failure failed = hash_overlays(f, overlays, out, 2, length, how)) return failed;
    out_a = out[0];
    out_b = out[1];
    return {};
}
