#include "hash.h"

#include <cerrno>
#include <cstring>

overlay_hash::walk::walk(pending* p) {
    if (p) runs.emplace(*p);
    more = runs && runs->next(r);
}

void overlay_hash::walk::put(unsigned char* block, std::uint64_t lo, std::size_t n) {
    std::uint64_t hi = lo + n;
    while (more && r.start < hi) {
        std::uint64_t a = r.start > lo ? r.start : lo, b = r.start + r.n < hi ? r.start + r.n : hi;
        if (a < b) std::memcpy(block + (a - lo), r.val + (a - r.start), static_cast<std::size_t>(b - a));
        if (r.start + r.n > hi) break;
        more = runs->next(r);
    }
}

overlay_hash::overlay_hash(pending* const* overlays, int k) : k(k) {
    for (int i = 0; i < k; ++i) walks[i].emplace(overlays[i]);
}

void overlay_hash::add(unsigned char* bytes, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
        std::size_t m = n - at < sizeof block ? n - at : sizeof block;
        unsigned char* piece = bytes + at;
        for (int i = 0; i < k; ++i) {
            // The last overlay is put over the bytes given themselves.
            unsigned char* b = i + 1 == k ? piece : block;
            if (b != piece) std::memcpy(b, piece, m);
            walks[i]->put(b, fed, m);
            h[i].update(b, m);
        }
        fed += m;
        at += m;
    }
}

bool overlay_hash::finish(sha256_hash* out) {
    bool ok = true;
    for (int i = 0; i < k; ++i) ok = h[i].finish(out[i]) && ok;
    return ok;
}

namespace {

// The SHA-256 of f with each of the k overlays put over it (null: none),
// all from one read of the file.
failure hash_overlays(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length,
                      const hash_options& how) {
    auto unread = [] { return failure{failure::step::read, errno, {}}; };
    if (how.whole) return how.whole->hash(f, overlays, out, k, length) ? failure{} : unread();
    std::uint64_t total = 0;
    if (!f.length(total)) return unread();
    constexpr std::size_t block_size = 1 << 16;
    unsigned char read[block_size];
    overlay_hash h(overlays, k);
    // Told on a long file only, every 16 MiB.
    const hash_progress progress = total > (std::uint64_t{1} << 26) ? how.progress : nullptr;
    length = 0;
    for (std::size_t n = 0;;) {
        if (!read_upto(f, length, read, sizeof read, n)) return unread();
        if (n == 0) break;
        h.add(read, n);
        length += n;
        if (progress && (length & ((std::uint64_t{1} << 24) - 1)) < n) progress(length, total);
    }
    if (progress) progress(total, total);
    if (!h.finish(out)) return {failure::step::hash, 0, {}};
    return {};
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
