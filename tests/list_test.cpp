// End-to-end tests of zelvik-list: each case runs the built program (or the
// command in ZELVIK_LIST, for example "wine /path/zelvik-list.exe") in a
// fresh game directory, with the updater beside it where a case needs it,
// and checks standard output, the exit status and the bytes of game.dat.
#include "sandbox.h"

#include "digest.h"
#include "trailer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The command is a list of words rather than one path, so that a wrapper such as wine and the
// program behind it both fit. ListsFromAPipeAndAFifo and the /dev/full test append these words to
// a shell command of their own.
std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

// Runs the program in the sandbox's game directory for the commands whose output is a report. The
// last argument is the one make sets to false in order to keep CR LF. The reports expected in this
// file are written with a plain line feed, so the two helpers cannot be swapped.
outcome list(const sandbox& box, const std::vector<std::string>& args, bool as_nobody = false) {
    return box.run_program(list_command(), nullptr, args, as_nobody, {}, true);
}

// make's output is a file: kept byte for byte, CR LF included.
outcome make(const sandbox& box, const std::string& old_name, const std::string& new_name) {
    // The result is compared with records that end in CR LF and is also written back as a change
    // list, so a changed line end would spoil both uses.
    return box.run_program(list_command(), nullptr, {"make", old_name, new_name}, false, {}, false);
}

// One line of a change list: offset, present value, new value. For example record(0x1F0, 0x00,
// 0x5E) gives "000001F0: 00 5E" and CR LF, 17 bytes in all. With the default 8 digits the present
// value stands at characters 10 and 11, so several tests take substr(10, 2) of a record as a quick
// way to print one byte in hex.
std::string record(std::uint64_t pos, unsigned present, unsigned nv, int digits = 8) {
    char b[40];
    // The digits argument is a minimum width: a larger offset is not cut but makes the word
    // longer. With up to 16 digits the line fits the 40 bytes even if both values were full 32-bit
    // numbers.
    std::snprintf(b, sizeof b, "%0*llX: %02X %02X\r\n", digits, static_cast<unsigned long long>(pos), present, nv);
    return b;
}

// The new bytes for n distinct positions scattered over a file of length len.
std::map<std::uint64_t, unsigned char> scattered(int n, std::int64_t len, unsigned seed) {
    // The standard fixes the sequence mt19937 gives for a seed, so a given n, length and seed name
    // the same positions on every run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::map<std::uint64_t, unsigned char> d;
    // The loop counts distinct keys, not draws, since a position drawn twice takes one place in
    // the map. It needs len - 1 to be at least n, or it would not end.
    while (static_cast<int>(d.size()) < n) {
        // Positions run from 1 to len - 1. Byte 0 is left out because a record with offset 0 ends
        // a list, so a change there could not be expressed.
        std::uint64_t pos = 1 + rng() % static_cast<std::uint64_t>(len - 1);
        // Adds 1 to 255 to the old byte, modulo 256, so the new value differs from the old one
        // whatever was drawn. For example 0xF0 + 1 + 20 is 0x105, stored as 0x05. Without the 1
        // some records would change nothing and the counts the tests expect would be off.
        d[pos] = static_cast<unsigned char>(pattern(pos) + 1 + rng() % 255);
    }
    return d;
}

// Turns the map into the form dat_with and expect_dat take, in ascending order of position.
std::vector<change> as_changes(const std::map<std::uint64_t, unsigned char>& d) {
    std::vector<change> c;
    for (auto [pos, v] : d) c.push_back({pos, v});
    return c;
}

// The map iterates in ascending order, which is also the order the round-trip test requires of
// make. The present values come from pattern(), so the list fits a file built by dat_with or
// make_dat without changes at these positions.
std::string list_of(const std::map<std::uint64_t, unsigned char>& d) {
    std::string l;
    for (auto [pos, v] : d) l += record(pos, pattern(pos), v);
    return l;
}

// What make ends a list with: the end record in the list's width, then the
// trailer with both files' digests as this build's library computes them.
std::string end_of_list(const std::string& old_bytes, const std::string& new_bytes, int digits = 8) {
    // The trailer is built from the two files' contents, not from anything the program printed, so
    // comparing it with make's output checks the lengths and digests independently of that run.
    list_trailer t;
    t.from_length = old_bytes.size();
    t.to_length = new_bytes.size();
    // Each pair joins a file's bytes with the trailer field its digest goes to. The pairs hold
    // pointers, so finish() writes straight into t and the file contents are not copied.
    for (auto [bytes, out] : {std::pair{&old_bytes, &t.from_sha}, std::pair{&new_bytes, &t.to_sha}}) {
        sha256 h;
        h.update(bytes->data(), bytes->size());
        // A non-fatal check, because an ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(h.finish(*out));
    }
    // The version is the one this test was built with, so a program of another version, run
    // through ZELVIK_LIST, would give another trailer here.
    std::snprintf(t.made_by, sizeof t.made_by, "zelvik-list %s", ZELVIK_VERSION);
    // The zeros form an offset of 0, which ends the list for a reader. They must be as many as the
    // digits of the records before them: 8 as a rule, 10 once make writes wide offsets.
    return std::string(static_cast<std::size_t>(digits), '0') + ": " + trailer_text(t);
}

