// The pass over a file's blocks that hash_with and hash_with_both make, with
// what the tests choose: the size of its blocks, and whether two digests
// are made side by side on two threads or one after the other.
#ifndef ZELVIK_HASH_PASS_H
#define ZELVIK_HASH_PASS_H

#include "hash.h"

#include <cstddef>

// How a pass made its digests.
enum class hash_pass_kind {
    serial,        // on the calling thread, block by block
    side_by_side,  // the first overlay's on a thread of its own
};

// The largest block a pass reads at a time.
inline constexpr std::size_t hash_block_max = std::size_t{1} << 20;

// The SHA-256 of f with each of the k overlays (k is 1 or 2; null: none) put
// over it, from one read of the file from its start to its end in blocks of
// block bytes (1 to hash_block_max), and its length. With two overlays and
// side_by_side, each block read is handed to a second thread, through a
// few buffers, which puts the first overlay over a copy of it and hashes it,
// while the calling thread puts the last one over the bytes read and
// hashes them: the digests are the serial pass's. Where there are no
// threads (WebAssembly), or the buffers or the thread cannot be had, the
// pass is serial, and so it is for one pending given twice, whose runs come
// through its one room. A read or a digest that fails gives the one failure, the
// second thread ended first. ran, when given, says how it went.
failure hash_pass(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length,
                  const hash_options& how, std::size_t block, bool side_by_side, hash_pass_kind* ran = nullptr);

#endif
