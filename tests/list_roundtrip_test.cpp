// zelvik-list end to end with the updater: a list made, checked, applied,
// checked again and undone, for lists of every size.
#include "list.h"
#include "report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(ListRoundTrip, MakeCheckUpdateCheckUndo) {
    for (int n : {1, 10, 1000, 10000}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        sandbox box;
        auto d = scattered(n, len118, static_cast<unsigned>(n));
        box.make_dat(len118);
        box.write("old.dat", dat_with(len118, {}));
        box.write("new.dat", dat_with(len118, as_changes(d)));

        outcome m = make(box, "old.dat", "new.dat");
        ASSERT_EQ(m.status, 0) << m.err;
        EXPECT_TRUE(m.out == list_of(d) + end_of_list(box.read("old.dat"), box.read("new.dat")))
            << "make wrote another list";
        box.write("changes.118", m.out);

        std::string gn = grouped(static_cast<std::uint64_t>(n));
        const std::uint64_t records = static_cast<std::uint64_t>(n);
        outcome c = list(box, {"check"});
        // The trailer's digests: GAME.DAT is the whole file the list was
        // made from, then the one it makes, then the first one again.
        check_output report = check_output_of(c.out);
        EXPECT_EQ(report.game + "\n", game_118);
        EXPECT_EQ(report.lists, (std::vector<list_report>{
                                    counted("changes.118", records, records, records, 0, 0, "fits", "is_from")}));
        EXPECT_EQ(c.status, 0);
        expect_dat(box, len118, {});  // check writes nothing

        outcome u = box.run(nullptr);
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(box.read("game.dat") == box.read("new.dat")) << "the update did not give NEW";

        c = list(box, {"check"});
        report = check_output_of(c.out);
        EXPECT_EQ(report.lists, (std::vector<list_report>{counted("changes.118", records, records, 0, records, 0,
                                                                  "already_applied", "is_to")}));
        EXPECT_EQ(c.status, 0);

        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.out, "game.dat: restored " + gn + (n == 1 ? " byte" : " bytes") +
                                " from changes.118; it is byte for byte the file the list was made from\n");
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(box.read("game.dat") == box.read("old.dat")) << "undo did not give OLD back";

        EXPECT_EQ(list(box, {"check"}).status, 0);
    }
}

TEST(ListRoundTrip, MoreThan16384RecordsInOneChunkOfGameDat) {
    // 20,000 positions in one 64 KiB chunk of GAME.DAT, with positions named
    // twice both among the first 16,384 records and after them: three with a
    // different new value (the lowest at pos(50)), two repeated verbatim (one
    // of them lower still), which are not counted.
    auto pos = [](int i) { return std::uint64_t{0x10000} + 3 * static_cast<std::uint64_t>(i) + 1; };
    auto nv = [](std::uint64_t p) { return static_cast<unsigned>(pattern(p) ^ 0x5A); };
    auto nv2 = [](std::uint64_t p) { return static_cast<unsigned>(pattern(p) ^ 0xA5); };
    auto plain = [&](int i) { return record(pos(i), pattern(pos(i)), nv(pos(i))); };
    auto again = [&](int i) { return record(pos(i), nv(pos(i)), nv2(pos(i))); };
    std::string l;
    for (int i = 0; i < 200; ++i) l += plain(i);
    l += again(100) + plain(2);
    for (int i = 200; i < 20000; ++i) l += plain(i);
    l += again(50) + plain(5) + again(19000);
    std::vector<change> last, firsts;  // the bytes after this list and after one with its first new values
    for (int i = 0; i < 20000; ++i) {
        bool twice = i == 50 || i == 100 || i == 19000;
        last.push_back({pos(i), static_cast<unsigned char>(twice ? nv2(pos(i)) : nv(pos(i)))});
        firsts.push_back({pos(i), static_cast<unsigned char>(nv(pos(i)))});
    }
    const std::string mistake =
        "  mistake: a position named twice with different new values: the later one is written, first at 0x10097 "
        "(3 times)";
    ASSERT_EQ(pos(50), 0x10097u);

    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", l);
    // The counts and the verdict as data; the mistake's line names the
    // position and the times.
    list_report want = counted("changes.118", 20005, 20000, 20000, 0, 0, "has_mistakes");
    want.notes = {mistake};
    outcome c = list(box, {"check"});
    EXPECT_EQ(check_output_of(c.out).lists, std::vector<list_report>{want});
    EXPECT_EQ(c.status, 3);

    outcome u = box.run(nullptr);
    EXPECT_EQ(u.status, 0);
    expect_dat(box, len118, last);
    c = list(box, {"check"});
    want.change = 0;
    want.already = 20000;
    EXPECT_EQ(check_output_of(c.out).lists, std::vector<list_report>{want});

    // Undo from the last new values, and from the first ones: each puts
    // back the present value of a position's first record.
    for (auto* held : {&last, &firsts}) {
        SCOPED_TRACE(held == &last ? "last new values" : "first new values");
        box.write("game.dat", dat_with(len118, *held));
        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.out, "game.dat: restored 20,000 bytes from changes.118\n");
        EXPECT_EQ(back.status, 0) << back.err;
        expect_dat(box, len118, {});
    }
}

}  // namespace
