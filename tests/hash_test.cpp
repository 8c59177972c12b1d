// A pass over a file's blocks with two overlays made side by side on two
// threads: the digests are the serial pass's, byte for byte, at every size
// of block (odd ones, one byte, more than the file), with one overlay or
// two; a read that fails midway is the one failure, and no thread is left.
#include "hash_pass.h"
#include "memory_file.h"

#include "digest.h"
#include "pending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace {

std::string digest_of(const std::string& bytes) {
    sha256 h;
    h.update(bytes.data(), bytes.size());
    sha256_hash out;
    EXPECT_TRUE(h.finish(out));
    return hex_of(out);
}

// The threads of this process now.
std::size_t threads_now() {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists() ? 1 : 0;
    return n;
}

// The threads of this process once every thread it ended is gone (the
// kernel lets a joined thread's entry go a moment after the join), or as
// they are after some seconds.
std::size_t threads_settled(std::size_t before) {
    std::size_t n = threads_now();
    for (int tries = 0; tries < 500 && n > before; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threads_now();
    }
    return n;
}

// A file of random bytes and two overlays over it: runs that cross the
// blocks of every size tried, the first and the last byte, and a long run
// of the one overlay over single bytes of both.
struct HashPass : testing::Test {
    std::string bytes;
    pending a{pending::rule::first_wins}, b{pending::rule::last_wins};
    std::string with_a, with_b;

    void SetUp() override {
        std::mt19937 rng(2027);
        const std::size_t n = 300007;
        bytes.assign(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        with_a = with_b = bytes;
        auto put = [](pending& p, std::string& s, std::uint32_t pos, unsigned char v) {
            p.put(pos, v);
            s[pos] = static_cast<char>(v);
        };
        for (std::uint32_t pos : {0u, 1u, 4092u, 4093u, 65535u, 65536u, 65537u, 131071u, 299999u, 300006u}) {
            put(a, with_a, pos, static_cast<unsigned char>(rng()));
            put(b, with_b, pos, static_cast<unsigned char>(rng()));
        }
        // The later byte is kept: b's rule.
        for (std::uint32_t pos = 65000; pos < 70000; ++pos) put(b, with_b, pos, static_cast<unsigned char>(rng()));
        for (std::uint32_t pos = 8180; pos < 8200; pos += 3) put(a, with_a, pos, static_cast<unsigned char>(rng()));
    }
};

TEST_F(HashPass, SideBySideGivesTheSerialDigestsAtEveryBlockSize) {
    struct overlays_case {
        const char* name;
        pending* first;
        pending* last;
        const std::string* with_first;
        const std::string* with_last;
    };
    const overlays_case overlay_cases[] = {
        {"two overlays", &a, &b, &with_a, &with_b},
        {"the first overlay alone", &a, nullptr, &with_a, &bytes},
        {"the last overlay alone", nullptr, &b, &bytes, &with_b},
    };
    struct block_case {
        std::size_t length;  // of the file: the first bytes of the random ones
        std::size_t block;
    };
    const block_case block_cases[] = {
        {300007, 4093}, {300007, 65536}, {300007, 65537}, {300007, hash_block_max}, {20011, 1},
        {20011, 7},     {65536, 65536},  {0, 4093},       {1, 4093},
    };
    for (auto& o : overlay_cases) {
        for (auto& c : block_cases) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(c.length) + " bytes in blocks of " +
                         std::to_string(c.block));
            // The overlays' runs that lie past a shorter file are not put.
            std::string file = bytes.substr(0, c.length);
            memory_file f(file);
            f.odd_pieces = true;
            pending* overlays[2] = {o.first, o.last};
            sha256_hash serial[2], both[2];
            std::uint64_t serial_length = 0, length = 0;
            hash_pass_kind ran = hash_pass_kind::serial;
            ASSERT_FALSE(hash_pass(f, overlays, serial, 2, serial_length, {}, 65536, false, &ran));
            EXPECT_EQ(ran, hash_pass_kind::serial);
            ASSERT_FALSE(hash_pass(f, overlays, both, 2, length, {}, c.block, true, &ran));
            EXPECT_EQ(ran, hash_pass_kind::side_by_side);
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(serial_length, c.length);
            EXPECT_EQ(hex_of(both[0]), hex_of(serial[0]));
            EXPECT_EQ(hex_of(both[1]), hex_of(serial[1]));
            EXPECT_EQ(hex_of(both[0]), digest_of(o.with_first->substr(0, c.length)));
            EXPECT_EQ(hex_of(both[1]), digest_of(o.with_last->substr(0, c.length)));
        }
    }
}

// A read that fails at the first block, midway or at the last one ends the
// pass with the read's failure and its error, whichever thread was ahead;
// the second thread is gone when it returns.
TEST_F(HashPass, AReadThatFailsMidwayIsTheOneFailureAndNoThreadIsLeft) {
    // A sanitizer's own thread may be there before the pass.
    const std::size_t before = threads_now();
    for (std::uint64_t fail_at : {std::uint64_t{0}, std::uint64_t{4093 * 40 + 17}, std::uint64_t{300006}}) {
        SCOPED_TRACE("reads fail from " + std::to_string(fail_at));
        memory_file f(bytes, fail_at);
        f.odd_pieces = true;
        pending* overlays[2] = {&a, &b};
        sha256_hash out[2];
        std::uint64_t length = 0;
        hash_pass_kind ran = hash_pass_kind::serial;
        failure failed = hash_pass(f, overlays, out, 2, length, {}, 4093, true, &ran);
        EXPECT_EQ(ran, hash_pass_kind::side_by_side);
        EXPECT_EQ(failed.what, failure::step::read);
        EXPECT_EQ(failed.error, EIO);
        EXPECT_EQ(threads_settled(before), before);
    }
}

}  // namespace
