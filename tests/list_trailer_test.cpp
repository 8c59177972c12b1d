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
        int status;
        std::string err;
    };
    const made_case cases[] = {
        {"three changes", three,
         "000001F0: 17 5E\r\n00012345: 62 00\r\n00127FA0: 67 FF\r\n00000000: 00 00\r\n"
         "; from 1212321 bytes sha256 " + pattern_sha + "\r\n; to 1212321 bytes sha256 " + three_sha + "\r\n" +
             made_by,
         0, ""},
        // A list of no record would say nothing, and check would call it cut
        // short.
        {"no change: refused, nothing written", {}, "", 3,
         "zelvik-list: old.dat and new.dat have the same bytes: there is nothing for a list to change; no list "
         "written\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("old.dat", dat_with(len118, {}));
        box.write("new.dat", dat_with(len118, c.changes));
        outcome m = box.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false);
        EXPECT_EQ(m.out, c.text);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.err, c.err);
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

// A copy of s with the first from replaced by to.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The made list of the three changes, and variants of it that an editor, a
// mail program or a person may leave.
struct made_lists {
    std::string made;
    std::string swapped;      // the from and to lines swapped
    std::string to_digit;     // one hex digit of the to digest changed
    std::string from_digit;   // one hex digit of the from digest changed
    std::string no_record;    // the first record taken out
    std::string broken;       // a digest character that is no hex digit: the trailer does not parse
    std::string other_length; // both lengths changed
    std::string for_107;      // both lengths those of release 1.07
    std::string one_length;   // the to length alone changed

    made_lists() {
        sandbox maker;
        maker.write("old.dat", dat_with(len118, {}));
        maker.write("new.dat", dat_with(len118, three));
        made = maker.run_program(command_from("ZELVIK_LIST", ZELVIK_LIST_PATH), nullptr,
                                 {"make", "old.dat", "new.dat"}, false, {}, false)
                   .out;
        const std::size_t from = made.find("; from"), to = made.find("; to"), by = made.find("; made");
        swapped = made.substr(0, from) + "; from" + made.substr(to + 4, by - to - 4) + "; to" +
                  made.substr(from + 6, to - from - 6) + made.substr(by);
        std::string to_hex = "sha256 " + three_sha, from_hex = "sha256 " + pattern_sha;
        to_digit = replaced(made, to_hex, to_hex.substr(0, to_hex.size() - 1) + "5");
        from_digit = replaced(made, from_hex, from_hex.substr(0, from_hex.size() - 1) + "8");
        no_record = made.substr(made.find('\n') + 1);
        broken = replaced(made, from_hex, from_hex.substr(0, from_hex.size() - 1) + "x");
        other_length = replaced(replaced(made, "; from 1212321", "; from 1212320"), "; to 1212321", "; to 1212320");
        one_length = replaced(made, "; to 1212321", "; to 1212320");
        for_107 = replaced(replaced(made, "; from 1212321", "; from 1206037"), "; to 1212321", "; to 1206037");
    }
};