// First line of every report on a game.dat of len118 bytes. The tests put it in front of the text
// they expect, so a change of wording is made here once.
std::string game_118 = "game.dat: 1,212,321 bytes, release 1.18\n";

// 10000 as 10,000.
std::string grouped(std::uint64_t n) {
    std::string d = std::to_string(n), out;
    // A comma goes in front of a digit when the number of digits left, that one included, is a
    // multiple of 3. For 1212321 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,212,321.
    // The test of i keeps a comma from the front of numbers such as 100.
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

// The block of four lines that check prints for a list. Records and positions are counted apart,
// since a list may name a position more than once: counts("changes.118", 5, 4, 0, 0) starts with
// "5 records for 4 positions".
std::string counts(const char* name, std::uint64_t records, std::uint64_t change, std::uint64_t already,
                   std::uint64_t conflicts) {
    auto g = grouped;
    // Each position falls in exactly one of the three groups, so their sum is the number of
    // positions and callers need not pass it.
    std::uint64_t positions = change + already + conflicts;
    return std::string(name) + ": " + g(records) + (records == 1 ? " record" : " records") + " for " +
           g(positions) + (positions == 1 ? " position" : " positions") + "\n  " + g(change) +
           " will change (game.dat holds the present value)\n  " + g(already) +
           (already == 1 ? " already holds" : " already hold") + " the new value\n  " + g(conflicts) +
           (conflicts == 1 ? " conflict" : " conflicts") + " (game.dat holds neither)\n";
}

// Takes one list through its whole life: make writes it, check calls it fitting, the updater
// applies it, check calls it applied, undo takes it back and check accepts the file again. Each
// step works on what the step before left in the sandbox, so their order matters. The sizes also
// cover the singular wording (1) and numbers with a comma (1,000 and 10,000).
TEST(ListRoundTrip, MakeCheckUpdateCheckUndo) {
    for (int n : {1, 10, 1000, 10000}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        sandbox box;
        // The number of records serves as the seed as well, so each size gets its own positions.
        auto d = scattered(n, len118, static_cast<unsigned>(n));
        box.make_dat(len118);
        box.write("old.dat", dat_with(len118, {}));
        box.write("new.dat", dat_with(len118, as_changes(d)));

        outcome m = make(box, "old.dat", "new.dat");
        // Fatal, because every later step uses the list make wrote. It leaves the whole test, so
        // the sizes still to come are not run either.
        ASSERT_EQ(m.status, 0) << m.err;
        // The strings are compared inside EXPECT_TRUE because a failing EXPECT_EQ would print
        // both, and 10,000 records of 17 bytes are 170,000 bytes of text.
        EXPECT_TRUE(m.out == list_of(d) + end_of_list(box.read("old.dat"), box.read("new.dat")))
            << "make wrote another list";
        // The program's own output is stored as the list for the updater, so the test shows that
        // the two agree on the format and not just that make matches the text expected here.
        box.write("changes.118", m.out);

        std::string gn = grouped(static_cast<std::uint64_t>(n));
        outcome c = list(box, {"check"});
        // The trailer's digests: GAME.DAT is the whole file the list was
        // made from, then the one it makes, then the first one again.
        EXPECT_EQ(c.out, game_118 + counts("changes.118", n, n, 0, 0) + "changes.118: fits: zelvik-update will change " +
                             gn + (n == 1 ? " byte" : " bytes") +
                             "; GAME.DAT is byte for byte the file this list was made from\n");
        EXPECT_EQ(c.status, 0);
        expect_dat(box, len118, {});  // check writes nothing

        // The updater gets no menu answer: the length of game.dat is that of release 1.18, which
        // leads it to changes.118. Where the length is no release's, a test has to pass an answer,
        // as the 16 MiB one does.
        outcome u = box.run(nullptr);
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(box.read("game.dat") == box.read("new.dat")) << "the update did not give NEW";

        c = list(box, {"check"});
        EXPECT_EQ(c.out, game_118 + counts("changes.118", n, 0, n, 0) +
                             "changes.118: already applied: GAME.DAT is byte for byte the file this list makes\n");
        EXPECT_EQ(c.status, 0);

        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.out, "game.dat: restored " + gn + (n == 1 ? " byte" : " bytes") +
                                " from changes.118; it is byte for byte the file the list was made from\n");
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(box.read("game.dat") == box.read("old.dat")) << "undo did not give OLD back";

        EXPECT_EQ(list(box, {"check"}).status, 0);
    }
}

