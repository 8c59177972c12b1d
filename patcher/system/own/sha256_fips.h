// This program's own SHA-256, written from FIPS 180-4 (section 6.2), for
// the build that has no library to link (WebAssembly). Every build compiles
// it, so that the tests compare it with the library's on the NIST examples
// and on random inputs of every length around the 64-byte blocks.
#ifndef ZELVIK_SHA256_FIPS_H
#define ZELVIK_SHA256_FIPS_H

#include "digest.h"

#include <cstddef>
#include <cstdint>

class sha256_fips {
  public:
    sha256_fips();
    void update(const void* data, std::size_t n);
    // The digest of all the bytes given. Called once.
    void finish(sha256_hash& out);

  private:
    void compress(const unsigned char* block);

    std::uint32_t h[8];         // the hash value H(i)
    unsigned char buf[64];      // the bytes of a block not yet complete
    std::size_t used = 0;       // how many of them
    std::uint64_t total = 0;    // bytes given so far (the length l is 8 times it)
};

#endif
