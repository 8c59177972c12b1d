// SHA-256 (Nettle, here Debian's) on the NIST examples, given whole and in
// pieces, and in pieces against whole on random inputs of every length
// around the 64-byte blocks; the digest of an open file; and the words of
// a GAME.DAT that cannot be opened. The builds for Windows and WebAssembly,
// with Nettle built for them, are checked by the end-to-end suites, whose
// made lists and trailers carry the digests the native build gives.
#include "check.h"
#include "digest.h"
#include "failure_words.h"
#include "pending.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A folder of this run's own under the temporary folder, so that two runs of
// the suite on one machine never share a file.
std::string own_folder() {
    std::string t = testing::TempDir() + "zelvik-digest-XXXXXX";
    return mkdtemp(t.data()) ? t + "/" : std::string();
}

std::string by_library(const std::string& bytes) {
    sha256 h;
    h.update(bytes.data(), bytes.size());
    sha256_hash out;
    EXPECT_TRUE(h.finish(out));
    return hex_of(out);
}

// The same bytes given in random pieces, empty ones among them.
std::string in_pieces(const std::string& bytes, std::mt19937& rng) {
    sha256 h;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = rng() % 4 == 0 ? 0 : 1 + rng() % 130;
        if (n > bytes.size() - at) n = bytes.size() - at;
        h.update(bytes.data() + at, n);
        at += n;
    }
    sha256_hash out;
    EXPECT_TRUE(h.finish(out));
    return hex_of(out);
}

TEST(Digest, NistExamples) {
    struct vector_case {
        const char* name;
        std::string message;
        const char* digest;
    };
    const vector_case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"one million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    std::mt19937 rng(180);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(by_library(c.message), c.digest);
        EXPECT_EQ(in_pieces(c.message, rng), c.digest);
    }
}

TEST(Digest, InPiecesAsWholeAroundEveryBlockBoundary) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t k = 4; k <= 40; ++k)
        for (std::size_t n = 64 * k - 9; n <= 64 * k + 9; ++n) lengths.push_back(n);
    for (std::size_t n : {65535, 65536, 65537, 1000003}) lengths.push_back(n);
    std::mt19937 rng(1804);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        std::string bytes(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        ASSERT_EQ(in_pieces(bytes, rng), by_library(bytes));
    }
}

TEST(Digest, FileFromItsStartToItsEnd) {
    std::mt19937 rng(7);
    for (std::size_t n : {0, 1, 65536, 200001}) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        std::string bytes(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::FILE* f = std::tmpfile();
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);  // and f stands at its end
        sha256_hash h;
        std::uint64_t length = 99;
        platform_file io(f);
        EXPECT_FALSE(hash_with(io, nullptr, h, length));
        EXPECT_EQ(hex_of(h), by_library(bytes));
        EXPECT_EQ(length, n);
        std::fclose(f);
    }
}

TEST(Digest, FilePastFourGigabytesToItsLastByte) {
    // Sparse: zeros but for its last byte, which lies past 4 GiB.
    std::string dir = own_folder();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "digest-past-4gib";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_TRUE(f);
    const std::uint64_t length = (std::uint64_t{1} << 32) + 2;
    ASSERT_TRUE(seek_to(f, length - 1) && std::fputc(1, f) == 1 && std::fflush(f) == 0);
    sha256_hash h;
    std::uint64_t got = 0;
    platform_file io(f);
    EXPECT_FALSE(hash_with(io, nullptr, h, got));
    EXPECT_EQ(got, length);
    EXPECT_EQ(hex_of(h), "159246e5d5883d60863a7d2935676a88a43514bec74437be52087f94af09bed7");
    std::fclose(f);
    std::filesystem::remove_all(dir);
}

// Both overlays' digests from a file fed in slices of any size, as the page
// feeds GAME.DAT, are those of the file with each put over it, and those
// hash_with_both gives reading the file: runs that cross a slice or a
// 64 KiB block, the first and the last byte.
TEST(Digest, OverlaysGivenInSlicesAreThoseOfTheFileRead) {
    std::mt19937 rng(11);
    const std::size_t n = 200001;
    std::string bytes(n, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    pending a(pending::rule::first_wins), b(pending::rule::last_wins);
    std::string with_a = bytes, with_b = bytes;
    for (std::uint32_t pos : {0u, 1u, 65530u, 65531u, 65535u, 65536u, 65537u, 70000u, 131071u, 131072u, 199999u, 200000u}) {
        unsigned char va = static_cast<unsigned char>(rng()), vb = static_cast<unsigned char>(rng());
        a.put(pos, va);
        b.put(pos, vb);
        with_a[pos] = static_cast<char>(va);
        with_b[pos] = static_cast<char>(vb);
    }
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
    sha256_hash read_a, read_b;
    std::uint64_t length = 0;
    platform_file io(f);
    ASSERT_FALSE(hash_with_both(io, &a, &b, read_a, read_b, length));
    std::fclose(f);
    EXPECT_EQ(hex_of(read_a), by_library(with_a));
    EXPECT_EQ(hex_of(read_b), by_library(with_b));
    for (std::size_t slice : {std::size_t{1} + 6, std::size_t{65536}, std::size_t{65537}, std::size_t{8} << 20}) {
        SCOPED_TRACE("slices of " + std::to_string(slice) + " bytes");
        pending* overlays[2] = {&a, &b};
        overlay_hash h(overlays, 2);
        for (std::size_t at = 0; at < n; at += slice) {
            std::string part = bytes.substr(at, slice);  // changed by the hash
            h.add(reinterpret_cast<unsigned char*>(part.data()), part.size());
        }
        sha256_hash out[2];
        ASSERT_TRUE(h.finish(out));
        EXPECT_EQ(h.length(), n);
        EXPECT_EQ(out[0], read_a);
        EXPECT_EQ(out[1], read_b);
    }
}

TEST(Digest, FileThatCannotBeReadGivesNoDigest) {
    std::string dir = own_folder();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "digest-write-only";
    std::FILE* f = std::fopen(path.c_str(), "wb");  // reads fail
    ASSERT_TRUE(f);
    sha256_hash h;
    std::uint64_t length;
    platform_file io(f);
    EXPECT_EQ(hash_with(io, nullptr, h, length).what, failure::step::read);
    std::fclose(f);
    std::filesystem::remove_all(dir);
}

// A GAME.DAT that cannot be opened for writing, by its mode, its owner or
// a file system mounted read-only, gets the hint to make it writable; one
// that cannot be read, the hint about reading.
TEST(FailureWords, AGameDatThatCannotBeOpenedGetsTheHintOfItsCause) {
    const std::string writable = " (the file may be read-only, as files copied from a CD are: make it writable and "
                                 "try again)";
    struct open_case {
        failure::step what;
        int error;
        std::string hint;
    };
    const open_case cases[] = {
        {failure::step::open_writing, EACCES, writable},
        {failure::step::open_writing, EPERM, writable},
        {failure::step::open_writing, EROFS, writable},
        {failure::step::open, EACCES, " (this user may not read it: check its permissions)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const bool writing = c.what == failure::step::open_writing;
        EXPECT_EQ(game_failure_words({c.what, c.error, "game.dat"}),
                  std::string("cannot open game.dat") + (writing ? " for writing: " : ": ") + std::strerror(c.error) +
                      c.hint);
    }
}

}  // namespace
