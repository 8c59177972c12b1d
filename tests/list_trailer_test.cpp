// The end of a list that zelvik-list make writes: the end record and the
// trailer, byte for byte the same text from every build of the program
// (the digests here are fixed, so a build whose SHA-256 differs fails), and
// the updater writing exactly the same bytes with and without the trailer.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

const std::vector<change> three = {{0x1F0, 0x5E}, {0x12345, 0x00}, {0x127FA0, 0xFF}};

// The SHA-256 of a fresh game.dat of release 1.18, and of it with the three
// changes above.
const std::string pattern_sha = "89d710e9b8d701f12920e049704fbd78cbdf48790f4c037251414fa86d036729";
const std::string three_sha = "c5ca1de1f25476c25683aaa740590d5a5bf900ac08dd288e3d222a5ee73936b4";

TEST(ListTrailer, MadeListIsTheSameTextFromEveryBuild) {
    const std::string made_by = std::string("; made by zelvik-list ") + ZELVIK_VERSION + "\r\n";
    struct made_case {
        const char* name;
        std::vector<change> changes;
        std::string text;
    };
    const made_case cases[] = {
        {"three changes", three,
         "000001F0: 17 5E\r\n00012345: 62 00\r\n00127FA0: 67 FF\r\n00000000: 00 00\r\n"
         "; from 1212321 bytes sha256 " + pattern_sha + "\r\n; to 1212321 bytes sha256 " + three_sha + "\r\n" +
             made_by},
        {"no change: the end record and the trailer alone", {},
         "00000000: 00 00\r\n; from 1212321 bytes sha256 " + pattern_sha + "\r\n; to 1212321 bytes sha256 " +
             pattern_sha + "\r\n" + made_by},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("old.dat", dat_with(len118, {}));
        box.write("new.dat", dat_with(len118, c.changes));
        outcome m = box.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false);
        EXPECT_EQ(m.out, c.text);
        EXPECT_EQ(m.status, 0) << m.err;
    }
}

TEST(ListTrailer, UpdaterWritesTheSameBytesWithAndWithoutIt) {
    sandbox maker;
    maker.write("old.dat", dat_with(len118, {}));
    maker.write("new.dat", dat_with(len118, three));
    outcome m = maker.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false);
    ASSERT_EQ(m.status, 0) << m.err;
    const std::string made = m.out;
    const std::size_t end = made.find("00000000: "), lines = made.find("; from");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(lines, std::string::npos);
    std::string lf;
    for (char c : made)
        if (c != '\r') lf += c;
    struct list_case {
        const char* name;
        std::string list;
    };
    const list_case cases[] = {
        {"as made", made},
        {"records alone", made.substr(0, end)},
        {"records and the end record", made.substr(0, lines)},
        {"the trailer's lines without the end record", made.substr(0, end) + made.substr(lines)},
        {"line ends LF alone", lf},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", c.list);
        outcome u = box.run(nullptr);
        EXPECT_EQ(u.out, "Checking your Zelvik-Version:\nVersion 1.18 found.\nUpdate finished.\n");
        EXPECT_EQ(u.status, 0);
        expect_dat(box, len118, three);
    }
}

// The whole of GAME.DAT against the trailer's digests: a file that
// differs only where the list names no position fits by its positions, and
// is told apart by the trailer, before and after the update; undo refuses
// to leave a file that is not the one the list was made from.
TEST(ListTrailer, TheWholeFileIsComparedWithTheDigests) {
    sandbox maker;
    maker.write("old.dat", dat_with(len118, {}));
    maker.write("new.dat", dat_with(len118, three));
    const std::string made =
        maker.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false).out;
    const std::string verdict_of_counts = "changes.118: 3 records for 3 positions\n";
    const change elsewhere{0x1000, static_cast<unsigned char>(pattern(0x1000) ^ 0xFF)};  // no listed position
    struct whole_case {
        const char* name;
        std::vector<change> dat;
        std::string list;
        std::string verdict;  // the last line of check
        int status;
    };
    std::string other_length = made;
    other_length.replace(other_length.find("; from 1212321"), 14, "; from 1212320");
    other_length.replace(other_length.find("; to 1212321"), 12, "; to 1212320");
    std::string broken = made;
    broken.replace(broken.find("; to "), 5, "; into ");
    const whole_case cases[] = {
        {"the file it was made from", {}, made,
         "changes.118: fits: zelvik-update will change 3 bytes; GAME.DAT is byte for byte the file this list was "
         "made from\n",
         0},
        {"the file it makes", three, made,
         "changes.118: already applied: GAME.DAT is byte for byte the file this list makes\n", 0},
        {"a byte elsewhere differs, before the update", {elsewhere}, made,
         "changes.118: the positions fit, but GAME.DAT differs elsewhere from the file this list was made from: "
         "the result will not be the file it makes\n",
         3},
        {"a byte elsewhere differs, after the update", {three[0], three[1], three[2], elsewhere}, made,
         "changes.118: the positions hold the new values, but GAME.DAT differs elsewhere from the file this list "
         "makes: it is not the file that the update would have given\n",
         3},
        {"a trailer for files of another length", {}, other_length,
         "changes.118: does not fit: the list's trailer is for files of 1,212,320 bytes, not 1,212,321; it was "
         "made for another file\n",
         3},
        {"a trailer that does not parse", {}, broken,
         "changes.118: does not fit: the list has mistakes that zelvik-update would not report; have it "
         "corrected\n",
         3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.dat));
        box.write("changes.118", c.list);
        outcome r = box.run_program(list_command(), nullptr, {"check"}, false, {}, true);
        EXPECT_TRUE(r.out.ends_with(c.verdict)) << r.out;
        EXPECT_EQ(r.status, c.status);
        if (std::string(c.name) == "a trailer that does not parse") {
            EXPECT_NE(r.out.find("  mistake: a trailer (the lines after the record that ends the list) that does "
                                 "not parse, first \";\"\n"),
                      std::string::npos)
                << r.out;
        }
        expect_dat(box, len118, c.dat);
    }

    // undo: the file it would leave is compared before anything is written.
    sandbox box;
    box.write("game.dat", dat_with(len118, {three[0], three[1], three[2], elsewhere}));
    box.write("changes.118", made);
    outcome u = box.run_program(list_command(), nullptr, {"undo"}, false, {}, true);
    EXPECT_EQ(u.err, "zelvik-list: changes.118: refused, nothing written: undone, game.dat would not be byte for "
                     "byte the file this list was made from (it differs elsewhere, or the list was made for another "
                     "file); restore GAME.BAK, or --force restores the present values anyway\n");
    EXPECT_EQ(u.status, 3);
    expect_dat(box, len118, {three[0], three[1], three[2], elsewhere});
    outcome forced = box.run_program(list_command(), nullptr, {"undo", "--force"}, false, {}, true);
    EXPECT_EQ(forced.out, "game.dat: restored 3 bytes from changes.118\n");  // and no word of byte for byte
    EXPECT_EQ(forced.status, 0);
    expect_dat(box, len118, {elsewhere});
}

}  // namespace
