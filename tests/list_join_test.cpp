// End-to-end tests of zelvik-list join: lists made by make (or written by
// hand) are joined in a fresh game directory, the result is compared byte
// for byte with make's list from the start file to the file the lists
// make, and taken through check, the update, check and undo; collisions and
// refusals leave standard output empty and game.dat as it was.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

outcome list(const sandbox& box, const std::vector<std::string>& args) {
    return box.run_program(list_command(), nullptr, args, false, {}, true);
}

// A list on standard output is a file: kept byte for byte, CR LF included.
outcome listed(const sandbox& box, const std::vector<std::string>& args) {
    return box.run_program(list_command(), nullptr, args, false, {}, false);
}

std::string made(const sandbox& box, const std::string& old_name, const std::string& new_name) {
    outcome m = listed(box, {"make", old_name, new_name});
    EXPECT_EQ(m.status, 0) << m.err;
    return m.out;
}

std::vector<std::string> join_args(const std::vector<std::string>& lists) {
    std::vector<std::string> a = {"join"};
    a.insert(a.end(), lists.begin(), lists.end());
    return a;
}

// The files of the cases, all of release 1.18's length: the start, and
// what fixes made from it or from each other make of it. B gives 0x1F0 the
// same new value as A; C is made from A and changes 0x1F0 again.
const std::vector<change> A = {{0x1F0, 0x5E}, {0x300, 0x11}};
const std::vector<change> B = {{0x1F0, 0x5E}, {0x400, 0x22}};
const std::vector<change> C = {{0x1F0, 0x33}, {0x300, 0x11}, {0x500, 0x44}};
const std::vector<change> D = {{0x600, 0x01}, {0x127FA0, 0x02}};
// A run of three positions, and F, made from E, which changes the first
// and the last again.
const std::vector<change> E = {{0x200, 0xA1}, {0x201, 0xA2}, {0x202, 0xA3}};
const std::vector<change> F = {{0x200, 0xB1}, {0x201, 0xA2}, {0x202, 0xB3}};

std::vector<change> both(std::vector<change> a, const std::vector<change>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The files the cases name, beside game.dat.
void write_files(const sandbox& box) {
    box.write("S.dat", dat_with(len118, {}));
    box.write("A.dat", dat_with(len118, A));
    box.write("B.dat", dat_with(len118, B));
    box.write("C.dat", dat_with(len118, C));
    box.write("D.dat", dat_with(len118, D));
    box.write("E.dat", dat_with(len118, E));
    box.write("F.dat", dat_with(len118, F));
}

// A list's records without its end record and trailer, as a person writes
// one, with LF line ends.
std::string records_only(const std::string& made_list) {
    std::string out;
    std::size_t at = 0;
    while (at < made_list.size()) {
        std::size_t end = made_list.find("\r\n", at);
        std::string line = made_list.substr(at, end - at);
        if (line.rfind("00000000:", 0) == 0) break;
        out += line + "\n";
        at = end + 2;
    }
    return out;
}

TEST(ListJoin, RoundTripsAndTheListMakeWrites) {
    struct join_case {
        const char* name;
        // Each list: the files it is made from and to; to_hand: written
        // without its end record and trailer.
        struct from_to {
            const char* from;
            const char* to;
            bool by_hand;
        };
        std::vector<from_to> lists;
        std::vector<change> result;
    };
    const join_case cases[] = {
        {"two fixes at other positions", {{"S", "A", false}, {"S", "D", false}}, both(A, D)},
        {"a chain", {{"S", "A", false}, {"A", "C", false}}, C},
        {"the same value twice", {{"S", "A", false}, {"S", "B", false}}, both(A, B)},
        {"a list without a trailer that fits", {{"S", "A", false}, {"S", "D", true}}, both(A, D)},
        {"a hand-written list first", {{"S", "D", true}, {"S", "A", false}}, both(A, D)},
        {"a fix beside a chain", {{"S", "A", false}, {"S", "D", false}, {"A", "C", false}}, both(C, D)},
        {"a fix after a chain", {{"S", "A", false}, {"A", "C", false}, {"S", "D", false}}, both(C, D)},
        {"the same list twice", {{"S", "A", false}, {"S", "A", false}}, A},
        {"one list", {{"S", "B", false}}, B},
        {"a chain that changes a run's first and last bytes again", {{"S", "E", false}, {"E", "F", false}}, F},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        write_files(box);
        box.make_dat(len118);
        std::vector<std::string> names;
        for (const auto& l : c.lists) {
            std::string m = made(box, std::string(l.from) + ".dat", std::string(l.to) + ".dat");
            names.push_back("fix" + std::to_string(names.size() + 1) + ".118");
            box.write(names.back(), l.by_hand ? records_only(m) : m);
        }
        box.write("want.dat", dat_with(len118, c.result));

        outcome j = listed(box, join_args(names));
        ASSERT_EQ(j.status, 0) << j.err;
        EXPECT_EQ(j.err, "");
        EXPECT_TRUE(j.out == made(box, "S.dat", "want.dat")) << "join wrote another list than make:\n" << j.out;
        expect_dat(box, len118, {});  // join writes nothing
        box.write("changes.118", j.out);

        outcome k = list(box, {"check"});
        EXPECT_EQ(k.status, 0) << k.out;
        EXPECT_TRUE(k.out.ends_with("; GAME.DAT is byte for byte the file this list was made from\n")) << k.out;
        outcome u = box.run(nullptr);
        EXPECT_EQ(u.status, 0);
        expect_dat(box, len118, c.result);
        k = list(box, {"check"});
        EXPECT_EQ(k.status, 0) << k.out;
        EXPECT_TRUE(
            k.out.ends_with("changes.118: already applied: GAME.DAT is byte for byte the file this list makes\n"))
            << k.out;
        outcome back = list(box, {"undo"});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out.ends_with("; it is byte for byte the file the list was made from\n")) << back.out;
        expect_dat(box, len118, {});
    }
}

