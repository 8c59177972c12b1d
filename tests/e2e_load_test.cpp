// Size: a million records, records over a sparse 4 GiB game.dat and a huge
// word run to their proper end within a bound of memory.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// --- size: a long list and a huge word run to their proper end ---

// The program's own peak memory (see run_measured); the sanitizers' shadow
// memory has no bound.
void expect_memory_within_16_mib(const outcome& r) {
    if (!sanitized) {
        EXPECT_LE(r.peak_kib, 16 * 1024);
    }
}
// The big texts are written and freed before the program starts: a forked
// child's peak memory includes what its parent held at the fork.

TEST(Load, MillionRecords) {
    sandbox box;
    box.make_dat(len118);
    std::string want = dat_with(len118, {});
    std::size_t list_size;
    {
        std::mt19937 rng(118);
        std::string list;
        char rec[32];
        for (int i = 0; i < 1'000'000; ++i) {
            std::uint32_t pos = 1 + rng() % (len118 - 1);
            unsigned char v = static_cast<unsigned char>(rng());
            std::snprintf(rec, sizeof rec, "%08X: %02X %02X\n", pos, pattern(pos), v);
            list += rec;
            want[pos] = static_cast<char>(v);
        }
        box.write("changes.118", list);
        list_size = list.size();
    }
    outcome r = box.run_measured(program_command(), nullptr);
    EXPECT_EQ(r.out, found("1.18") + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(box.read("game.dat") == want);
    std::printf("10^6 records (%zu bytes): peak memory %ld KiB\n", list_size, r.peak_kib);
    expect_memory_within_16_mib(r);
}

TEST(Load, RecordsScatteredOverASparseFourGigabyteFile) {
    // Memory follows the records, not the length of game.dat: a sparse file
    // of 4 GiB (the release chosen in the menu) with records far apart.
    constexpr int records = 20'000;
    const std::uint64_t len = std::uint64_t{1} << 32;
    sandbox box;
    {
        std::ofstream(box.game / "game.dat", std::ios::binary);
        fs::resize_file(box.game / "game.dat", len);
    }
    std::map<std::uint32_t, unsigned char> want;
    {
        std::mt19937 rng(4);
        std::string list;
        char rec[40];
        for (int i = 0; i < records; ++i) {
            std::uint32_t pos = 1 + rng() % static_cast<std::uint32_t>(len - 1);
            unsigned char v = static_cast<unsigned char>(1 + rng() % 255);
            std::snprintf(rec, sizeof rec, "%010X: 00 %02X\r\n", pos, v);
            list += rec;
            want[pos] = v;
        }
        box.write("changes.118", list);
    }
    outcome r = box.run_measured(program_command(), "2\n");
    EXPECT_EQ(r.out, hmm + menu + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(box.game / "game.dat"), len);
    std::ifstream f(box.game / "game.dat", std::ios::binary);
    int wrong = 0;
    for (auto [pos, v] : want) {
        char got = 0;
        f.seekg(static_cast<std::streamoff>(pos)).read(&got, 1);
        wrong += static_cast<unsigned char>(got) != v;
    }
    EXPECT_EQ(wrong, 0);
    std::printf("%d records over a sparse 4 GiB game.dat: peak memory %ld KiB\n", records, r.peak_kib);
    expect_memory_within_16_mib(r);
}

TEST(Load, FiftyMegabyteWord) {
    constexpr std::size_t size = 50'000'000;
    const std::string wide = "The first offset word has more than 11 characters: \"";
    for (bool in_record : {false, true}) {
        SCOPED_TRACE(in_record ? "as a present value" : "as the only word");
        sandbox box;
        box.make_dat(len118);
        {
            std::string word(size, '0');
            box.write("changes.118", in_record ? "000001F0: " + word + " 5E\n" : word);
        }
        outcome r = box.run_measured(program_command(), nullptr);
        if (in_record) {
            EXPECT_EQ(r.out, found("1.18") + finished);
            EXPECT_EQ(r.status, 0);
            expect_dat(box, len118, {{496, 0x5E}});
        } else {
            EXPECT_EQ(r.out, found("1.18") + bad_list("changes.118", wide + std::string(44, '0') + "...\""));
            EXPECT_EQ(r.status, 1);
            expect_dat(box, len118, {});
        }
        std::printf("a 50 MB word %s: peak memory %ld KiB\n", in_record ? "in a record" : "alone", r.peak_kib);
        expect_memory_within_16_mib(r);
    }
}

}  // namespace
