// zelvik-list make: what it refuses, a file it cannot read, and the wide
// offsets of a difference past 16 MiB that the updater reads back.
#include "list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(ListMake, Refusals) {
    auto sparse = [](const sandbox& box, const char* name, std::uint64_t len, std::uint64_t at) {
        {
            std::ofstream(box.game / name, std::ios::binary);
            fs::resize_file(box.game / name, len);
        }
        if (at) {
            std::fstream f(box.game / name, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(at)).put('\x01');
        }
    };
    struct make_case {
        const char* name;
        std::uint64_t old_len, new_len, new_at;  // new_at: a byte set in NEW only (0: none)
        bool at_zero;
        const char* says;
        int status;
    };
    const std::uint64_t big = (std::uint64_t{1} << 32) + 2;
    const make_case cases[] = {
        {"different lengths", 1000, 1001, 0, false, "differ in length (1,000 and 1,001 bytes)", 3},
        {"difference at byte 0", 1000, 1000, 0, true, "differ at byte 0", 3},
        {"difference past 4 GiB", big, big, std::uint64_t{1} << 32, false, "at or past offset 0x100000000", 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        sparse(box, "old.dat", c.old_len, 0);
        sparse(box, "new.dat", c.new_len, c.new_at);
        if (c.at_zero) {
            std::fstream f(box.game / "new.dat", std::ios::binary | std::ios::in | std::ios::out);
            f.put('\x01');
        }
        outcome r = make(box, "old.dat", "new.dat");
        EXPECT_EQ(r.out, "");  // no records
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    sandbox box;
    box.write("old.dat", "abc");
    outcome r = make(box, "old.dat", "missing.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open missing.dat"), std::string::npos) << r.err;
}

TEST(ListMake, AFileThatOpensButCannotBeReadIsNamed) {
    if (std::getenv("ZELVIK_LIST")) GTEST_SKIP() << "the fault shim fits this build only";
    if (sanitized) GTEST_SKIP() << "the fault shim does not combine with the sanitizers";
    // The shim makes every read of a stream opened as changes.* fail.
    // OLD, NEW, the one that cannot be read.
    const char* const names[][3] = {{"changes.old", "new.dat", "changes.old"}, {"old.dat", "changes.new", "changes.new"}};
    for (auto& n : names) {
        const char* unreadable = n[2];
        SCOPED_TRACE(unreadable);
        sandbox box;
        box.write(n[0], "abc");
        box.write(n[1], "abd");
        outcome r = box.run_program(list_command(), nullptr, {"make", n[0], n[1]}, false,
                                    {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_FAIL_LIST_READ", "1"}}, false);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("zelvik-list: cannot read ") + unreadable + ": Input/output error\n");
    }
}

TEST(ListMake, WideOffsetsFromADifferenceAt16MiBAndTheUpdaterReadsThem) {
    // Below 0x1000000 the offset word has 6 digits; from it on, 8. A list
    // that wrote 0x1000000 in 6 digits would end at what reads as offset 0.
    struct wide_case {
        std::uint64_t at;
        const char* list;
    };
    const wide_case cases[] = {
        {0xFFFFFF, "00000010: 00 11\r\n00FFFFFF: 00 22\r\n"},
        {0x1000000, "0000000010: 00 11\r\n0001000000: 00 22\r\n"},
        {0x1000001, "0000000010: 00 11\r\n0001000001: 00 22\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.at);
        sandbox box;
        std::string a(0x1000002, '\0'), b = a;
        b[0x10] = '\x11';
        b[c.at] = '\x22';
        box.write("old.dat", a);
        box.write("new.dat", b);
        outcome r = make(box, "old.dat", "new.dat");
        EXPECT_EQ(r.out, c.list + end_of_list(a, b, c.at < 0x1000000 ? 8 : 10));
        EXPECT_EQ(r.status, 0);

        // The length is no release's: the menu's second answer is 1.18.
        box.write("game.dat", a);
        box.write("changes.118", r.out);
        outcome u = box.run("2\n");
        EXPECT_TRUE(u.out.ends_with("Update finished.\n")) << u.out;
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(box.read("game.dat") == b) << "the update did not give NEW";
    }
}

}  // namespace
