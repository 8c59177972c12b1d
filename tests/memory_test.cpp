// The library under refused memory, in process: a list read by the
// updater's reader and written by the writer, joined, and GAME.DAT hashed
// with two overlays (a check's two digests), with the k-th
// allocation of the library refused (alone, or with every one after it),
// for every k until a run refuses none.
// The library never ends the process: a refusal is returned as a failure,
// and GAME.DAT then holds none of the list's bytes, or the result is the
// one a run without a refusal gives.
//
// The test is linked with malloc, calloc and realloc wrapped; the text
// class's blocks (the words of the list, all shorter than 16 bytes) are
// never refused, since it ends the process by its own rule.
#include "changes.h"
#include "failure.h"
#include "failure_words.h"
#include "game.h"
#include "hash.h"
#include "join.h"
#include "pending.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" void* __real_malloc(std::size_t n);
extern "C" void* __real_calloc(std::size_t k, std::size_t n);
extern "C" void* __real_realloc(void* p, std::size_t n);

namespace {

long countdown = 0;  // the first allocation to refuse, counted from 1; 0: none
bool onward = false;  // every one after it too
bool refused = false;

bool refuse(std::size_t n) {
    if (countdown == 0 || n < 16) return false;
    if (countdown > 1) {
        --countdown;
        return false;
    }
    if (!onward) countdown = 0;
    refused = true;
    return true;
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t n) { return refuse(n) ? nullptr : __real_malloc(n); }
extern "C" void* __wrap_calloc(std::size_t k, std::size_t n) { return refuse(k * n) ? nullptr : __real_calloc(k, n); }
extern "C" void* __wrap_realloc(void* p, std::size_t n) { return refuse(n) ? nullptr : __real_realloc(p, n); }

namespace {

// While alive, the k-th allocation of 16 bytes or more is refused, and with
// onward every one after it: a single refusal that a later allocation
// would make good, and a heap that stays empty.
struct refusing {
    refusing(long k, bool all_after) {
        refused = false;
        onward = all_after;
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

// A list that needs every kind of room the pending writes take: a part
// written so densely that it becomes a map, a log long enough to be sorted
// with room of its own, and a position in a second group of parts, 16 MiB
// on; and a GAME.DAT of zeros for it, in a folder of the test's own.
struct LibraryMemory : testing::Test {
    std::vector<std::pair<std::uint64_t, unsigned char>> writes;
    const std::uint64_t length = 0x1000010;
    own_folder own;
    std::string list_path, dat;

    void SetUp() override {
        for (std::uint64_t i = 0; i < 17000; ++i)
            writes.push_back({0x10000 + i, static_cast<unsigned char>(i % 255 + 1)});
        for (std::uint64_t i = 0; i < 40; ++i)
            writes.push_back({0x50000 + 97 * (40 - i), static_cast<unsigned char>(i + 1)});
        writes.push_back({0x1000005, 0x7E});
        std::string list;
        for (auto [pos, v] : writes) list += "00" + hex8(pos) + ": 00 " + hex8(v).substr(6) + "\n";
        ASSERT_FALSE(own.dir.empty());
        list_path = (own.dir / "changes.118").string();
        dat = (own.dir / "game.dat").string();
        write_file(list_path, list);
        write_file(dat, "");
        fs::resize_file(dat, length);
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read_file(const std::string& path) {
        std::ostringstream s;
        s << std::ifstream(path, std::ios::binary).rdbuf();
        return s.str();
    }
    // How many of the list's positions hold their new value.
    std::size_t applied() const {
        std::FILE* g = std::fopen(dat.c_str(), "rb");
        std::size_t n = 0;
        for (auto [pos, v] : writes) {
            unsigned char b = 0;
            if (g && std::fseek(g, static_cast<long>(pos), SEEK_SET) == 0 && std::fread(&b, 1, 1, g) == 1)
                n += b == v;
        }
        if (g) std::fclose(g);
        return n;
    }
    void undo() const {
        std::FILE* g = std::fopen(dat.c_str(), "r+b");
        for (auto [pos, v] : writes) {
            unsigned char zero = 0;
            std::fseek(g, static_cast<long>(pos), SEEK_SET);
            std::fwrite(&zero, 1, 1, g);
        }
        std::fclose(g);
    }
};

TEST_F(LibraryMemory, ReadAndWrittenAsTheUpdaterDoesGameDatHoldsAllOrNoneOfTheList) {
    for (bool all_after : {false, true}) {
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused" + (all_after ? " and every one after it" : ""));
            std::FILE* fi = std::fopen(list_path.c_str(), "rb");
            std::FILE* gd = std::fopen(dat.c_str(), "r+b");
            ASSERT_TRUE(fi && gd);
            list_result r{};
            bool wrote = false, refused_any = false, held = false;
            failure f;
            {
                pending w;
                refusing now(k, all_after);
                start_list();
                r = read_changes(fi, length, w);
                held = !w.out_of_memory();
                if (r.why == refusal::none) {
                    platform_file io(gd);
                    wrote = !(f = write_pending(io, w));
                }
                refused_any = refused;
            }
            std::fclose(fi);
            std::fclose(gd);
            std::size_t n = applied();
            if (!refused_any) {
                EXPECT_EQ(r.why, refusal::none);
                EXPECT_TRUE(wrote);
                EXPECT_EQ(n, writes.size());
                undo();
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
}

// A join under the same refusals gives the list a run without them gives,
// or says that memory was refused (zelvik-list's own texts, refused in its
// std::string, end it at once; here they throw).
TEST_F(LibraryMemory, JoinedGivesTheWholeListOrReturnsTheRefusal) {
    game g;
    failure opened = g.open(dat, false);
    ASSERT_FALSE(opened) << game_failure_words(opened);
    const std::string out_path = (own.dir / "joined").string();
    auto join = [&](long k, bool all_after, bool& refused_any, bool& threw) {
        std::FILE* out = std::fopen(out_path.c_str(), "wb");
        join_result r;
        threw = false;
        {
            refusing now(k, all_after);
            try {
                r = join_lists(g, {list_path}, out, "memory_test", {});
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            refused_any = refused;
        }
        std::fclose(out);
        return r;
    };
    bool refused_any = false, threw = false;
    join_result clean = join(0, false, refused_any, threw);
    ASSERT_EQ(clean.what, join_outcome::written) << clean.words;
    const std::string whole = read_file(out_path);
    for (bool all_after : {false, true}) {
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused" + (all_after ? " and every one after it" : ""));
            join_result r = join(k, all_after, refused_any, threw);
            if (!refused_any) {
                EXPECT_EQ(r.what, join_outcome::written) << r.words;
                EXPECT_TRUE(read_file(out_path) == whole);
                break;
            }
            if (threw) continue;
            if (r.what == join_outcome::written) {
                EXPECT_TRUE(read_file(out_path) == whole) << "a list written, but not the joined one";
            } else {
                EXPECT_EQ(r.what, join_outcome::no_memory) << r.words;
                EXPECT_TRUE(r.failed.no_memory());
            }
        }
        EXPECT_GT(k, 8) << "too few allocations were refused to reach every kind of room";
    }
}

// The two digests of one pass are made side by side with buffers and a
// thread of their own; refused, the pass is made serial: the digests are
// the same whatever is refused, and nothing fails.
TEST_F(LibraryMemory, HashedWithTwoOverlaysGivesTheSameDigestsWhateverIsRefused) {
    pending restore(pending::rule::first_wins), updated(pending::rule::last_wins);
    for (auto [pos, v] : writes) {
        restore.put(static_cast<std::uint32_t>(pos), 0);
        updated.put(static_cast<std::uint32_t>(pos), v);
    }
    ASSERT_TRUE(restore.ready() && updated.ready());
    std::FILE* f = std::fopen(dat.c_str(), "rb");
    ASSERT_TRUE(f);
    platform_file io(f);
    sha256_hash clean_a, clean_b;
    std::uint64_t length = 0;
    ASSERT_FALSE(hash_with_both(io, &restore, &updated, clean_a, clean_b, length));
    ASSERT_EQ(length, this->length);
    for (bool all_after : {false, true}) {
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused" + (all_after ? " and every one after it" : ""));
            sha256_hash a, b;
            failure failed;
            bool refused_any = false;
            {
                refusing now(k, all_after);
                failed = hash_with_both(io, &restore, &updated, a, b, length);
                refused_any = refused;
            }
            EXPECT_FALSE(failed) << game_failure_words(failed);
            EXPECT_EQ(hex_of(a), hex_of(clean_a));
            EXPECT_EQ(hex_of(b), hex_of(clean_b));
            if (!refused_any) break;
        }
        // The ring and its blocks; and the thread's start, where operator new
        // takes its room from malloc (not under the sanitizers).
        EXPECT_GE(k, 3) << "the ring's room was not refused";
    }
    std::fclose(f);
}
