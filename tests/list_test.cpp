// End-to-end tests of zelvik-list: each case runs the built program (or the
// command in ZELVIK_LIST, for example "wine /path/zelvik-list.exe") in a
// fresh game directory, with the updater beside it where a case needs it,
// and checks standard output, the exit status and the bytes of game.dat.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

outcome list(const sandbox& box, const std::vector<std::string>& args, bool as_nobody = false) {
    return box.run_program(list_command(), nullptr, args, as_nobody, {}, true);
}

// make's output is a file: kept byte for byte, CR LF included.
outcome make(const sandbox& box, const std::string& old_name, const std::string& new_name) {
    return box.run_program(list_command(), nullptr, {"make", old_name, new_name}, false, {}, false);
}

std::string record(std::uint64_t pos, unsigned present, unsigned nv, int digits = 8) {
    char b[40];
    std::snprintf(b, sizeof b, "%0*llX: %02X %02X\r\n", digits, static_cast<unsigned long long>(pos), present, nv);
    return b;
}

// The new bytes for n distinct positions scattered over a file of length len.
std::map<std::uint64_t, unsigned char> scattered(int n, std::int64_t len, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<std::uint64_t, unsigned char> d;
    while (static_cast<int>(d.size()) < n) {
        std::uint64_t pos = 1 + rng() % static_cast<std::uint64_t>(len - 1);
        d[pos] = static_cast<unsigned char>(pattern(pos) + 1 + rng() % 255);
    }
    return d;
}

std::vector<change> as_changes(const std::map<std::uint64_t, unsigned char>& d) {
    std::vector<change> c;
    for (auto [pos, v] : d) c.push_back({pos, v});
    return c;
}

std::string list_of(const std::map<std::uint64_t, unsigned char>& d) {
    std::string l;
    for (auto [pos, v] : d) l += record(pos, pattern(pos), v);
    return l;
}

std::string game_118 = "game.dat: 1,212,321 bytes, release 1.18\n";

// 10000 as 10,000.
std::string grouped(std::uint64_t n) {
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

std::string counts(const char* name, std::uint64_t records, std::uint64_t change, std::uint64_t already,
                   std::uint64_t conflicts) {
    auto g = grouped;
    std::uint64_t positions = change + already + conflicts;
    return std::string(name) + ": " + g(records) + (records == 1 ? " record" : " records") + " for " +
           g(positions) + (positions == 1 ? " position" : " positions") + "\n  " + g(change) +
           " will change (game.dat holds the present value)\n  " + g(already) +
           (already == 1 ? " already holds" : " already hold") + " the new value\n  " + g(conflicts) +
           (conflicts == 1 ? " conflict" : " conflicts") + " (game.dat holds neither)\n";
}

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
        EXPECT_TRUE(m.out == list_of(d)) << "make wrote another list";
        box.write("changes.118", m.out);

        std::string gn = grouped(static_cast<std::uint64_t>(n));
        outcome c = list(box, {"check"});
        EXPECT_EQ(c.out, game_118 + counts("changes.118", n, n, 0, 0) + "changes.118: fits: zelvik-update will change " +
                             gn + (n == 1 ? " byte\n" : " bytes\n"));
        EXPECT_EQ(c.status, 0);
        expect_dat(box, len118, {});  // check writes nothing

        outcome u = box.run(nullptr);
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(box.read("game.dat") == box.read("new.dat")) << "the update did not give NEW";

        c = list(box, {"check"});
        EXPECT_EQ(c.out, game_118 + counts("changes.118", n, 0, n, 0) + "changes.118: already applied: nothing to do\n");
        EXPECT_EQ(c.status, 0);

        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.out, "game.dat: restored " + gn + (n == 1 ? " byte" : " bytes") + " from changes.118\n");
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(box.read("game.dat") == box.read("old.dat")) << "undo did not give OLD back";

        EXPECT_EQ(list(box, {"check"}).status, 0);
    }
}

TEST(ListCheck, Verdicts) {
    auto d = scattered(4, len118, 7);
    std::vector<change> half;  // two of the four positions already changed
    for (auto [pos, v] : d)
        if (half.size() < 2) half.push_back({pos, v});
    struct check_case {
        const char* name;
        std::vector<change> applied;  // changes made to game.dat before the check
        std::string tail;             // expected end of standard output
        int status;
    };
    const check_case cases[] = {
        {"fits", {}, counts("changes.118", 4, 4, 0, 0) + "changes.118: fits: zelvik-update will change 4 bytes\n", 0},
        {"partly applied", half,
         counts("changes.118", 4, 2, 2, 0) + "changes.118: partly applied: run zelvik-update again to finish it\n", 0},
        {"already applied", as_changes(d),
         counts("changes.118", 4, 0, 4, 0) + "changes.118: already applied: nothing to do\n", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.applied));
        box.write("changes.118", list_of(d));
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, game_118 + c.tail);
        EXPECT_EQ(r.status, c.status);
        expect_dat(box, len118, c.applied);
    }
}

