#include "digest.h"

#include <nettle/sha2.h>

#include <new>

namespace {

sha256_ctx& context(unsigned char* state) { return *std::launder(reinterpret_cast<sha256_ctx*>(state)); }

}  // namespace

sha256::sha256() {
    static_assert(sizeof(sha256_ctx) <= sizeof state && alignof(sha256_ctx) <= alignof(sha256),
                  "Nettle's context fits sha256::state");
    sha256_init(new (state) sha256_ctx);
}

void sha256::update(const void* data, std::size_t n) {
    sha256_update(&context(state), n, static_cast<const std::uint8_t*>(data));
}

bool sha256::finish(sha256_hash& out) {
    sha256_digest(&context(state), sha256_bytes, out.data());
    return true;
}
