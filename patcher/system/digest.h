// SHA-256, the digest that a list's trailer carries for the file it was
// made from and the file it makes, with one result in every build: the
// system's or a well-kept library's implementation where a build has one
// (Nettle on Linux, BCrypt on Windows), this program's own (sha256_fips.h)
// in the WebAssembly build, which has none to link.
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
    ~sha256();
    sha256(const sha256&) = delete;
    sha256& operator=(const sha256&) = delete;

    void update(const void* data, std::size_t n);
    // The digest of all the bytes given; false when the system's hash
    // failed at any point (out is then not set). Called once.
    bool finish(sha256_hash& out);

  private:
    alignas(16) unsigned char state[128];  // the implementation's context
    bool ok;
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