TEST(ListJoin, CollisionsAndRefusalsWriteNothing) {
    struct clash_case {
        const char* name;
        std::vector<change> game;  // game.dat: the pattern with these
        // The lists, in the order joined: a name and either a text or the
        // files make takes ("@FROM TO").
        std::vector<std::pair<std::string, std::string>> lists;
        int status;
        std::string err;
    };
    const std::string none = "zelvik-list: no list written\n";
    const clash_case cases[] = {
        {"a byte that another list changed",
         {{0x1F0, 0x4F}},
         {{"changes.lang", "000001F0: 4F 5E\r\n"}, {"changes.fix", "000001F0: 4F 60\r\n"}},
         3,
         "zelvik-list: changes.fix at 0001F0 wants 4F there, but changes.lang left 5E\n" + none},
        {"the list that changed it last is named, not the one before",
         {},
         {{"a.118", "@S A"}, {"d.118", "@S D"}, {"x.118", "000001F0: 17 77\r\n"}},
         3,
         "zelvik-list: x.118 at 0001F0 wants 17 there, but a.118 left 5E\n" + none},
        // A and then C change 0x1F0: the later one left the byte.
        {"of two lists that changed it, the later one is named",
         {},
         {{"a.118", "@S A"}, {"c.118", "@A C"}, {"x.118", "000001F0: 17 77\r\n"}},
         3,
         "zelvik-list: x.118 at 0001F0 wants 17 there, but c.118 left 33\n" + none},
        // a.118 changes only the byte before 0x1F0: the one at 0x1F0 is
        // game.dat's own.
        {"a list that changed the byte before is not named",
         {},
         {{"a.118", "000001EF: F8 5E\r\n"}, {"b.118", "000001F0: 4F 60\r\n"}},
         3,
         "zelvik-list: b.118 at 0001F0 wants 4F there, but game.dat holds 17\n" + none},
        {"a list without a trailer that does not fit",
         {},
         {{"a.118", "@S A"}, {"changes.fix", "00000700: 4F 5E\r\n"}},
         3,
         "zelvik-list: changes.fix at 000700 wants 4F there, but game.dat holds 07\n" + none},
        {"a chain in the wrong order",
         {},
         {{"c.118", "@A C"}, {"a.118", "@S A"}},
         3,
         "zelvik-list: c.118 at 0001F0 wants 5E there, but game.dat holds 17\n" + none},
        // C was made from the file A makes, but D comes between: the order
        // that joins is named (and joins, as the round trips show).
        {"a chain given after a fix that is not the list it follows",
         {},
         {{"d.118", "@S D"}, {"a.118", "@S A"}, {"c.118", "@A C"}},
         3,
         "zelvik-list: c.118 was made from the file that a.118 makes of game.dat alone, not from the file that "
         "d.118 and a.118 make of it in turn: put a.118 first and c.118 right after it\n" +
             none},
        // C's records fit (B leaves 0x1F0 as A does), but C was made from
        // A, a file this join does not pass through.
        {"a trailer from another file",
         {},
         {{"b.118", "@S B"}, {"c.118", "@A C"}},
         3,
         "zelvik-list: c.118 was made from another file than game.dat or the file that b.118 makes of it: its "
         "trailer names one of 1,212,321 bytes with another SHA-256\n" +
             none},
        {"a trailer from a file of another length",
         {},
         {{"small.118", "@small S.small"}},
         3,
         "zelvik-list: small.118 was made from another file than game.dat: its trailer names one of 4,096 bytes\n" +
             none},
        {"lists that change nothing",
         {},
         {{"a.118", "@S A"}, {"back.118", "@A S"}},
         3,
         "zelvik-list: the lists change nothing in game.dat (every byte they name already holds its new value)\n" +
             none},
        {"a list applied already, alone",
         A,
         {{"a.118", "@S A"}},
         3,
         "zelvik-list: the lists change nothing in game.dat (every byte they name already holds its new value)\n" +
             none},
        {"a list the updater refuses",
         {},
         {{"a.118", "@S A"}, {"far.118", "00FFFFF0: 00 01\r\n"}},
         3,
         "zelvik-list: far.118: refused: zelvik-update would stop and change nothing, since an offset lies at or past "
         "the end of GAME.DAT (1,212,321 bytes): \"00FFFFF0:\"\n" +
             none},
        {"a list that does not say what it replaced",
         {},
         {{"a.118", "@S A"}, {"odd.118", "00000600: 07 01\r\n00000700: 7 01\r\n"}},
         3,
         "zelvik-list: odd.118: refused: record 2 has a present value that is not two hex digits, \"7\", so the "
         "byte it replaced is not known\n" +
             none},
        {"a web page", {}, {{"page.118", "<html><body>Not found</body></html>\n"}}, 3,
         "zelvik-list: page.118: refused: it is not a change list: it starts with \"<html><body>Not ...\"\n" + none},
        {"a list that is not there", {}, {{"a.118", "@S A"}, {"nothing.118", ""}}, 1,
         "zelvik-list: cannot open nothing.118: "},
        // What check would not call fitting for itself is not folded into a
        // clean list that check then trusts. "@FROM TO-": the made list
        // with its first record taken out after it was made.
        {"a made list changed after it was made",
         {},
         {{"d.118", "@S D"}, {"a.118", "@S A-"}},
         3,
         "zelvik-list: a.118: refused: the list's trailer does not belong to its records (the list was changed "
         "after it was made): get the list again\n" +
             none},
        {"a list with a mistake the updater does not report",
         {},
         {{"a.118", "@S A"}, {"twice.118", "00000600: 07 01\r\n00000600: 07 02\r\n"}},
         3,
         "zelvik-list: twice.118: refused: it has a mistake that zelvik-update would not report: a position named "
         "twice with different new values: the later one is written\n" +
             none},
        {"a list without records", {}, {{"a.118", "@S A"}, {"empty.118", " \r\n\r\n"}}, 3,
         "zelvik-list: empty.118: refused: no records: nothing to do (is it the right file, or was it cut "
         "short?)\n" + none},
    };
    for (const clash_case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        write_files(box);
        std::string small = dat_with(len118, {}).substr(0, 4096);
        box.write("small", small);
        small[0x1F0] = 0x5E;
        box.write("S.small", small);
        std::string start = dat_with(len118, c.game);
        box.write("game.dat", start);
        std::vector<std::string> names;
        for (const auto& [name, text] : c.lists) {
            names.push_back(name);
            if (text.empty()) continue;
            if (text[0] != '@') {
                box.write(name, text);
                continue;
            }
            std::size_t space = text.find(' ');
            std::string from = text.substr(1, space - 1), to = text.substr(space + 1);
            bool edited = to.ends_with('-');
            if (edited) to.pop_back();
            auto file = [](const std::string& n) {
                return n.find('.') == std::string::npos && n != "small" ? n + ".dat" : n;
            };
            std::string list = made(box, file(from), file(to));
            if (edited) list.erase(0, list.find("\r\n") + 2);
            box.write(name, list);
        }
        outcome j = listed(box, join_args(names));
        EXPECT_EQ(j.status, c.status);
        EXPECT_EQ(j.out, "") << "a refused join wrote on standard output";
        if (c.status == 1)
            EXPECT_TRUE(j.err.starts_with(c.err)) << j.err;
        else
            EXPECT_EQ(j.err, c.err);
        EXPECT_TRUE(box.read("game.dat") == start) << "join changed game.dat";
    }
}

