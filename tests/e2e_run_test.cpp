// The updater run as a player runs it: the release found by the length of
// game.dat, the list of that release read, the files missing, arguments.
// Each case runs the built program in a fresh directory and checks standard
// output byte for byte, the exit status and the bytes of game.dat.
#include "e2e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Run, TypicalRunAndEachRelease) {
    const e2e_case cases[] = {
        {"1.18", len118, "changes.118", one_record, nullptr, found("1.18") + finished, 0, {{496, 0x5E}}},
        {"1.19", len119, "changes.119", one_record, nullptr, found("1.19") + finished, 0, {{496, 0x5E}}},
        {"1.07", len107, "changes.107", one_record, nullptr, found("1.07") + finished, 0, {{496, 0x5E}}},
    };
    for (auto& c : cases) run_case(c);
}

TEST(Run, OnlyTheListOfTheFoundReleaseIsRead) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.107", "00000010: 00 07\n");
    box.write("changes.118", "00000010: 00 18\n");
    box.write("changes.119", "00000010: 00 19\n00000011: 00 19\n");
    outcome r = box.run(nullptr);
    EXPECT_EQ(r.out, found("1.18") + finished);
    EXPECT_EQ(r.status, 0);
    expect_dat(box, len118, {{16, 0x18}});
}

TEST(Run, MissingFiles) {
    const e2e_case cases[] = {
        {"no game.dat", -1, "changes.118", one_record, nullptr, checking + no_dat, 1, {}},
        {"no change list", len118, nullptr, "", nullptr, found("1.18") + no_list("changes.118"), 1, {}},
        {"list of another release only", len119, "changes.118", one_record, nullptr,
         found("1.19") + no_list("changes.119"), 1, {}},
    };
    for (auto& c : cases) run_case(c);
    if (windows_program())
        run_case({"upper-case list name matches", len118, "CHANGES.118", one_record, nullptr,
                  found("1.18") + finished, 0, {{496, 0x5E}}});
    else
        run_case({"upper-case list name is not opened", len118, "CHANGES.118", one_record, nullptr,
                  found("1.18") + no_list("changes.118"), 1, {}});
}

TEST(Run, ReadOnlyGameDatCountsAsNotFound) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", one_record);
    fs::permissions(box.game / "game.dat", fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
    outcome r = box.run(nullptr, {}, true);
    EXPECT_EQ(r.out, checking + no_dat);
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

TEST(Run, ArgumentsChangeNothing) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", one_record);
    outcome r = box.run(nullptr, {"--help", "changes.119", "x"});
    EXPECT_EQ(r.out, found("1.18") + finished);
    EXPECT_EQ(r.status, 0);
    expect_dat(box, len118, {{496, 0x5E}});
}

}  // namespace
