// SHA-256, the digest that a list's trailer carries for the file it was
// made from and the file it makes, from Nettle in every build: Debian's
// libnettle on Linux, the same source built for the target by
// scripts/nettle.sh on Windows and in WebAssembly. Nettle's header stays
// out of this one, so that the layers above need not find it.
#ifndef ZELVIK_DIGEST_H
#define ZELVIK_DIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t sha256_bytes = 32;
using sha256_hash = std::array<unsigned char, sha256_bytes>;

// A SHA-256 of bytes given in any number of pieces.
class sha256 {
  public:
    sha256();
    sha256(const sha256&) = delete;
    sha256& operator=(const sha256&) = delete;

    void update(const void* data, std::size_t n);
    // The digest of all the bytes given. Called once. Always true: Nettle's
    // hash cannot fail.
    bool finish(sha256_hash& out);

  private:
    alignas(16) unsigned char state[128];  // Nettle's context
};

// A file is hashed by hash_with (hash.h), with what an undo would put
// over it or without.

// The digest as 64 lower-case hex digits, as sha256sum prints it.
inline std::string hex_of(const sha256_hash& h) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : h) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

#endif