// "join changes.118 d.118 > changes.118": the shell empties changes.118
// before join starts. Join says so, and writes no list that silently lost a
// fix. Under Node, whose standard output is not the file, and under Wine,
// whose standard output redirected by a Linux shell has no Windows file
// identity, the emptied list is refused as a list without records.
TEST(ListJoin, AnOutputThatIsOneOfTheListsIsRefused) {
    sandbox box;
    write_files(box);
    box.make_dat(len118);
    box.write("changes.118", made(box, "S.dat", "A.dat"));
    box.write("d.118", made(box, "S.dat", "D.dat"));
    std::string line;
    for (const std::string& w : list_command()) line += "'" + w + "' ";
    for (const char* out : {"changes.118", "game.dat"}) {
        SCOPED_TRACE(out);
        outcome j = box.run_program({"sh", "-c", line + "join changes.118 d.118 > " + out}, nullptr);
        const std::vector<std::string> cmd = list_command();
        bool node = node_command(cmd);
        EXPECT_NE(j.status, 0);
        if (!node && !windows_command(cmd)) {
            EXPECT_EQ(j.err, std::string(out) == "game.dat"
                                 ? "zelvik-list: standard output is game.dat: the shell emptied it before join could "
                                   "read it; restore it from GAME.BAK (zelvik-list restore --anyway), and write the "
                                   "joined list under a name of its own\n"
                                 : "zelvik-list: standard output is changes.118, one of the lists: the shell emptied "
                                   "it before join could read it; get that list again, and write the joined list "
                                   "under a name of its own (then rename it)\n");
        }
        EXPECT_EQ(box.read(out), "") << "a list was written";
    }
}