// The whole of GAME.DAT against the trailer's digests: the file as the
// update would leave it against the file the list makes, and as an undo
// would leave it against the one it was made from. A file that differs only
// where the list names no position fits by its positions and is told apart
// by the trailer, before, during and after the update; a trailer that does
// not belong to its records is named; the digests never overrule what the
// positions show.
TEST(ListTrailer, TheWholeFileIsComparedWithTheDigests) {
    const made_lists m;
    const change elsewhere{0x1000, static_cast<unsigned char>(pattern(0x1000) ^ 0xFF)};  // no listed position
    const std::vector<change> part = {three[0], three[2]};                               // an update cut short
    // A listed position that holds neither of its values.
    const change conflicting{three[0].pos, static_cast<unsigned char>(three[0].val ^ pattern(three[0].pos) ^ 0x5A)};
    struct whole_case {
        const char* name;
        std::vector<change> dat;
        std::string list;
        std::string verdict;  // the last line of check
        int status;
    };
    const std::string made_from =
        "changes.118: fits: zelvik-update will change 3 bytes; GAME.DAT is byte for byte the file this list was "
        "made from\n";
    const std::string makes = "changes.118: already applied: GAME.DAT is byte for byte the file this list makes\n";
    const std::string not_its =
        "changes.118: does not fit: the list's trailer does not belong to its records (the list was changed after "
        "it was made): the records would not turn the file its trailer was made from into the one it makes; get "
        "the list again\n";
    const std::string differs_before =
        "changes.118: the positions fit, but GAME.DAT differs elsewhere from the file this list was made from: the "
        "result will not be the file it makes\n";
    const whole_case cases[] = {
        {"the file it was made from", {}, m.made, made_from, 0},
        {"the file it makes", three, m.made, makes, 0},
        {"an update or an undo cut short", part, m.made,
         "changes.118: partly applied or partly undone, byte for byte: zelvik-update finishes it to the file this "
         "list makes, zelvik-list undo takes it back to the file it was made from\n",
         0},
        {"a byte elsewhere differs, before the update", {elsewhere}, m.made, differs_before, 3},
        {"a byte elsewhere differs, after the update", {three[0], three[1], three[2], elsewhere}, m.made,
         "changes.118: the positions hold the new values, but GAME.DAT differs elsewhere from the file this list "
         "makes: it is not the file that the update would have given\n",
         3},
        {"a byte elsewhere differs, the update cut short", {three[0], elsewhere}, m.made, differs_before, 3},
        // What an editor or a mail program adds after the last line.
        {"an empty line after the trailer", {}, m.made + "\r\n", made_from, 0},
        {"a tab after the trailer", {}, m.made + "\t", made_from, 0},
        {"LF LF after the trailer", three, m.made + "\n\n", makes, 0},
        {"spaces then CR LF after the trailer", {}, m.made + "   \r\n", made_from, 0},
        // A list changed after it was made: the records and the digests
        // disagree, whichever file GAME.DAT is.
        {"the from and to lines swapped, the file it was made from", {}, m.swapped, not_its, 3},
        {"the from and to lines swapped, the file it makes", three, m.swapped, not_its, 3},
        {"one digit of the to digest changed, the file it was made from", {}, m.to_digit, not_its, 3},
        {"one digit of the to digest changed, an update cut short", part, m.to_digit, not_its, 3},
        {"one digit of the from digest changed, the file it makes", three, m.from_digit, not_its, 3},
        {"a record taken out, the file it was made from", {}, m.no_record, not_its, 3},
        {"a trailer for files of another length", {}, m.other_length,
         "changes.118: does not fit: the list's trailer is for files of 1,212,320 bytes, not 1,212,321; it was "
         "made for another file\n",
         3},
        {"a trailer whose two lengths differ", {}, m.one_length,
         "changes.118: does not fit: the list's trailer gives two lengths, 1,212,321 and 1,212,320 bytes, but a "
         "list cannot change a file's length (the list was changed after it was made); get the list again\n",
         3},
        // Positions that conflict do not hide what the trailer says: the
        // list is for another file.
        {"a trailer for files of another length, positions conflicting", {conflicting}, m.other_length,
         "changes.118: does not fit: the list's trailer is for files of 1,212,320 bytes, not 1,212,321; it was "
         "made for another file\n",
         3},
        {"a trailer for release 1.07's file, positions conflicting", {conflicting}, m.for_107,
         "changes.118: does not fit: the list's trailer is for files of 1,206,037 bytes, not 1,212,321; it was "
         "made for another file (GAME.DAT of release 1.07)\n",
         3},
        {"a trailer whose two lengths differ, positions conflicting", {conflicting}, m.one_length,
         "changes.118: does not fit: the list's trailer gives two lengths, 1,212,321 and 1,212,320 bytes, but a "
         "list cannot change a file's length (the list was changed after it was made); get the list again\n",
         3},
        {"a trailer that does not parse", {}, m.broken,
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
        if (c.list == m.broken) {
            EXPECT_NE(r.out.find("  mistake: a trailer (the lines after the record that ends the list) that does "
                                 "not parse, first \";\"\n"),
                      std::string::npos)
                << r.out;
        }
        expect_dat(box, len118, c.dat);
    }
}

// undo with a trailer writes only what it can prove: the file it would
// leave is compared before anything is written, and a trailer that does not
// parse or is for another file proves nothing; --force restores the
// records' present values and says that nothing was compared.
TEST(ListTrailer, UndoRefusesWhatItCannotProve) {
    const made_lists m;
    const change elsewhere{0x1000, static_cast<unsigned char>(pattern(0x1000) ^ 0xFF)};
    const std::vector<change> updated_elsewhere = {three[0], three[1], three[2], elsewhere};
    const std::string refused = "zelvik-list: changes.118: refused, nothing written: ";
    const std::string unproven =
        ", so the result cannot be compared with the file the list was made from; restore GAME.BAK, or --force "
        "restores the records' present values without that proof\n";
    const std::string forced_line =
        "game.dat: restored 3 bytes from changes.118; forced: the result was not compared with a digest\n";
    struct undo_case {
        const char* name;
        std::vector<change> dat;
        std::string list;
        std::string out, err;
        int status;
        std::vector<change> after;  // game.dat after the plain undo
    };
    const undo_case cases[] = {
        {"the file it makes", three, m.made,
         "game.dat: restored 3 bytes from changes.118; it is byte for byte the file the list was made from\n", "",
         0, {}},
        {"an update cut short", {three[1]}, m.made,
         "game.dat: restored 1 byte from changes.118 (2 already held the present value); it is byte for byte the "
         "file the list was made from\n",
         "", 0, {}},
        {"a byte elsewhere differs", updated_elsewhere, m.made, "",
         refused + "undone, game.dat would not be byte for byte the file this list was made from (it differs "
                   "elsewhere, or the list was made for another file); restore GAME.BAK, or --force restores the "
                   "present values anyway\n",
         3, updated_elsewhere},
        {"a digest character damaged, a byte elsewhere differs", updated_elsewhere, m.broken, "",
         refused + "its trailer (the lines after the record that ends the list) does not parse" +
             ", so the result cannot be compared with the file the list was made from; get the list again, or "
             "--force restores the records' present values without that proof\n",
         3, updated_elsewhere},
        {"a trailer for files of another length", three, m.other_length, "",
         refused + "its trailer is for files of 1,212,320 bytes, not 1,212,321" + unproven, 3, three},
        {"a trailer whose two lengths differ", three, m.one_length, "",
         refused + "its trailer gives two lengths, 1,212,321 and 1,212,320 bytes, but a list cannot change a "
                   "file's length" + unproven,
         3, three},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.dat));
        box.write("changes.118", c.list);
        outcome u = box.run_program(list_command(), nullptr, {"undo"}, false, {}, true);
        EXPECT_EQ(u.out, c.out);
        EXPECT_EQ(u.err, c.err);
        EXPECT_EQ(u.status, c.status);
        expect_dat(box, len118, c.after);
        if (c.status == 0) continue;
        // Forced, the records' present values go back, unproven, and the
        // line says so.
        outcome forced = box.run_program(list_command(), nullptr, {"undo", "--force"}, false, {}, true);
        EXPECT_EQ(forced.out, forced_line);
        EXPECT_EQ(forced.status, 0) << forced.err;
        std::vector<change> left;
        for (const change& d : c.dat)
            if (d.pos == elsewhere.pos) left.push_back(d);
        expect_dat(box, len118, left);
    }
}

// Another program that ignores the lock writes over GAME.DAT while an undo
// holds it (the shim changes a byte elsewhere when the undo forces its
// writes to disk): read back, the file is not the one the list was made
// from, and the undo does not say it is.
TEST(ListTrailer, UndoReadsTheFileBackBeforeCallingItByteForByte) {
    if (std::getenv("ZELVIK_LIST")) GTEST_SKIP() << "the fault shim fits this build only";
    if (sanitized) GTEST_SKIP() << "the fault shim does not combine with the sanitizers";
    const made_lists m;
    sandbox box;
    box.write("game.dat", dat_with(len118, three));
    box.write("changes.118", m.made);
    outcome u = box.run_program(list_command(), nullptr, {"undo"}, false,
                                {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_SCRIBBLE_ON_FSYNC", "4096"}}, true);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, "zelvik-list: game.dat: restored 3 bytes from changes.118, but read back it is not byte for "
                     "byte the file the list was made from: another program wrote game.dat meanwhile (copy nothing "
                     "over it while a program runs); restore GAME.BAK\n");
    EXPECT_EQ(u.status, 1);
    expect_dat(box, len118, {{0x1000, static_cast<unsigned char>(pattern(0x1000) ^ 0xFF)}});
}

}  // namespace
