// zelvik-list check end to end: its verdicts, the conflicts and mistakes it
// shows, refused and missing lists, the list the updater reads, lists from
// a pipe or a FIFO, and a GAME.DAT the user may only read.
#include "list.h"
#include "report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The four changes in the list stay the same while game.dat or the text around them varies. The
// whole of standard output is compared, so a line too many fails a case as surely as a wrong
// verdict. The expected status is 0 where the list fits, is partly applied or is already applied,
// 3 where it holds no records, has mistakes or is no change list, and 1 where the updater itself
// would refuse it.
TEST(ListCheck, Verdicts) {
    // scattered never picks position 0, since an offset of 0 ends a list, and adds 1 to 255 to
    // each present byte modulo 256, so none of the four records gives back the value already
    // there.
    auto d = scattered(4, len118, 7);
    std::vector<change> half;  // two of the four positions already changed
    // The map is walked in ascending order, so these are the two lowest positions. The other two
    // keep their present values, which gives the "2 will change, 2 already hold" of the partly
    // applied case.
    for (auto [pos, v] : d)
        if (half.size() < 2) half.push_back({pos, v});
    const std::string l = list_of(d);
    std::string lower = l;
    // Only the hex letters change; digits, colons and CR LF stay as they are. The inner cast
    // matters because tolower is undefined for a negative char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct check_case {
        const char* name;
        std::string list;
        std::vector<change> applied;  // changes made to game.dat before the check
        std::string tail;             // expected end of standard output
        int status;
    };
    // counts adds change, already and conflicts to get the positions, so it cannot express a
    // record that changes nothing. Such a record is passed as a change and the number is then
    // patched: five records for five positions, with the eight characters "  5 will" turned into "
    // 4 will". A record is 17 bytes long (8 digits, colon, space, two values, a space between
    // them, CR LF), so the Ctrl-Z put in at 17 falls exactly between the first record and the
    // second. The archive's string is given its length because it holds NUL bytes.
    const check_case cases[] = {
        {"fits", l, {}, counts("changes.118", 4, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        {"partly applied", l, half,
         counts("changes.118", 4, 2, 2, 0) + "changes.118: partly applied or partly undone: zelvik-update finishes "
                                            "the update, zelvik-list undo takes it back\n",
         0},
        {"already applied", l, as_changes(d),
         counts("changes.118", 4, 0, 4, 0) + "changes.118: already applied: nothing to do\n", 0},
        {"hex in lower case", lower, {},
         counts("changes.118", 4, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        // Not a position named twice with different new values.
        {"a record repeated verbatim", l + l.substr(0, l.find('\n') + 1), {},
         counts("changes.118", 5, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        // A record that changes nothing is neither a change nor done: a
        // fresh file stays "fits", not "partly applied".
        // Nor is a list of such records "already applied": nothing is done.
        {"records that change nothing alone", record(0x10, pattern(0x10), pattern(0x10)), {},
         counts("changes.118", 1, 1, 0, 0).replace(counts("changes.118", 1, 1, 0, 0).find("  1 will"), 8, "  0 will") +
             "  1 record gives the same present and new value (nothing to change)\n"
             "changes.118: fits: zelvik-update will change 0 bytes\n",
         0},
        {"a record whose present and new values are the same", l + record(0x10, pattern(0x10), pattern(0x10)), {},
         counts("changes.118", 5, 5, 0, 0).replace(counts("changes.118", 5, 5, 0, 0).find("  5 will"), 8, "  4 will") +
             "  1 record gives the same present and new value (nothing to change)\n"
             "changes.118: fits: zelvik-update will change 4 bytes\n",
         0},
        // The conventional end of a list, and a Ctrl-Z that old editors
        // wrote at the end: neither is a mistake.
        {"an end record at the end", l + "00000000: 00 00\r\n", {},
         counts("changes.118", 4, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        {"a Ctrl-Z at the end", l + "\x1A", {},
         counts("changes.118", 4, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        // What a failed download or a wrong file gives.
        {"an empty list", "", {},
         counts("changes.118", 0, 0, 0, 0) +
             "changes.118: no records: nothing to do (is it the right file, or was it cut short?)\n",
         3},
        {"blank lines only", "\r\n\r\n  \t\r\n", {},
         counts("changes.118", 0, 0, 0, 0) +
             "changes.118: no records: nothing to do (is it the right file, or was it cut short?)\n",
         3},
        {"a Ctrl-Z first", "\x1A" + l, {},
         counts("changes.118", 0, 0, 0, 0) +
             "  mistake: a Ctrl-Z (the old end-of-text mark) ends the list: what follows it is not read, at byte 0\n"
             "changes.118: no records: nothing to do (is it the right file, or was it cut short?)\n",
         3},
        {"a Ctrl-Z in the middle", l.substr(0, 17) + "\x1A" + l.substr(17), {},
         counts("changes.118", 1, 1, 0, 0) +
             "  mistake: a Ctrl-Z (the old end-of-text mark) ends the list: what follows it is not read, at byte 17\n"
             "changes.118: does not fit: the list has mistakes that zelvik-update would not report; have it "
             "corrected\n",
         3},
        {"a README", "# Zelvik fan fix\r\nCopy the files into the game folder.\r\n", {},
         "changes.118: not a change list: it starts with \"# Zelvik fan fix\"; get the change list for your "
         "release again\n",
         3},
        {"an archive", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "changes.118", {},
         "changes.118: refused: zelvik-update would stop and change nothing, since its first offset word has more "
         "than 11 characters: \"PK\\x03\\x04\\x14\\x00\\x00\\x00changes.118\"\n"
         "  it is not a change list: it starts with \"PK\\x03\\x04\\x14\\x00\\x00\\x00changes....\"; get the "
         "change list for your release again\n",
         1},
        {"a web page", "<!DOCTYPE html>\r\n<html><body>Not found</body></html>\r\n", {},
         "changes.118: refused: zelvik-update would stop and change nothing, since an offset lies at or past the "
         "end of GAME.DAT (1,212,321 bytes): \"<!DOCTYPE\"\n"
         "  it is not a change list: it starts with \"<!DOCTYPE html>\"; get the change list for your release "
         "again\n",
         1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        // The list is always made from the untouched pattern; only game.dat gets the changes
        // applied beforehand, so the same records can be found undone, half done or done.
        box.write("game.dat", dat_with(len118, c.applied));
        box.write("changes.118", c.list);
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, game_118 + c.tail);
        EXPECT_EQ(r.status, c.status);
        // The file must still be the pattern plus the changes made before the run: check writes
        // nothing, whichever verdict it gives.
        expect_dat(box, len118, c.applied);
        // The words of each verdict open its row of verdict_table, by which
        // the other cases read a report as data.
        check_output report = check_output_of(r.out);
        // A refused list, an empty one and a file of another kind must each still parse as one
        // report, just as a list that fits does.
        EXPECT_EQ(report.lists.size(), 1u) << r.out;
    }
}

TEST(ListCheck, AnotherReleaseDoesNotFitAndStaysUntouched) {
    // A list for 1.18 against a GAME.DAT of 1.19 whose bytes differ.
    sandbox box;
    // Every byte is AA, so the two positions hold neither their present values from the pattern
    // nor the new 5E and 5F. The length alone makes this release 1.19, which the verdict then
    // names as a hint.
    std::string dat(static_cast<std::size_t>(len119), '\xAA');
    box.write("game.dat", dat);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E) + record(0x1F1, pattern(0x1F1), 0x5F));
    outcome r = list(box, {"check", "changes.118"});
    // record(0, x, 0) serves here only to format a byte: its text starts with eight digits, a
    // colon and a space, so the two characters from index 10 are x in hex, as the conflict lines
    // print it.
    EXPECT_EQ(r.out, "game.dat: 1,212,837 bytes, release 1.19\n" + counts("changes.118", 2, 0, 0, 2) +
                         "  conflict at 0x1F0: present " + record(0, pattern(0x1F0), 0).substr(10, 2) +
                         ", new 5E, found AA\n  conflict at 0x1F1: present " +
                         record(0, pattern(0x1F1), 0).substr(10, 2) +
                         ", new 5F, found AA\n"
                         "changes.118: does not fit: 2 positions hold neither the present nor the new value, so "
                         "game.dat is not the file this list was made for (game.dat is release 1.19); "
                         "zelvik-update would write wrong bytes\n");
    EXPECT_EQ(r.status, 3);
    // undo must judge the same list as check did and refuse with the same status. Its message goes
    // to standard error, and only the part that promises nothing was written is looked for.
    outcome u = list(box, {"undo", "changes.118"});
    EXPECT_EQ(u.status, 3);
    EXPECT_NE(u.err.find("refused, nothing written"), std::string::npos) << u.err;
    // The full contents are compared, since expect_dat would look for the pattern, which this file
    // does not hold.
    EXPECT_TRUE(box.read("game.dat") == dat);
}

TEST(ListCheck, MoreConflictsThanAreShownAreCounted) {
    // Seven positions that hold neither value, listed from the highest:
    // the five lowest are shown, in ascending order.
    sandbox box;
    box.make_dat(len118);
    std::string l, shown;
    // Counting k down lists 0x61F0 first and 0x1F0 last, so a report in list order would differ
    // from the ascending one expected below.
    for (int k = 6; k >= 0; --k) {
        std::uint64_t pos = 0x1F0 + 0x1000 * static_cast<std::uint64_t>(k);
        // Flipping bit 0 for the present value and bit 1 for the new one makes both differ from
        // the byte in the file and from each other, so each record is a conflict whatever pattern
        // gives.
        l += record(pos, pattern(pos) ^ 1, pattern(pos) ^ 2);
    }
    // The lines expected are those for 0x1F0, 0x11F0, 0x21F0, 0x31F0 and 0x41F0. The conflicts at
    // 0x51F0 and 0x61F0 appear only in the totals of 7.
    for (int k = 0; k < 5; ++k) {
        std::uint64_t pos = 0x1F0 + 0x1000 * static_cast<std::uint64_t>(k);
        char line[80];
        std::snprintf(line, sizeof line, "  conflict at 0x%llX: present %02X, new %02X, found %02X\n",
                      static_cast<unsigned long long>(pos), pattern(pos) ^ 1, pattern(pos) ^ 2, pattern(pos));
        shown += line;
    }
    box.write("changes.118", l);
    outcome r = list(box, {"check"});
    EXPECT_EQ(r.out, game_118 + counts("changes.118", 7, 0, 0, 7) + shown +
                         "changes.118: does not fit: 7 positions hold neither the present nor the new value, so "
                         "game.dat is not the file this list was made for; zelvik-update would write wrong bytes\n");
    EXPECT_EQ(r.status, 3);
    outcome u = list(box, {"undo"});
    EXPECT_EQ(u.status, 3);
    // undo names a single conflict, the one at the lowest position, although the list starts with
    // 0x61F0. It writes the values with 0x in front, unlike the conflict lines of check, so the
    // text is built anew here.
    char first[80];
    std::snprintf(first, sizeof first, "(first at 0x1F0: present 0x%02X, new 0x%02X, found 0x%02X)",
                  pattern(0x1F0) ^ 1, pattern(0x1F0) ^ 2, pattern(0x1F0));
    EXPECT_NE(u.err.find(std::string("refused, nothing written: 7 positions of game.dat hold neither a present nor "
                                     "a new value of the list ") + first),
              std::string::npos)
        << u.err;
    // A refusal must come before the first write: not one of the seven positions may have been put
    // back to its listed present value.
    expect_dat(box, len118, {});
}

TEST(ListCheck, PositionsAtTheEdgeOfTheWindowOverGameDat) {
    // The checker reads GAME.DAT 64 KiB at a time from the first position it
    // needs: positions just inside the window, at its end, and across it.
    const std::uint64_t w = 0x10000, first = 0x1F0;
    struct window_case {
        const char* name;
        std::vector<std::uint64_t> at;
    };
    // With the first position at 0x1F0 the window covers 0x1F0 to 0x101EF. So first + w - 1 is
    // 0x101EF, the last byte inside, and first + w is 0x101F0, the first byte that needs another
    // read. The last case goes on to 0x201F0 and then to 0x127FA0, the final byte of game.dat,
    // where less than a full window is left to read.
    const window_case cases[] = {
        {"the window's last byte", {first, first + w - 1}},
        {"one window apart", {first, first + w}},
        {"a run across the window's end", {first, first + w - 1, first + w}},
        {"two windows and the last byte of game.dat", {first, first + w, first + 2 * w, len118 - 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        std::string l;
        // XOR with 0xFF changes every bit, so the new value always differs from the present one
        // and no record falls among those that change nothing.
        for (std::uint64_t pos : c.at) l += record(pos, pattern(pos), pattern(pos) ^ 0xFF);
        box.write("changes.118", l);
        std::uint64_t n = c.at.size();
        outcome r = list(box, {"check"});
        // The positions in a case are distinct and all hold their present values. A byte taken
        // from the wrong place in the window would be likely to show up as a conflict, and a
        // skipped one as a lower count.
        EXPECT_EQ(check_output_of(r.out).lists,
                  (std::vector<list_report>{counted("changes.118", n, n, n, 0, 0, "fits")}));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ListCheck, MistakesTheUpdaterAcceptsAreFlagged) {
    const std::string ok = record(0x1F0, pattern(0x1F0), 0x5E);
    struct mistake_case {
        const char* name;
        std::string list;
        std::string line;  // a line the output must hold
    };
    const mistake_case cases[] = {
        {"offset word without its colon", "000001F0 " + record(0, pattern(0x1F), 0x5E).substr(10),
         "  mistake: an offset word not of the form the first one sets (two characters, its hex digits, a colon), "
         "first \"000001F0\"\n"},
        {"file-compare header left in", "Comparing files GAME.DAT and GAME.NEW\r\n" + ok,
         "changes.118: does not fit: the list starts with a file-compare header (\"Comparing files GAME.DAT and "
         "GAME.NEW\"), which zelvik-update would read as records; remove that line and check again\n"},
        {"present value of one digit", "000001F0: 4 5E\r\n", "  mistake: a present value that is not two hex digits, first \"4\"\n"},
        {"new value of three characters", "000001F0: 00 5EX\r\n",
         "  mistake: a new value that is not two hex digits, first \"5EX\"\n"},
        {"words after the end", ok + "00000000: 00 00\r\n" + record(0x1F1, pattern(0x1F1), 0x11),
         "  mistake: words after the record that ends the list (an offset of 0, or an offset word too short)\n"},
        {"words after the trailer", ok + end_of_list("a", "b") + record(0x1F1, pattern(0x1F1), 0x11),
         "  mistake: a trailer (the lines after the record that ends the list) that does not parse, first \";\"\n"},
        {"last record cut short", ok + "000001F1: 00\r\n", "  mistake: a last record cut short: it is not applied\n"},
        {"last value cut off at the very end", ok + "00000200: 8F 4",
         "  mistake: a last record cut short: it is not applied\n"},
        {"same position twice", ok + record(0x1F0, 0x5E, 0x60),
         "  mistake: a position named twice with different new values: the later one is written, first at 0x1F0\n"},
        {"one position given three new values", ok + record(0x1F0, 0x5E, 0x60) + record(0x1F0, 0x60, 0x61),
         "  mistake: a position named twice with different new values: the later one is written, first at 0x1F0 "
         "(2 times)\n"},
        {"two positions named twice, the higher first",
         record(0x1F5, pattern(0x1F5), 0x11) + record(0x1F5, 0x11, 0x12) + ok + record(0x1F0, 0x5E, 0x60),
         "  mistake: a position named twice with different new values: the later one is written, first at 0x1F0 "
         "(2 times)\n"},
        {"byte-order mark", "\xEF\xBB\xBF" "1F0: 00 5E\r\n",
         "  mistake: a byte-order mark or UTF-16 text: save the list as plain text (ANSI or ASCII)\n"},
        // Among well-formed records a typo in the first offset word is a
        // mistake of a change list, not another kind of file.
        {"a typo in the first offset word", "000001F0;" + ok.substr(9) + record(0x1F1, pattern(0x1F1), 0x11),
         "changes.118: does not fit: the list has mistakes that zelvik-update would not report; have it "
         "corrected\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", c.list);
        outcome r = list(box, {"check"});
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 3) << r.out;
        expect_dat(box, len118, {});
    }
}

// These cases end with status 1: either the updater would stop at the list, or there is no list to
// read. For a missing list standard output holds the line about game.dat and nothing more.
TEST(ListCheck, RefusedAndMissingLists) {
    struct refused_case {
        const char* name;
        const char* list_name;
        std::string list;
        std::string out;
        int status;
        // The default lets a case leave the length out and get a game.dat of release 1.18; only
        // the last case gives another.
        std::int64_t length = len118;  // of game.dat
    };
    // 0x127FA1 is 1,212,321, the length of game.dat itself, so it is the smallest offset that lies
    // outside the file. The UTF-16 lists hold "000001F0:", nine characters in 18 bytes, or 20 with
    // the byte-order mark. Their lengths are passed because a NUL would end the string, and the
    // literals are cut up because digits after \0 or a hex escape would be read as part of it.
    const refused_case cases[] = {
        {"offset past the end", "changes.118", record(0x127FA1, 0, 0),
         game_118 + "changes.118: refused: zelvik-update would stop and change nothing, since an offset lies at or "
                    "past the end of GAME.DAT (1,212,321 bytes): \"00127FA1:\"\n",
         1},
        {"UTF-16 list", "changes.118", std::string("\xFF\xFE" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0" "F\0" "0\0" ":\0", 20),
         game_118 + "changes.118: refused: zelvik-update would stop and change nothing, since its first offset word "
                    "has more than 11 characters: \"\\xFF\\xFE0\\x000\\x000\\x000\\x000\\x001\\x00F\\x000\\x00:\\x00\"\n"
                    "  the list starts with UTF-16 text: save it as plain text (ANSI or ASCII)\n",
         1},
        {"UTF-16 big-endian list", "changes.118",
         std::string("\xFE\xFF" "\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0" "F\0" "0\0" ":", 20),
         game_118 + "changes.118: refused: zelvik-update would stop and change nothing, since its first offset word "
                    "has more than 11 characters: \"\\xFE\\xFF\\x000\\x000\\x000\\x000\\x000\\x001\\x00F\\x000\\x00:\"\n"
                    "  the list starts with UTF-16 text: save it as plain text (ANSI or ASCII)\n",
         1},
        {"UTF-16 list without a byte-order mark", "changes.118",
         std::string("0\0" "0\0" "0\0" "0\0" "0\0" "1\0" "F\0" "0\0" ":\0", 18),
         game_118 + "changes.118: refused: zelvik-update would stop and change nothing, since its first offset word "
                    "has more than 11 characters: \"0\\x000\\x000\\x000\\x000\\x001\\x00F\\x000\\x00:\\x00\"\n"
                    "  the list starts with NUL bytes (UTF-16 text?): save it as plain text (ANSI or ASCII)\n",
         1},
        {"no list", nullptr, "", game_118, 1},
        {"no list for release 1.07", nullptr, "", "game.dat: 1,206,037 bytes, release 1.07\n", 1, len107},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(c.length);
        // A null name stands for no list at all, which is not the same as an empty list: that one
        // is read, and gets a verdict of its own.
        if (c.list_name) box.write(c.list_name, c.list);
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        expect_dat(box, c.length, {});
    }
}

TEST(ListCheck, UnknownLengthChecksEveryListBesideAndNamesTheOneThatFits) {
    sandbox box;
    // A length of 5,000 belongs to no known release, so the program cannot choose a list by it and
    // has to try those that lie beside game.dat.
    box.make_dat(5000);
    box.write("changes.107", record(0x10, 0x00, 0x01) + record(0x11, 0x00, 0x02));  // wrong present values
    box.write("changes.119", record(0x10, pattern(0x10), 0x01));
    outcome r = list(box, {"check"});
    // The lists are reported in the order of their releases, and the one that is not there,
    // changes.118, is passed over without a word. The list that fits is named again in a last
    // line, with the menu answer that selects it given in its verdict.
    EXPECT_EQ(r.out, "game.dat: 5,000 bytes, not the length of a known release\n" +
                         counts("changes.107", 2, 0, 0, 2) +
                         "  conflict at 0x10: present 00, new 01, found " + record(0, pattern(0x10), 0).substr(10, 2) +
                         "\n  conflict at 0x11: present 00, new 02, found " +
                         record(0, pattern(0x11), 0).substr(10, 2) +
                         "\nchanges.107: does not fit: 2 positions hold neither the present nor the new value, so "
                         "game.dat is not the file this list was made for; zelvik-update would write wrong bytes\n" +
                         counts("changes.119", 1, 1, 0, 0) +
                         "changes.119: fits: zelvik-update will change 1 byte; answer 3 in zelvik-update's menu\n"
                         "changes.119 fits game.dat\n");
    // One list that fits is enough for status 0, even though changes.107 does not fit.
    EXPECT_EQ(r.status, 0);
}

// The list zelvik-update reads is the one that counts: a check of another
// one says which that is, and where the length cannot tell, the menu's
// answer is named, and several lists that fit are named as such.
TEST(ListCheck, TheListTheUpdaterReads) {
    const std::string one = record(0x10, pattern(0x10), 0x01);
    // One position to change, one that holds its new value already.
    const std::string partly = one + record(0x11, pattern(0x11) ^ 1, pattern(0x11));
    struct named_case {
        const char* name;
        std::int64_t length;
        std::vector<std::pair<std::string, std::string>> lists;
        std::vector<std::string> args;
        std::string tail;  // the end of standard output
        int status;
    };
    const named_case cases[] = {
        {"another release's list named", len118, {{"changes.107", one}}, {"check", "changes.107"},
         "changes.107: fits: zelvik-update will change 1 byte (zelvik-update reads changes.118 for this GAME.DAT)\n",
         0},
        // The length tells the release: its list alone is checked, though
        // the others beside it would fit too.
        {"a known release with every list beside", len118,
         {{"changes.107", one}, {"changes.118", one}, {"changes.119", one}}, {"check"},
         game_118 + counts("changes.118", 1, 1, 0, 0) + "changes.118: fits: zelvik-update will change 1 byte\n", 0},
        {"two lists fit a length that tells neither", 5000, {{"changes.118", one}, {"changes.119", one}}, {"check"},
         "changes.119: fits: zelvik-update will change 1 byte; answer 3 in zelvik-update's menu\n"
         "changes.118 fits game.dat\nchanges.119 fits game.dat\n"
         "the length of game.dat cannot tell changes.118 and changes.119 apart: answer zelvik-update's menu with "
         "the release you have\n",
         0},
        // A list partly applied fits as well: the menu's answer finishes it.
        {"a partly applied list at a length that tells no release", 5000, {{"changes.118", partly}}, {"check"},
         "changes.118: partly applied or partly undone: zelvik-update finishes the update, zelvik-list undo takes it "
         "back; answer 2 in zelvik-update's menu\n",
         0},
        {"its verdict as data", 5000, {{"changes.118", partly}}, {"check", "--verdict"},
         "partly_applied changes.118 2\n", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(c.length);
        for (auto& [name, text] : c.lists) box.write(name, text);
        outcome r = list(box, c.args);
        EXPECT_TRUE(r.out.ends_with(c.tail)) << r.out;
        EXPECT_EQ(r.status, c.status);
    }
}

// Lists come from a pipe or a FIFO as well as from a file.
TEST(ListCheck, ListsFromAPipeAndAFifo) {
    const std::string l = record(0x1F0, pattern(0x1F0), 0x5E);
    // Whatever it is read from, it is not the file zelvik-update reads.
    const std::string verdict =
        "changes.118: fits: zelvik-update will change 1 byte (zelvik-update reads changes.118 for this GAME.DAT)\n";
    struct pipe_case {
        const char* name;
        std::string shell;  // runs the program as "$@"
        std::string listed_as;
    };
    const pipe_case cases[] = {
        {"standard input from a pipe", "cat changes.118 | exec \"$@\" -", "-"},
        {"a FIFO", "mkfifo fifo && { cat changes.118 > fifo & } && exec \"$@\" fifo", "fifo"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows has no FIFOs; Node reads one without waiting for its writer.
        bool node = node_command(list_command());
        if ((windows_command(list_command()) || node) && c.listed_as != "-") continue;
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", l);
        std::vector<std::string> cmd = {"sh", "-c", c.shell, "sh"};
        for (auto& w : list_command()) cmd.push_back(w);
        cmd.push_back("check");
        outcome r = box.run_program(cmd, nullptr, {}, false, {}, true);
        if (windows_command(list_command())) r.out = without_cr_before_lf(r.out);
        EXPECT_EQ(r.out, game_118 + counts(c.listed_as.c_str(), 1, 1, 0, 0) +
                             std::string(verdict).replace(0, 11, c.listed_as));
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// check only reads: a GAME.DAT it may not read gets a hint about reading.
TEST(ListCheck, AGameDatTheUserMayNotReadGetsAHintAboutReading) {
    if (windows_command(list_command())) GTEST_SKIP() << "a file that its user may not read is a POSIX matter";
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    // fs::permissions replaces all the bits unless told otherwise, so nobody is left with leave to
    // read, and the owner may only write.
    fs::permissions(box.game / "game.dat", fs::perms::owner_write);
    // The last argument runs the program as an ordinary user. Root passes over permission bits,
    // and the open would then succeed if the tests run as root.
    outcome r = list(box, {"check"}, true);
    EXPECT_EQ(r.err, "zelvik-list: cannot open game.dat: Permission denied (this user may not read it: check its "
                     "permissions)\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ListCheck, ReadOnlyGameDatIsCheckedByAnOrdinaryUser) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    // Everyone may read and no one may write, so an attempt by check to open the file for writing
    // as well would fail here.
    fs::permissions(box.game / "game.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    outcome r = list(box, {"check"}, true);
    check_output report = check_output_of(r.out);
    // The parsed line comes without its line end, while game_118 has one, so it is added before
    // the two are compared.
    EXPECT_EQ(report.game + "\n", game_118);
    EXPECT_EQ(report.lists, (std::vector<list_report>{counted("changes.118", 1, 1, 1, 0, 0, "fits")}));
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
