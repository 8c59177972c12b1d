#include "digest.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#elif defined(__EMSCRIPTEN__)
#include "sha256_fips.h"
#else
#include <nettle/sha2.h>
#endif

namespace {

template <class T>
T& as(unsigned char* state) {
    return *std::launder(reinterpret_cast<T*>(state));
}

#if defined(_WIN32)
// BCrypt allocates the hash object itself (Windows 7 and later).
struct context {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};
#elif defined(__EMSCRIPTEN__)
using context = sha256_fips;
#else
using context = sha256_ctx;
#endif

}  // namespace

static_assert(sizeof(context) <= 128 && alignof(context) <= 16, "the context fits sha256::state");

#if defined(_WIN32)

sha256::sha256() : ok(false) {
    context& c = *new (state) context;
    ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&c.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(BCryptCreateHash(c.alg, &c.hash, nullptr, 0, nullptr, 0, 0));
}

sha256::~sha256() {
    context& c = as<context>(state);
    if (c.hash) BCryptDestroyHash(c.hash);
    if (c.alg) BCryptCloseAlgorithmProvider(c.alg, 0);
}

void sha256::update(const void* data, std::size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (ok && n) {
        ULONG part = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);  // BCrypt takes a ULONG
        ok = BCRYPT_SUCCESS(BCryptHashData(as<context>(state).hash, const_cast<PUCHAR>(p), part, 0));
        p += part;
        n -= part;
    }
}

bool sha256::finish(sha256_hash& out) {
    return ok && BCRYPT_SUCCESS(BCryptFinishHash(as<context>(state).hash, out.data(), sha256_bytes, 0));
}

#elif defined(__EMSCRIPTEN__)

sha256::sha256() : ok(true) { new (state) context; }
sha256::~sha256() = default;
void sha256::update(const void* data, std::size_t n) { as<context>(state).update(data, n); }
bool sha256::finish(sha256_hash& out) {
    as<context>(state).finish(out);
    return ok;
}

#else

sha256::sha256() : ok(true) { sha256_init(new (state) context); }
sha256::~sha256() = default;
void sha256::update(const void* data, std::size_t n) {
    sha256_update(&as<context>(state), n, static_cast<const std::uint8_t*>(data));
}
bool sha256::finish(sha256_hash& out) {
    sha256_digest(&as<context>(state), sha256_bytes, out.data());
    return ok;
}

#endif
