// The library under refused memory, in process: a list read by the
// updater's reader and written by the writer, with the k-th allocation of
// the library refused, for every k until a run refuses none. The library
// never ends the process: a refusal is returned as a failure, and GAME.DAT
// then holds none of the list's bytes; otherwise it holds all of them.
//
// The test is linked with malloc, calloc and realloc wrapped; the text
// class's blocks (the words of the list, all shorter than 16 bytes) are
// never refused, since it ends the process by its own rule.
#include "changes.h"
#include "failure.h"
#include "pending.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" void* __real_malloc(std::size_t n);
extern "C" void* __real_calloc(std::size_t k, std::size_t n);
extern "C" void* __real_realloc(void* p, std::size_t n);

namespace {

long countdown = 0;  // the allocation to refuse, counted from 1; 0: none
bool refused = false;

bool refuse(std::size_t n) {
    if (countdown == 0 || n < 16 || --countdown != 0) return false;
    refused = true;
    return true;
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t n) { return refuse(n) ? nullptr : __real_malloc(n); }
extern "C" void* __wrap_calloc(std::size_t k, std::size_t n) { return refuse(k * n) ? nullptr : __real_calloc(k, n); }
extern "C" void* __wrap_realloc(void* p, std::size_t n) { return refuse(n) ? nullptr : __real_realloc(p, n); }

namespace {

// While alive, the k-th allocation of 16 bytes or more is refused.
struct refusing {
    explicit refusing(long k) {
        refused = false;
        countdown = k;
    }
    ~refusing() { countdown = 0; }
};

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
struct own_folder {
    fs::path dir;
    own_folder() {
        std::string t = (fs::temp_directory_path() / "zelvik-memory-XXXXXX").string();
        if (mkdtemp(t.data())) dir = t;
    }
    ~own_folder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

std::string hex8(std::uint64_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(v));
    return b;
}

}  // namespace

TEST(LibraryMemory, RefusedAllocationIsReturnedAndGameDatHoldsAllOrNoneOfTheList) {
    // Every kind of room the pending writes take: a part written so densely
    // that it becomes a map, a log long enough to be sorted with room of its
    // own, and a position in a second group of parts, 16 MiB on.
    std::vector<std::pair<std::uint64_t, unsigned char>> writes;
    for (std::uint64_t i = 0; i < 17000; ++i) writes.push_back({0x10000 + i, static_cast<unsigned char>(i % 255 + 1)});
    for (std::uint64_t i = 0; i < 40; ++i) writes.push_back({0x50000 + 97 * (40 - i), static_cast<unsigned char>(i + 1)});
    writes.push_back({0x1000005, 0x7E});
    const std::uint64_t length = 0x1000010;
    std::string list;
    for (auto [pos, v] : writes) list += "00" + hex8(pos) + ": 00 " + hex8(v).substr(6) + "\n";

    own_folder own;
    ASSERT_FALSE(own.dir.empty());
    const std::string list_path = (own.dir / "changes.118").string(), dat = (own.dir / "game.dat").string();
    {
        std::FILE* f = std::fopen(list_path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(list.data(), 1, list.size(), f), list.size());
        ASSERT_EQ(std::fclose(f), 0);
        std::FILE* g = std::fopen(dat.c_str(), "wb");
        ASSERT_TRUE(g);
        ASSERT_EQ(std::fclose(g), 0);
        fs::resize_file(dat, length);
    }
    // How many of the list's positions hold their new value.
    auto applied = [&] {
        std::FILE* g = std::fopen(dat.c_str(), "rb");
        std::size_t n = 0;
        for (auto [pos, v] : writes) {
            unsigned char b = 0;
            if (g && std::fseek(g, static_cast<long>(pos), SEEK_SET) == 0 && std::fread(&b, 1, 1, g) == 1)
                n += b == v;
        }
        if (g) std::fclose(g);
        return n;
    };
    auto undo = [&] {
        std::FILE* g = std::fopen(dat.c_str(), "r+b");
        for (auto [pos, v] : writes) {
            unsigned char zero = 0;
            std::fseek(g, static_cast<long>(pos), SEEK_SET);
            std::fwrite(&zero, 1, 1, g);
        }
        std::fclose(g);
    };

    long k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation refused: " + std::to_string(k));
        std::FILE* fi = std::fopen(list_path.c_str(), "rb");
        std::FILE* gd = std::fopen(dat.c_str(), "r+b");
        ASSERT_TRUE(fi && gd);
        list_result r{};
        bool wrote = false, refused_any = false, held = false;
        failure f;
        {
            pending w;
            {
                refusing now(k);
                start_list();
                r = read_changes(fi, length, w);
                held = !w.out_of_memory();
                if (r.why == refusal::none) wrote = write_pending(gd, w, &f);
                refused_any = refused;
            }
        }
        std::fclose(fi);
        std::fclose(gd);
        std::size_t n = applied();
        if (!refused_any) {
            EXPECT_EQ(r.why, refusal::none);
            EXPECT_TRUE(wrote);
            EXPECT_EQ(n, writes.size());
            break;
        }
        if (r.why == refusal::none) {
            EXPECT_TRUE(held) << "a list read whole holds all its writes";
        }
        if (r.why == refusal::none && wrote) {
            EXPECT_EQ(n, writes.size()) << "success, but not every byte was written";
        } else {
            bool memory = r.why == refusal::no_memory || (r.why == refusal::none && f.no_memory());
            EXPECT_TRUE(memory) << "a refusal returned as another failure";
            EXPECT_EQ(n, 0u) << "a failure after some of the bytes were written";
        }
        undo();
    }
    EXPECT_GT(k, 8) << "too few allocations were refused to reach every kind of room";
}
