// zelvik-list undo: the list it takes back, what it refuses, and the
// present values it puts back.
#include "list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Without a known length, undo takes back the one list beside GAME.DAT
// that is applied whole, and names it.
TEST(ListUndo, AnUnknownLengthUndoesTheOneListApplied) {
    sandbox box;
    box.write("game.dat", dat_with(5000, {{0x10, 0x01}}));
    box.write("changes.107", record(0x10, 0x00, 0x02));  // holds neither of its values
    box.write("changes.119", record(0x10, pattern(0x10), 0x01));
    // A list whose record changes nothing is not applied: nothing was done.
    box.write("changes.118", record(0x20, pattern(0x20), pattern(0x20)));
    outcome r = list(box, {"undo"});
    EXPECT_EQ(r.out, "game.dat: restored 1 byte from changes.119\n");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_dat(box, 5000, {});
    // Now none is applied: undo asks which list to take back.
    outcome again = list(box, {"undo"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err.rfind("zelvik-list: game.dat: 5,000 bytes, not the length of a known release: name the "
                              "list to undo",
                              0),
              0u)
        << again.err;
    expect_dat(box, 5000, {});
}

// Two lists beside a GAME.DAT of no known length are applied whole: which
// one was applied last is not known, so undo takes back neither and asks.
TEST(ListUndo, AnUnknownLengthWithTwoListsAppliedAsksWhichToUndo) {
    sandbox box;
    const std::vector<change> applied = {{0x10, 0x01}, {0x20, 0x02}};
    box.write("game.dat", dat_with(5000, applied));
    box.write("changes.107", record(0x10, pattern(0x10), 0x01));
    box.write("changes.118", record(0x20, pattern(0x20), 0x02));
    outcome r = list(box, {"undo"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("zelvik-list: game.dat: 5,000 bytes, not the length of a known release: name the list to "
                          "undo (none of the lists beside it, or more than one, is applied whole)\n",
                          0),
              0u)
        << r.err;
    expect_dat(box, 5000, applied);
}

// A list without records gives undo nothing to take back: it says so in
// check's words, forced or not, and writes nothing.
TEST(ListUndo, AListWithoutRecordsIsRefused) {
    const std::vector<change> updated = {{0x1F0, 0x5E}};
    for (const char* l : {"", "\r\n \t\r\n"})
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::string(*l ? "white space only" : "empty") + (force ? " --force" : ""));
            sandbox box;
            box.write("game.dat", dat_with(len118, updated));
            box.write("changes.118", l);
            std::vector<std::string> args = {"undo"};
            if (force) args.push_back("--force");
            outcome r = list(box, args);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "zelvik-list: changes.118: no records: nothing to do (is it the right file, or was it "
                             "cut short?)\n");
            EXPECT_EQ(r.status, 3);
            expect_dat(box, len118, updated);
        }
}

TEST(ListUndo, RefusesAConflictUnlessForced) {
    const std::string l = record(0x1F0, pattern(0x1F0), 0x5E) + record(0x1F1, pattern(0x1F1), 0x5F);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "plain");
        sandbox box;
        box.write("game.dat", dat_with(len118, {{0x1F0, 0x5E}, {0x1F1, 0x01}}));  // 0x1F1 holds neither
        box.write("changes.118", l);
        std::vector<std::string> args = {"undo"};
        if (force) args.push_back("--force");
        outcome r = list(box, args);
        EXPECT_EQ(r.status, force ? 0 : 3) << r.err;
        if (force) {
            expect_dat(box, len118, {});
        } else {
            EXPECT_NE(r.err.find("1 position of game.dat hold"), std::string::npos) << r.err;
            expect_dat(box, len118, {{0x1F0, 0x5E}, {0x1F1, 0x01}});
        }
    }
}