TEST(ListCheck, AnotherReleaseDoesNotFitAndStaysUntouched) {
    // A list for 1.18 against a GAME.DAT of 1.19 whose bytes differ.
    sandbox box;
    std::string dat(static_cast<std::size_t>(len119), '\xAA');
    box.write("game.dat", dat);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E) + record(0x1F1, pattern(0x1F1), 0x5F));
    outcome r = list(box, {"check", "changes.118"});
    EXPECT_EQ(r.out, "game.dat: 1,212,837 bytes, release 1.19\n" + counts("changes.118", 2, 0, 0, 2) +
                         "  conflict at 0x1F0: present " + record(0, pattern(0x1F0), 0).substr(10, 2) +
                         ", new 5E, found AA\n  conflict at 0x1F1: present " +
                         record(0, pattern(0x1F1), 0).substr(10, 2) +
                         ", new 5F, found AA\n"
                         "changes.118: does not fit: 2 positions hold neither the present nor the new value, so "
                         "game.dat is not the file this list was made for (game.dat is release 1.19); "
                         "zelvik-update would write wrong bytes\n");
    EXPECT_EQ(r.status, 3);
    outcome u = list(box, {"undo", "changes.118"});
    EXPECT_EQ(u.status, 3);
    EXPECT_NE(u.err.find("refused, nothing written"), std::string::npos) << u.err;
    EXPECT_TRUE(box.read("game.dat") == dat);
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
         "  mistake: an offset word not of the form the first one sets (two characters, its hex digits, a colon), "
         "first \"Comparing\" (2 times)\n"},
        {"present value of one digit", "000001F0: 4 5E\r\n", "  mistake: a present value that is not two hex digits, first \"4\"\n"},
        {"new value of three characters", "000001F0: 00 5EX\r\n",
         "  mistake: a new value that is not two hex digits, first \"5EX\"\n"},
        {"words after the end", ok + "00000000: 00 00\r\n" + record(0x1F1, pattern(0x1F1), 0x11),
         "  mistake: words after the record that ends the list (an offset of 0, or an offset word too short)\n"},
        {"last record cut short", ok + "000001F1: 00\r\n", "  mistake: a last record cut short: it is not applied\n"},
        {"same position twice", ok + record(0x1F0, 0x5E, 0x60),
         "  mistake: a position named twice with different new values: the later one is written, first at 0x1F0\n"},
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
        EXPECT_EQ(r.status, 3) << r.out;
        expect_dat(box, len118, {});
    }
}

TEST(ListCheck, RefusedAndMissingLists) {
    struct refused_case {
        const char* name;
        const char* list_name;
        std::string list;
        std::string out;
        int status;
    };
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
        {"no list", nullptr, "", game_118, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        if (c.list_name) box.write(c.list_name, c.list);
        outcome r = list(box, {"check"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        expect_dat(box, len118, {});
    }
}

TEST(ListCheck, UnknownLengthChecksEveryListBesideAndNamesTheOneThatFits) {
    sandbox box;
    box.make_dat(5000);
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
                         counts("changes.119", 1, 1, 0, 0) + "changes.119: fits: zelvik-update will change 1 byte\n"
                         "changes.119 fits game.dat\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ListCheck, ReadOnlyGameDatIsCheckedByAnOrdinaryUser) {
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    fs::permissions(box.game / "game.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    outcome r = list(box, {"check"}, true);
    EXPECT_EQ(r.out, game_118 + counts("changes.118", 1, 1, 0, 0) + "changes.118: fits: zelvik-update will change 1 byte\n");
    EXPECT_EQ(r.status, 0) << r.err;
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

TEST(ListMake, WideOffsetsWhenADifferenceLiesPast16MiB) {
    sandbox box;
    std::string a(0x1000002, '\0'), b = a;
    b[0x10] = '\x11';
    b[0x1000001] = '\x22';
    box.write("old.dat", a);
    box.write("new.dat", b);
    outcome r = make(box, "old.dat", "new.dat");
    EXPECT_EQ(r.out, "0000000010: 00 11\r\n0001000001: 00 22\r\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ListUsage, StatusesAndMessages) {
    struct usage_case {
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // expected start of standard output
        const char* err_has;     // expected in standard error
    };
    const usage_case cases[] = {
        {{}, 2, "", "no command given"},
        {{"frobnicate"}, 2, "", "unknown command frobnicate"},
        {{"check", "-x"}, 2, "", "unknown option -x for check"},
        {{"check", "-g"}, 2, "", "option -g needs a file"},
        {{"make", "-g", "x", "y"}, 2, "", "unknown option -g for make"},
        {{"make", "old.dat"}, 2, "", "make takes two files"},
        {{"undo", "a", "b"}, 2, "", "undo takes one list"},
        {{"check", "--force"}, 2, "", "unknown option --force for check"},
        {{"--help"}, 0, "usage: zelvik-list check [-g FILE] [LIST...]\n", ""},
        {{"--version"}, 0, "zelvik-list 1.", ""},
        {{"check", "-g", "nothing.dat"}, 1, "", "cannot open nothing.dat"},
    };
    for (auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        sandbox box;
        outcome r = list(box, c.args);
        EXPECT_EQ(r.status, c.status);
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
    box.write("elsewhere/game.dat", dat_with(len118, {}));
    box.write("elsewhere/changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    r = list(box, {"check", "--game", "elsewhere/game.dat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