// "join changes.118 d.118 >> changes.118": the shell leaves the file whole
// and join would write after its end. Join says that, not that the file
// was emptied, and writes nothing. (Under Node and Wine the program cannot
// tell its standard output's file, as above.)
TEST(ListJoin, AnOutputAppendedToOneOfTheListsIsRefusedAndLeftWhole) {
    const std::vector<std::string> cmd = list_command();
    if (node_command(cmd) || windows_command(cmd)) GTEST_SKIP() << "standard output's file is not known there";
    sandbox box;
    write_files(box);
    box.make_dat(len118);
    box.write("changes.118", made(box, "S.dat", "A.dat"));
    box.write("d.118", made(box, "S.dat", "D.dat"));
    std::string line;
    for (const std::string& w : cmd) line += "'" + w + "' ";
    for (const char* out : {"changes.118", "game.dat"}) {
        SCOPED_TRACE(out);
        const std::string before = box.read(out);
        outcome j = box.run_program({"sh", "-c", line + "join changes.118 d.118 >> " + out}, nullptr);
        EXPECT_EQ(j.status, 2);
        EXPECT_EQ(j.err, std::string(out) == "game.dat"
                             ? "zelvik-list: standard output is game.dat, which the joined list would be appended "
                               "to: nothing is written and game.dat is as it was; write the joined list under a "
                               "name of its own\n"
                             : "zelvik-list: standard output is changes.118, one of the lists, which the joined "
                               "list would be appended to: nothing is written and changes.118 is as it was; write "
                               "the joined list under a name of its own (then rename it)\n");
        EXPECT_TRUE(box.read(out) == before) << out << " changed";
    }
}