// One row for each verdict check can reach on a file of release 1.18. The report is compared
// whole, so an additional line fails a row just as a missing one does. Status 0 goes with lists
// that fit or are applied in part or whole, 3 with lists that do not fit or hold no records, 1
// with lists the updater itself would refuse.
TEST(ListCheck, Verdicts) {
    auto d = scattered(4, len118, 7);
    // The map is in ascending order, so these are the two lowest positions. The file then holds
    // the new value at two positions and the present value at the other two.
    std::vector<change> half;  // two of the four positions already changed
    for (auto [pos, v] : d)
        if (half.size() < 2) half.push_back({pos, v});
    const std::string l = list_of(d);
    // Lowers the digits A to F in the whole list; digits, colons and line ends stay as they are.
    // Offsets and values must be read the same in either case.
    std::string lower = l;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct check_case {
        const char* name;
        std::string list;
        std::vector<change> applied;  // changes made to game.dat before the check
        std::string tail;             // expected end of standard output
        int status;
    };
    // Some rows rest on lengths. A record is 17 bytes, so l.substr(0, 17) is the first record
    // whole and the Ctrl-Z after it lies at byte 17. The archive row gives its length of 8 because
    // the text holds NUL bytes, at which a plain literal would stop. The row with equal values
    // takes counts() with 5 positions and turns "  5 will" into "  4 will", since the fifth
    // position is reported on a line of its own.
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
        // The file starts with the row's changes already made, which is how the partly and wholly
        // applied states arise without running the updater.
        box.write("game.dat", dat_with(len118, c.applied));
        box.write("changes.118", c.list);
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, game_118 + c.tail);
        EXPECT_EQ(r.status, c.status);
        // Checked against the row's own starting state, so check must leave a partly applied file
        // as it found it too.
        expect_dat(box, len118, c.applied);
    }
}

TEST(ListCheck, AnotherReleaseDoesNotFitAndStaysUntouched) {
    // A list for 1.18 against a GAME.DAT of 1.19 whose bytes differ.
    sandbox box;
    // Every byte is AA, while the list below gives 5E and 5F as new values and the pattern's bytes
    // as present ones, so both positions come out as conflicts. The length alone makes it release
    // 1.19.
    std::string dat(static_cast<std::size_t>(len119), '\xAA');
    box.write("game.dat", dat);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E) + record(0x1F1, pattern(0x1F1), 0x5F));
    outcome r = list(box, {"check", "changes.118"});
    // The present values are worked out from pattern() at run time: record(0, value, 0).substr(10,
    // 2) is the value as two hex digits. With a file of a known but different release, the verdict
    // also names that release.
    EXPECT_EQ(r.out, "game.dat: 1,212,837 bytes, release 1.19\n" + counts("changes.118", 2, 0, 0, 2) +
                         "  conflict at 0x1F0: present " + record(0, pattern(0x1F0), 0).substr(10, 2) +
                         ", new 5E, found AA\n  conflict at 0x1F1: present " +
                         record(0, pattern(0x1F1), 0).substr(10, 2) +
                         ", new 5F, found AA\n"
                         "changes.118: does not fit: 2 positions hold neither the present nor the new value, so "
                         "game.dat is not the file this list was made for (game.dat is release 1.19); "
                         "zelvik-update would write wrong bytes\n");
    EXPECT_EQ(r.status, 3);
    // undo has to refuse the same file, since writing the list's present values over bytes it does
    // not describe would damage it. The comparison with dat afterwards covers both commands.
    outcome u = list(box, {"undo", "changes.118"});
    EXPECT_EQ(u.status, 3);
    EXPECT_NE(u.err.find("refused, nothing written"), std::string::npos) << u.err;
    EXPECT_TRUE(box.read("game.dat") == dat);
}

TEST(ListCheck, MoreConflictsThanAreShownAreCounted) {
    // Seven positions that hold neither value, listed from the highest:
    // the five lowest are shown, in ascending order.
    sandbox box;
    box.make_dat(len118);
    std::string l, shown;
    // Counts down, so the list runs from 0x61F0 to 0x1F0. A checker that showed conflicts in the
    // order of the list would show the wrong five.
    for (int k = 6; k >= 0; --k) {
        std::uint64_t pos = 0x1F0 + 0x1000 * static_cast<std::uint64_t>(k);
        // Flipping bit 0 for the present value and bit 1 for the new one gives two values that
        // differ from the byte in the file and from each other, whatever pattern() returns.
        l += record(pos, pattern(pos) ^ 1, pattern(pos) ^ 2);
    }
    // The expected lines go upwards from 0x1F0 to 0x41F0. The positions 0x51F0 and 0x61F0 are not
    // shown but are part of the 7 in the counts and the verdict.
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
    // undo puts its refusal into one sentence with the lowest conflict alone, and writes the
    // values with 0x in front, unlike the lines of check, so the expected text is built
    // separately.
    char first[80];
    std::snprintf(first, sizeof first, "(first at 0x1F0: present 0x%02X, new 0x%02X, found 0x%02X)",
                  pattern(0x1F0) ^ 1, pattern(0x1F0) ^ 2, pattern(0x1F0));
    EXPECT_NE(u.err.find(std::string("refused, nothing written: 7 positions of game.dat hold neither a present nor "
                                     "a new value of the list ") + first),
              std::string::npos)
        << u.err;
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
    // An error of one in the window's end would compare a record with the wrong byte or with none.
    // The last row needs the window to move more than once and ends at len118 - 1, where less than
    // a whole window is left to read.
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
        // The new value is the old byte with all bits flipped, so it differs from the old one and
        // each record counts as a change. A position read wrongly would then show up in the
        // counts.
        for (std::uint64_t pos : c.at) l += record(pos, pattern(pos), pattern(pos) ^ 0xFF);
        box.write("changes.118", l);
        std::uint64_t n = c.at.size();
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, game_118 + counts("changes.118", n, n, 0, 0) + "changes.118: fits: zelvik-update will change " +
                             std::to_string(n) + " bytes\n");
        EXPECT_EQ(r.status, 0);
    }
}

