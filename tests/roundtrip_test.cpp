// Property test of the library: for random pairs of files, the list that
// make writes, read and written by the updater's reader and writer, turns
// OLD into NEW, and the undo (the list's first present values, by the same
// writer) turns it back into OLD.
#include "changes.h"
#include "check.h"
#include "make.h"
#include "platform.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

std::FILE* file_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) return nullptr;
    std::rewind(f);
    return f;
}

std::string bytes_of(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    return s;
}

TEST(RoundTrip, MakeThenUpdateGivesNewAndUndoGivesOld) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Lengths from a few bytes to past two 64 KiB chunks; differences
        // from one byte to dense runs, never at byte 0.
        std::size_t len = 2 + rng() % (trial % 3 == 0 ? 200000 : 3000);
        std::string old_bytes(len, '\0');
        for (auto& c : old_bytes) c = static_cast<char>(rng());
        std::string new_bytes = old_bytes;
        int changes = 1 + static_cast<int>(rng() % (trial % 5 == 0 ? 20000 : 40));
        for (int k = 0; k < changes; ++k) {
            std::size_t at = 1 + rng() % (len - 1);
            std::size_t run = 1 + rng() % 8;
            for (std::size_t i = at; i < at + run && i < len; ++i) new_bytes[i] = static_cast<char>(rng());
        }

        std::FILE* o = file_of(old_bytes);
        std::FILE* n = file_of(new_bytes);
        std::FILE* l = std::tmpfile();
        ASSERT_TRUE(o && n && l);
        make_result made = make_list(o, n, l, "roundtrip_test");
        ASSERT_EQ(made.what, make_outcome::written);

        // The update, as the updater does it.
        std::FILE* game = file_of(old_bytes);
        ASSERT_TRUE(game);
        std::rewind(l);
        sz1();
        hlen = 0;
        pending w;
        list_result r = read_changes(l, len, w);
        ASSERT_EQ(r.why, refusal::none);
        EXPECT_EQ(w.count(), made.records);
        ASSERT_TRUE(write_pending(game, w));
        EXPECT_TRUE(bytes_of(game) == new_bytes) << "the update did not give NEW";

        // The undo: the first present value of every position.
        std::rewind(l);
        list_check c;
        ASSERT_TRUE(c.read(l, len));
        EXPECT_FALSE(c.any_mistake());
        ASSERT_TRUE(write_pending(game, c.restore()));
        EXPECT_TRUE(bytes_of(game) == old_bytes) << "the undo did not give OLD";

        for (std::FILE* f : {o, n, l, game}) std::fclose(f);
        if (testing::Test::HasFailure()) return;
    }
}

// The trailer's digests cover the whole of both files, past the 4 GiB that
// a list's offsets reach: OLD and NEW are sparse, equal but at byte 100,
// and both end with a 01 byte at 0x100000001.
TEST(RoundTrip, TrailerDigestsCoverFilesPastFourGigabytes) {
    const std::uint64_t length = (std::uint64_t{1} << 32) + 2;
    std::FILE* f[2];
    for (std::FILE*& x : f) {
        x = std::tmpfile();
        ASSERT_TRUE(x && seek_to(x, length - 1) && std::fputc(1, x) == 1 && std::fflush(x) == 0);
    }
    ASSERT_TRUE(seek_to(f[1], 100) && std::fputc(0x78, f[1]) == 0x78 && std::fflush(f[1]) == 0);
    std::FILE* l = std::tmpfile();
    ASSERT_TRUE(l);
    make_result made = make_list(f[0], f[1], l, "roundtrip_test");
    ASSERT_EQ(made.what, make_outcome::written);
    EXPECT_EQ(bytes_of(l),
              "00000064: 00 78\r\n00000000: 00 00\r\n"
              "; from 4294967298 bytes sha256 159246e5d5883d60863a7d2935676a88a43514bec74437be52087f94af09bed7\r\n"
              "; to 4294967298 bytes sha256 11406720d5e77af7c63988c4f0f546d68f30b8f389126b1354bfdb2ab7b8c9a9\r\n"
              "; made by roundtrip_test\r\n");
    for (std::FILE* x : {f[0], f[1], l}) std::fclose(x);
}

}  // namespace
