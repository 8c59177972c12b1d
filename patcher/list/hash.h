// A file hashed from its start to its end, with what an update or an undo
// would put over it or without, reporting its progress on a long file; and
// where a check and an undo take those digests from.
#ifndef ZELVIK_HASH_H
#define ZELVIK_HASH_H

#include "failure.h"
#include "digest.h"
#include "game_file.h"
#include "pending.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Told how far a long hash of a file has come (done of total bytes).
using hash_progress = void (*)(std::uint64_t done, std::uint64_t total);

// The SHA-256 of a file's bytes, given in blocks from its start to its end,
// with each of one or two overlays put over them (null: none): one pass
// gives both digests. hash_with reads a file through it; a caller that holds
// only part of the file (the page) feeds it the file in slices.
class overlay_hash {
  public:
    overlay_hash(pending* const* overlays, int k);
    overlay_hash(const overlay_hash&) = delete;
    overlay_hash& operator=(const overlay_hash&) = delete;

    // The next n bytes of the file; the last overlay is put over the bytes
    // themselves, which are changed.
    void add(unsigned char* bytes, std::size_t n);
    std::uint64_t length() const { return fed; }
    // The digests, one an overlay; false when the hash failed. Called once.
    bool finish(sha256_hash* out);

    // One overlay's digest: its runs, walked along the blocks in ascending
    // order, put over each block before it is hashed. Held by the hash, so
    // that a hash needs no memory it can be refused (an undo's read-back
    // comes after its writes): the pass that hashes a file on two threads,
    // one digester each, takes a ring of blocks, and without one it is
    // made serial (own/hash_pass.h).
    class digester {
      public:
        explicit digester(pending* p);
        digester(const digester&) = delete;
        digester& operator=(const digester&) = delete;
        // The block [lo, lo + n) of the file, the blocks in order from the
        // start: the overlay is put over it (which changes it), and it is
        // hashed.
        void add(unsigned char* block, std::uint64_t lo, std::size_t n);
        bool finish(sha256_hash& out) { return h.finish(out); }

      private:
        std::optional<pending::runs> runs;
        pending::run r{0, 0, nullptr};
        bool more = false;
        sha256 h;
    };

  private:
    int k;
    std::uint64_t fed = 0;
    std::optional<digester> digests[2];
    unsigned char block[1 << 16];
};

// Where a check and an undo take the digests of the whole file from:
// natively the file is read; a caller that holds only part of it (the page)
// has hashed it elsewhere, through overlay_hash, and answers from that.
class whole_hashes {
  public:
    virtual ~whole_hashes() = default;
    // The SHA-256 of f as it is now with each of the k overlays put over it
    // (null: none), and its length; false when they are not known.
    virtual bool hash(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length) = 0;
    // The bytes of p were written into the file: it now holds them.
    virtual void wrote(pending& p) = 0;
};

// How a caller has a file hashed whole, given to each call that does: where
// the digests come from (null: the file is read) and who is told how far a
// long hash has come (null: nobody).
struct hash_options {
    whole_hashes* whole = nullptr;
    hash_progress progress = nullptr;
};

// The SHA-256 of the open file f with the bytes of overlay put over it (null:
// none; as an undo would leave it), read in blocks from its start to its
// end, and its length. The failure when a read or the hash fails (a read's
// without a path: the caller knows the file's name), none when the digest
// is out.
failure hash_with(game_file& f, pending* overlay, sha256_hash& out, std::uint64_t& length,
                  const hash_options& how = {});

// The same in one pass for two overlays over the same file (either null:
// none): the SHA-256 of f with a put over it, and of f with b put over it,
// the two digests made side by side on two threads where there are threads
// (and serial where there are none, or they cannot be had).
failure hash_with_both(game_file& f, pending* a, pending* b, sha256_hash& out_a, sha256_hash& out_b,
                       std::uint64_t& length, const hash_options& how = {});

#endif