// Lists the updater would take without complaint although they do not say what their author meant.
// check must name the mistake and return 3 so that a script does not go on, and the line is
// searched for in the report because other lines vary from row to row.
TEST(ListCheck, MistakesTheUpdaterAcceptsAreFlagged) {
    // A correct record that rows put around their mistake, so that the mistake is what the verdict
    // turns on.
    const std::string ok = record(0x1F0, pattern(0x1F0), 0x5E);
    struct mistake_case {
        const char* name;
        std::string list;
        std::string line;  // a line the output must hold
    };
    // Repeats are counted per later record that gives another new value: 5E, 60, 61 at one
    // position make 2. The position named is the lowest, so 0x1F0 is given even where 0x1F5 is
    // repeated earlier in the list. The byte-order mark is a literal of its own because a hex
    // escape takes in all hex digits that follow, and 1F0 would become part of it.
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
         "  mistake: words after the record that ends the list (an offset of 0, or an offset word too short)\n"},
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
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", c.list);
        outcome r = list(box, {"check"});
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        // The status is the same for every mistake here, with or without conflicts, and the file
        // must stay as it was.
        EXPECT_EQ(r.status, 3) << r.out;
        expect_dat(box, len118, {});
    }
}

// Covers status 1: a list the updater would stop at before changing anything, and no list at all.
// In the latter case standard output holds just the line about game.dat.
TEST(ListCheck, RefusedAndMissingLists) {
    struct refused_case {
        const char* name;
        const char* list_name;
        std::string list;
        std::string out;
        int status;
        // The default lets rows leave the length out; the last row sets it to show that a missing
        // list is handled alike for another release.
        std::int64_t length = len118;  // of game.dat
    };
    // 0x127FA1 is 1,212,321, the length of the file itself and so the first offset outside it. The
    // UTF-16 rows pass their length (2 bytes of mark and 9 characters of 2 bytes make 20, or 18
    // without the mark) because of the NUL bytes. Their pieces are separate literals, since in
    // "\00" the second zero would belong to the escape.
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
        // A null name stands for a directory without a list. It has to be tested before the call,
        // as a string cannot be made from a null pointer.
        if (c.list_name) box.write(c.list_name, c.list);
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        expect_dat(box, c.length, {});
    }
}

// No release is 5,000 bytes long, so check cannot pick a list by the length and looks at those
// present. changes.118 is absent and is passed over without a word. One list that fits is enough
// for status 0, even with conflicts in the other.
TEST(ListCheck, UnknownLengthChecksEveryListBesideAndNamesTheOneThatFits) {
    sandbox box;
    box.make_dat(5000);
    // Neither 00 nor the new values 01 and 02 match the file at these two positions, so both
    // records count as conflicts.
    box.write("changes.107", record(0x10, 0x00, 0x01) + record(0x11, 0x00, 0x02));  // wrong present values
    box.write("changes.119", record(0x10, pattern(0x10), 0x01));
    outcome r = list(box, {"check"});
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
    EXPECT_EQ(r.status, 0);
}