// A list whose records do not say what the update replaced: undo refuses
// it, names the first such record and writes nothing; --force restores the
// present values as the list gives them.
TEST(ListUndo, RefusesAListThatHidesTheBytesItReplaced) {
    const std::string good = record(0x1F0, pattern(0x1F0), 0x5E);
    struct hide_case {
        const char* name;
        std::string list;
        std::string err;  // what the refusal says after "changes.118: refused, nothing written: "
    };
    const std::string tail =
        "; undoing it could write wrong bytes (restore GAME.BAK, or --force restores the present values anyway)\n";
    const hide_case cases[] = {
        {"a present value of a letter that is no digit", good + "00000900: GB 29\r\n",
         "record 2 has a present value that is not two hex digits, \"GB\", so the byte it replaced is not known"},
        {"a present value written 0xA9", good + "00000900: 0xA9 29\r\n",
         "record 2 has a present value that is not two hex digits, \"0xA9\", so the byte it replaced is not known"},
        {"a present value of question marks", "00000900: ?? 29\r\n" + good,
         "record 1 has a present value that is not two hex digits, \"??\", so the byte it replaced is not known"},
        // Of two such records the first is named, whatever its kind.
        {"a present value out of form before an offset word out of form",
         good + "00000900: GB 29\r\n" + "000001F1 00 11\r\n",
         "record 2 has a present value that is not two hex digits, \"GB\", so the byte it replaced is not known"},
        {"an offset word without its colon", good + "000001F1 00 11\r\n",
         "record 2 has an offset word not of the form the first one sets, \"000001F1\", so its columns may be "
         "shifted"},
        {"a record missing a column", "00000900: 29\r\n" + good + record(0x1F2, pattern(0x1F2), 0x11),
         "record 2 has an offset word not of the form the first one sets, \"" + record(0, pattern(0x1F0), 0).substr(10, 2) +
             "\", so its columns may be shifted"},
        {"a file-compare header", "Comparing files GAME.DAT and GAME.NEW\r\n" + good,
         "record 1 is a file-compare header, \"Comparing files GAME.DAT and GAME.NEW\", which the update read as "
         "records"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", c.list);
        ASSERT_EQ(box.run(nullptr).status, 0);  // the update, which never compares
        std::string updated = box.read("game.dat");
        outcome r = list(box, {"undo"});
        EXPECT_EQ(r.err, "zelvik-list: changes.118: refused, nothing written: " + c.err + tail);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(box.read("game.dat") == updated) << "undo wrote after refusing";
        outcome forced = list(box, {"undo", "--force"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(forced.out.rfind("game.dat: restored ", 0), 0u) << forced.out;
    }
}

TEST(ListUndo, PositionNamedTwiceGetsThePresentValueOfItsFirstRecord) {
    // The file holds the last new value, or the first record's new value,
    // which the list also gives the position: both are undone, forced or
    // not, with the same words.
    for (unsigned char held : {0x60, 0x5E})
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::to_string(held) + (force ? " --force" : ""));
            sandbox box;
            box.write("game.dat", dat_with(len118, {{0x1F0, held}}));
            box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E) + record(0x1F0, 0x5E, 0x60) +
                                         record(0x1F1, pattern(0x1F1), 0x01));
            std::vector<std::string> args = {"undo"};
            if (force) args.push_back("--force");
            outcome r = list(box, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "game.dat: restored 1 byte from changes.118 (1 already held the present value)\n");
            expect_dat(box, len118, {});
        }
}

// A forced undo reads only the present values: 5,000 positions in one part
// of 64 KiB are compared as one piece with holes, 64 at a time. Only the
// positions count, not the holes, though some of those hold the byte a
// hole holds in the piece (0: the pattern is 0 at every 256th byte).
TEST(ListUndo, AForcedUndoOfAPieceWithHolesCountsOnlyItsPositions) {
    std::vector<change> updated;
    std::string l;
    for (std::uint64_t k = 0; k < 5000; ++k) {
        std::uint64_t pos = 0x10000 + 3 * k;  // two holes after each position
        auto nv = static_cast<unsigned char>(pattern(pos) ^ 0xA5);
        l += record(pos, pattern(pos), nv);
        if (k % 10 != 0) updated.push_back({pos, nv});  // every tenth still holds its present value
    }
    sandbox box;
    box.write("game.dat", dat_with(len118, updated));
    box.write("changes.118", l);
    outcome r = list(box, {"undo", "--force"});
    EXPECT_EQ(r.out, "game.dat: restored 4,500 bytes from changes.118 (500 already held the present value)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_dat(box, len118, {});
}

}  // namespace