TEST(ListJoin, StandardInputAnotherGameDatAndUsage) {
    sandbox box;
    write_files(box);
    box.make_dat(len118);
    box.write("a.118", made(box, "S.dat", "A.dat"));
    box.write("d.118", made(box, "S.dat", "D.dat"));
    box.write("want.dat", dat_with(len118, both(A, D)));
    const std::string want = made(box, "S.dat", "want.dat");

    // A list from standard input, and a game.dat that -g names elsewhere.
    outcome j = box.run_program(list_command(), box.read("d.118").c_str(), {"join", "a.118", "-"}, false, {}, false);
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(j.out == want);
    fs::create_directory(box.game / "elsewhere");
    fs::rename(box.game / "game.dat", box.game / "elsewhere" / "game.dat");
    j = listed(box, {"join", "-g", "elsewhere/game.dat", "a.118", "d.118"});
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(j.out == want);

    struct usage_case {
        std::vector<std::string> args;
        int status;
        const char* err_has;
    };
    const usage_case cases[] = {
        {{"join"}, 2, "zelvik-list: join takes one list or more\nusage: zelvik-list check"},
        {{"join", "-g", "elsewhere/game.dat"}, 2, "join takes one list or more"},
        {{"join", "-x", "a.118"}, 2, "unknown option -x for join"},
        {{"join", "--force", "a.118"}, 2, "unknown option --force for join"},
        {{"join", "-", "a.118", "-"}, 2, "join reads standard input (-) once"},
        {{"join", "a.118"}, 1, "zelvik-list: cannot open game.dat"},
        {{"join", "-g", "nothing.dat", "a.118"}, 1, "zelvik-list: cannot open nothing.dat"},
    };
    for (const usage_case& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        outcome r = listed(box, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
    outcome h = list(box, {"--help"});
    EXPECT_NE(h.out.find("       zelvik-list join  [-g FILE] LIST...\n"), std::string::npos) << h.out;
}

TEST(ListJoin, AnOutputThatCannotBeWrittenIsAFileProblem) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::vector<std::string> to_full = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    for (auto& w : list_command()) to_full.push_back(w);
    sandbox box;
    write_files(box);
    box.make_dat(len118);
    box.write("a.118", made(box, "S.dat", "A.dat"));
    outcome r = box.run_program(to_full, nullptr, {"join", "a.118"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("zelvik-list: writing the list failed: No space left on device\n"
                                  "zelvik-list: no list written\n"))
        << r.err;
}

TEST(ListJoin, MemoryFollowsTheRecordsNotTheFile) {
    // Two lists of 10,000 records each over a sparse game.dat of 64 MiB,
    // some past 16 MiB, where the offsets take 8 digits: the join holds the
    // records, and reads the file a block at a time.
    constexpr int records = 10'000;
    const std::uint64_t len = std::uint64_t{64} << 20;
    sandbox box;
    for (const char* name : {"start.dat", "want.dat"}) {
        std::ofstream(box.game / name, std::ios::binary);
        fs::resize_file(box.game / name, len);
    }
    std::map<std::uint64_t, unsigned char> want;
    {
        std::mt19937 rng(28);
        std::string lists[2];
        char rec[40];
        for (int i = 0; i < 2 * records; ++i) {
            // The first list takes odd positions, the second even ones.
            std::uint64_t pos = 2 + 2 * (rng() % (len / 2 - 1)) + (i % 2 == 0);
            if (want.count(pos)) continue;
            unsigned char v = static_cast<unsigned char>(1 + rng() % 255);
            std::snprintf(rec, sizeof rec, "%010llX: 00 %02X\r\n", static_cast<unsigned long long>(pos), v);
            lists[i % 2] += rec;
            want[pos] = v;
        }
        box.write("one.lst", lists[0]);
        box.write("two.lst", lists[1]);
        std::fstream f(box.game / "want.dat", std::ios::binary | std::ios::in | std::ios::out);
        for (auto [pos, v] : want) f.seekp(static_cast<std::streamoff>(pos)).put(static_cast<char>(v));
    }
    ASSERT_GT(want.rbegin()->first, 0x1000000u);
    outcome j = box.run_measured(list_command(), nullptr, {"join", "-g", "start.dat", "one.lst", "two.lst"}, false);
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(j.out == made(box, "start.dat", "want.dat")) << "join wrote another list than make";
    std::printf("%zu records over a sparse 64 MiB game.dat: peak memory %ld KiB\n", want.size(), j.peak_kib);
    if (!sanitized) {
        EXPECT_LE(j.peak_kib, 16 * 1024);
    }
}

}  // namespace