// The list zelvik-update reads is the one that counts: a check of another
// one says which that is, and where the length cannot tell, the menu's
// answer is named, and several lists that fit are named as such.
TEST(ListCheck, TheListTheUpdaterReads) {
    // One correct record serves every list here, so the rows differ in the names of the lists, the
    // length of the file and the arguments, not in whether the list fits.
    const std::string one = record(0x10, pattern(0x10), 0x01);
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
        {"two lists fit a length that tells neither", 5000, {{"changes.118", one}, {"changes.119", one}}, {"check"},
         "changes.119: fits: zelvik-update will change 1 byte; answer 3 in zelvik-update's menu\n"
         "changes.118 fits game.dat\nchanges.119 fits game.dat\n"
         "the length of game.dat cannot tell changes.118 and changes.119 apart: answer zelvik-update's menu with "
         "the release you have\n",
         0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(c.length);
        for (auto& [name, text] : c.lists) box.write(name, text);
        outcome r = list(box, c.args);
        // The end of the output is compared, because the counts before it are covered by other
        // tests and these rows are about the closing advice.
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
        // In the FIFO row the writer runs in the background: opening a FIFO for writing waits
        // until someone opens it for reading, so a writer in the foreground would keep the program
        // from starting.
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
        bool node = list_command().front().ends_with("node");
        // The row that reads standard input still runs on these platforms; the FIFO row alone is
        // passed over.
        if ((windows_command(list_command()) || node) && c.listed_as != "-") continue;
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", l);
        // The word after the script becomes $0, so "$@" starts with the first word of the program.
        // Without the second "sh" the shell would drop that word.
        std::vector<std::string> cmd = {"sh", "-c", c.shell, "sh"};
        for (auto& w : list_command()) cmd.push_back(w);
        // The word check goes last, since the script adds the name of the list, "-" or "fifo",
        // after "$@".
        cmd.push_back("check");
        outcome r = box.run_program(cmd, nullptr, {}, false, {}, true);
        // The command started here is sh, whatever program it then runs, so the CR a Windows
        // program puts before each line feed is taken out by hand.
        if (windows_command(list_command())) r.out = without_cr_before_lf(r.out);
        // The first 11 characters of the verdict are "changes.118", the name the list is reported
        // under, and are replaced by "-" or "fifo". The second changes.118, in the brackets, is
        // the file the updater reads and must stay.
        EXPECT_EQ(r.out, game_118 + counts(c.listed_as.c_str(), 1, 1, 0, 0) +
                             std::string(verdict).replace(0, 11, c.listed_as));
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A directory, named where a file belongs, is named as one, status 1, in
// every command; a message never ends in "Success".
TEST(ListCommands, ADirectoryIsNamedAsOne) {
    struct dir_case {
        std::vector<std::string> args;
        std::string err;
    };
    const dir_case cases[] = {
        {{"check", "-g", "d"}, "zelvik-list: cannot open d: Is a directory (name the game's file, not its folder)\n"},
        {{"undo", "-g", "d", "changes.118"},
         "zelvik-list: cannot open d: Is a directory (name the game's file, not its folder)\n"},
        {{"check", "d"}, "zelvik-list: cannot open d: Is a directory (name the list, not its folder)\n"},
        {{"undo", "d"}, "zelvik-list: cannot open d: Is a directory (name the list, not its folder)\n"},
        {{"make", "d", "game.dat"}, "zelvik-list: cannot open d: Is a directory (name a file, not a folder)\n"},
        {{"make", "game.dat", "d"}, "zelvik-list: cannot open d: Is a directory (name a file, not a folder)\n"},
    };
    for (auto& c : cases) {
        std::string named;
        for (auto& a : c.args) named += a + " ";
        SCOPED_TRACE(named);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
        // A real directory beside a sound game.dat and a list that fits, so the directory is the
        // one thing that can make the command fail.
        fs::create_directory(box.game / "d");
        outcome r = list(box, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        expect_dat(box, len118, {});
    }
}

// check only reads: a GAME.DAT it may not read gets a hint about reading.
TEST(ListCheck, AGameDatTheUserMayNotReadGetsAHintAboutReading) {
    if (windows_command(list_command())) GTEST_SKIP() << "a file that its user may not read is a POSIX matter";
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    fs::permissions(box.game / "game.dat", fs::perms::owner_write);
    // Run as an ordinary user because root may read a file whatever its permission bits say, and
    // the refusal would not happen.
    outcome r = list(box, {"check"}, true);
    EXPECT_EQ(r.err, "zelvik-list: cannot open game.dat: Permission denied (this user may not read it: check its "
                     "permissions)\n");
    EXPECT_EQ(r.status, 1);
}

// The updater has to write game.dat but check does not. If check opened the file for writing as
// well, an ordinary user could not check a read-only file, and this test would fail.
TEST(ListCheck, ReadOnlyGameDatIsCheckedByAnOrdinaryUser) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    fs::permissions(box.game / "game.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    outcome r = list(box, {"check"}, true);
    EXPECT_EQ(r.out, game_118 + counts("changes.118", 1, 1, 0, 0) + "changes.118: fits: zelvik-update will change 1 byte\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

// Without a known length, undo takes back the one list beside GAME.DAT
// that is applied whole, and names it.
TEST(ListUndo, AnUnknownLengthUndoesTheOneListApplied) {
    sandbox box;
    // Byte 0x10 holds 01, the new value of changes.119. changes.107 gives 00 and 02 for it, so
    // that list is in conflict and must not be the one chosen.
    box.write("game.dat", dat_with(5000, {{0x10, 0x01}}));
    box.write("changes.107", record(0x10, 0x00, 0x02));  // holds neither of its values
    box.write("changes.119", record(0x10, pattern(0x10), 0x01));
    outcome r = list(box, {"undo"});
    EXPECT_EQ(r.out, "game.dat: restored 1 byte from changes.119\n");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_dat(box, 5000, {});
    // Now none is applied: undo asks which list to take back.
    outcome again = list(box, {"undo"});
    EXPECT_EQ(again.status, 2);
    // rfind with a start of 0 can match nowhere but at the beginning, so this tests that standard
    // error starts with the text and allows the usage lines after it.
    EXPECT_EQ(again.err.rfind("zelvik-list: game.dat: 5,000 bytes, not the length of a known release: name the "
                              "list to undo",
                              0),
              0u)
        << again.err;
    expect_dat(box, 5000, {});
}

// The file holds one position that can be undone and one in conflict. Without --force undo must
// leave both, since half an undo would be a third state of the file; with it both get their
// present values, whatever they held.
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
            // The text stops at "hold" so that it matches "holds" as well; the number 1 is what
            // matters.
            EXPECT_NE(r.err.find("1 position of game.dat hold"), std::string::npos) << r.err;
            expect_dat(box, len118, {{0x1F0, 0x5E}, {0x1F1, 0x01}});
        }
    }
}

// A list whose records do not say what the update replaced: undo refuses
// it, names the first such record and writes nothing; --force restores the
// present values as the list gives them.
TEST(ListUndo, RefusesAListThatHidesTheBytesItReplaced) {
    // The sound record around which each row puts its faulty one. Where the faulty record comes
    // second, undo must read past this one before it refuses, and must not have written it back by
    // then.
    const std::string good = record(0x1F0, pattern(0x1F0), 0x5E);
    struct hide_case {
        const char* name;
        std::string list;
        std::string err;  // what the refusal says after "changes.118: refused, nothing written: "
    };
    const std::string tail =
        "; undoing it could write wrong bytes (restore GAME.BAK, or --force restores the present values anyway)\n";
    // The words are read in threes, without regard to line ends. In the row with a missing column,
    // record 1 is "00000900:", "29" and "000001F0:", so record 2 starts with the present value of
    // the sound record, and that value is what the message shows as its offset word.
    const hide_case cases[] = {
        {"a present value of a letter that is no digit", good + "00000900: GB 29\r\n",
         "record 2 has a present value that is not two hex digits, \"GB\", so the byte it replaced is not known"},
        {"a present value written 0xA9", good + "00000900: 0xA9 29\r\n",
         "record 2 has a present value that is not two hex digits, \"0xA9\", so the byte it replaced is not known"},
        {"a present value of question marks", "00000900: ?? 29\r\n" + good,
         "record 1 has a present value that is not two hex digits, \"??\", so the byte it replaced is not known"},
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
        // The list is applied by the updater itself, so undo meets the file such a list really
        // leaves behind. Fatal, as the rest makes sense after a successful update alone.
        ASSERT_EQ(box.run(nullptr).status, 0);  // the update, which never compares
        // Taken from the file rather than worked out, because what the updater writes for a
        // malformed record is not the subject of this test.
        std::string updated = box.read("game.dat");
        outcome r = list(box, {"undo"});
        EXPECT_EQ(r.err, "zelvik-list: changes.118: refused, nothing written: " + c.err + tail);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(box.read("game.dat") == updated) << "undo wrote after refusing";
        outcome forced = list(box, {"undo", "--force"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        // The number of bytes differs from row to row, so the start of the report is all that is
        // compared.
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
            // The position 0x1F1 keeps its old byte although the list names it. That is the 1 that
            // "already held the present value" in the report, next to the 1 byte restored at
            // 0x1F0.
            box.write("game.dat", dat_with(len118, {{0x1F0, held}}));
            // The second record gives 5E as present value, which is what the first one wrote and
            // not what the game shipped with. Undoing record by record from the top would leave 5E
            // in the file.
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

TEST(ListRoundTrip, MoreThan16384RecordsInOneChunkOfGameDat) {
    // 20,000 positions in one 64 KiB chunk of GAME.DAT, with positions named
    // twice both among the first 16,384 records and after them: three with a
    // different new value (the lowest at pos(50)), two repeated verbatim (one
    // of them lower still), which are not counted.
    auto pos = [](int i) { return std::uint64_t{0x10000} + 3 * static_cast<std::uint64_t>(i) + 1; };
    // The masks 5A and A5 are each other's complement, so old byte, first new value and second new
    // value differ at every position.
    auto nv = [](std::uint64_t p) { return static_cast<unsigned>(pattern(p) ^ 0x5A); };
    auto nv2 = [](std::uint64_t p) { return static_cast<unsigned>(pattern(p) ^ 0xA5); };
    auto plain = [&](int i) { return record(pos(i), pattern(pos(i)), nv(pos(i))); };
    // The second record for a position takes the first one's new value as its present value, as if
    // two changes had been made one after the other.
    auto again = [&](int i) { return record(pos(i), nv(pos(i)), nv2(pos(i))); };
    std::string l;
    for (int i = 0; i < 200; ++i) l += plain(i);
    // These are records 201 and 202, well inside the first 16,384. The three added after the loop
    // are records 20,003 to 20,005. In total 200 + 2 + 19,800 + 3 = 20,005 records name 20,000
    // positions.
    l += again(100) + plain(2);
    for (int i = 200; i < 20000; ++i) l += plain(i);
    l += again(50) + plain(5) + again(19000);
    std::vector<change> last, firsts;  // the bytes after this list and after one with its first new values
    for (int i = 0; i < 20000; ++i) {
        // Positions 2 and 5 are missing here because their second record is the same as the first
        // and leaves the same byte.
        bool twice = i == 50 || i == 100 || i == 19000;
        last.push_back({pos(i), static_cast<unsigned char>(twice ? nv2(pos(i)) : nv(pos(i)))});
        firsts.push_back({pos(i), static_cast<unsigned char>(nv(pos(i)))});
    }
    const std::string mistake =
        "  mistake: a position named twice with different new values: the later one is written, first at 0x10097 "
        "(3 times)\n"
        "changes.118: does not fit: the list has mistakes that zelvik-update would not report; have it corrected\n";
    // Ties the address written into the message above to the formula, so a change to pos() fails
    // here and not in a long comparison.
    ASSERT_EQ(pos(50), 0x10097u);

    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", l);
    outcome c = list(box, {"check"});
    // No position is in conflict, and yet the status is 3 because of the mistakes. The address
    // named is pos(50), although the verbatim repeats at pos(2) and pos(5) lie lower.
    EXPECT_EQ(c.out, game_118 + counts("changes.118", 20005, 20000, 0, 0) + mistake);
    EXPECT_EQ(c.status, 3);

    outcome u = box.run(nullptr);
    EXPECT_EQ(u.status, 0);
    expect_dat(box, len118, last);
    c = list(box, {"check"});
    // Applying the list does not clear its mistakes: the counts move from "will change" to
    // "already hold", and the verdict stays the same.
    EXPECT_EQ(c.out, game_118 + counts("changes.118", 20005, 0, 20000, 0) + mistake);

    // Undo from the last new values, and from the first ones: each puts
    // back the present value of a position's first record.
    for (auto* held : {&last, &firsts}) {
        SCOPED_TRACE(held == &last ? "last new values" : "first new values");
        // Writes the whole file anew, so the second round does not depend on what the undo of the
        // first one left.
        box.write("game.dat", dat_with(len118, *held));
        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.out, "game.dat: restored 20,000 bytes from changes.118\n");
        EXPECT_EQ(back.status, 0) << back.err;
        expect_dat(box, len118, {});
    }
}

TEST(ListMake, Refusals) {
    // Makes a file of a given length without writing its contents: an empty file is created and
    // then extended, which reads as zeros. Where the file system supports holes, the files over 4
    // GiB take next to no space.
    auto sparse = [](const sandbox& box, const char* name, std::uint64_t len, std::uint64_t at) {
        {
            std::ofstream(box.game / name, std::ios::binary);
            fs::resize_file(box.game / name, len);
        }
        if (at) {
            // Opened for reading and writing, since opening for writing alone would empty the file
            // that was just extended.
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
    // Two bytes longer than 4 GiB, so the differing byte at 0x100000000, the first offset that
    // needs more than 32 bits, lies inside the file.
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
        // Byte 0 has a flag of its own because a new_at of 0 means that no byte is set. A newly
        // opened stream stands at byte 0, so no seek is needed.
        if (c.at_zero) {
            std::fstream f(box.game / "new.dat", std::ios::binary | std::ios::in | std::ios::out);
            f.put('\x01');
        }
        outcome r = make(box, "old.dat", "new.dat");
        // Standard output must be empty even on refusal, because it is usually sent to a file and
        // a partial list there could be taken for a whole one.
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
    // Each input is made unreadable in turn by being called changes.*, while the other keeps a
    // name the shim leaves alone. Both have the same length and differ in the last byte, so make
    // cannot settle the matter without reading them.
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
        // One byte longer than the highest position in the table, 0x1000001, which makes that
        // position the last byte of both files.
        std::string a(0x1000002, '\0'), b = a;
        b[0x10] = '\x11';
        b[c.at] = '\x22';
        box.write("old.dat", a);
        box.write("new.dat", b);
        outcome r = make(box, "old.dat", "new.dat");
        // The width holds for the whole list: one difference at or above 0x1000000 gives the
        // record for 0x10 ten digits as well, and the end record with it. The updater skips the
        // first two characters of the word, so 01000000 would be read as 000000.
        EXPECT_EQ(r.out, c.list + end_of_list(a, b, c.at < 0x1000000 ? 8 : 10));
        EXPECT_EQ(r.status, 0);

        // The length is no release's: the menu's second answer is 1.18.
        box.write("game.dat", a);
        box.write("changes.118", r.out);
        // A comparison with the expected text alone would not show that the wide form works, so
        // the list is applied and the result compared with NEW.
        outcome u = box.run("2\n");
        EXPECT_TRUE(u.out.ends_with("Update finished.\n")) << u.out;
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(box.read("game.dat") == b) << "the update did not give NEW";
    }
}

// Status 2 is for a command line that cannot be carried out as written, 1 for a file that cannot
// be opened. The sandbox starts without a game.dat, so the rows with status 2 also show that the
// arguments are judged before any file is missed.
TEST(ListUsage, StatusesAndMessages) {
    struct usage_case {
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // expected start of standard output
        const char* err_has;     // expected in standard error
    };
    // The rows for nothing.dat give the option in three spellings, "-g FILE", "--game=FILE" and
    // "-gFILE"; the end of the test adds "--game FILE". Each has to reach the same message about
    // the same name.
    const usage_case cases[] = {
        {{}, 2, "", "no command given"},
        {{"frobnicate"}, 2, "", "unknown command frobnicate"},
        {{"check", "-x"}, 2, "", "unknown option -x for check"},
        {{"check", "-g"}, 2, "", "option -g needs a file"},
        {{"make", "-g", "x", "y"}, 2, "", "unknown option -g for make"},
        {{"make", "old.dat"}, 2, "", "make takes two files"},
        {{"undo", "a", "b"}, 2, "", "undo takes one list"},
        {{"check", "--force"}, 2, "", "unknown option --force for check"},
        {{"--help"}, 0, "usage: zelvik-list check [-g FILE] [--verdict] [LIST...]\n", ""},
        {{"backup", "a", "b"}, 2, "", "backup takes one list"},
        {{"backup", "--anyway"}, 2, "", "unknown option --anyway for backup"},
        {{"restore", "--force"}, 2, "", "unknown option --force for restore"},
        {{"undo", "--verdict"}, 2, "", "unknown option --verdict for undo"},
        {{"--version"}, 0, "zelvik-list 1.", ""},
        {{"check", "-g", "nothing.dat"}, 1, "", "cannot open nothing.dat"},
        {{"check", "--game=nothing.dat"}, 1, "", "cannot open nothing.dat"},
        {{"undo", "-gnothing.dat"}, 1, "", "cannot open nothing.dat"},
    };
    for (auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        sandbox box;
        outcome r = list(box, c.args);
        EXPECT_EQ(r.status, c.status);
        // An empty out_starts compares two empty strings, so such rows say nothing about standard
        // output. In the same way an empty err_has is found in any text.
        EXPECT_EQ(r.out.substr(0, std::string(c.out_starts).size()), c.out_starts);
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: zelvik-list"), std::string::npos) << r.err;
        }
    }
    // undo of a game.dat of unknown length needs a list named.
    sandbox box;
    box.make_dat(5000);
    outcome r = list(box, {"undo"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("name the list to undo"), std::string::npos) << r.err;
    // -g names a game.dat elsewhere, whose list lies beside it.
    fs::create_directory(box.game / "elsewhere");
    // The game directory itself now holds a game.dat of 5,000 bytes and no list, so status 0 can
    // come about only if both the game file and its list are taken from elsewhere.
    box.write("elsewhere/game.dat", dat_with(len118, {}));
    box.write("elsewhere/changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    r = list(box, {"check", "--game", "elsewhere/game.dat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(ListOutput, StandardOutputThatCannotBeWrittenIsAFileProblem) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // The program's standard output goes to /dev/full, where every write
    // fails for want of space.
    std::vector<std::string> to_full = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    for (auto& w : list_command()) to_full.push_back(w);
    const std::vector<change> applied = {{0x1F0, 0x5E}};
    struct full_case {
        std::vector<std::string> args;
        const char* err;            // the start of standard error
        // Differs from row to row: check and make leave the applied change in place, while undo
        // has restored the old byte by the time its report fails.
        std::vector<change> after;  // game.dat afterwards
    };
    const full_case cases[] = {
        {{"check"}, "zelvik-list: writing to standard output failed\n", applied},
        // The bytes are restored before the report that cannot be written.
        {{"undo"}, "zelvik-list: writing to standard output failed\n", {}},
        {{"make", "old.dat", "new.dat"}, "zelvik-list: writing the list failed: No space left on device\n", applied},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        sandbox box;
        box.write("game.dat", dat_with(len118, applied));
        box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
        box.write("old.dat", "abc");
        box.write("new.dat", "abd");
        outcome r = box.run_program(to_full, nullptr, c.args);
        // A script that reads the status must learn that the output was lost, even for undo, whose
        // work on game.dat is complete.
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        expect_dat(box, len118, c.after);
    }
}

}  // namespace
