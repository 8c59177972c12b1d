// End-to-end tests: each case runs the built program in a fresh directory
// with its own game.dat and change list, and checks standard output byte for
// byte, the exit status and the bytes of game.dat afterwards.
//
// The program is started with the command in ZELVIK_UPDATE (words split at
// spaces, for example "wine /path/zelvik-update.exe"), or else the one that
// this build made.
#include "sandbox.h"

#include <sys/file.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string checking = "Checking your Zelvik-Version:\n";
const std::string hmm = checking + "Hmm... compatible version not found...\n";
const std::string menu =
    "\nWhich Zelvik-Version do you have?\n"
    "1.. Version 1.07 engl.\n"
    "2.. Version 1.18 engl.\n"
    "3.. Version 1.19 engl.\n"
    "0.. none of that.. abort.\n"
    "\nYour choice: ";
const std::string finished = "Update finished.\n";
const std::string no_release = "\nInstallation aborted.\n\n";
const std::string no_dat = "\nERROR in finding GAME.DAT\nInstallation aborted.\n\n";
const std::string unwritten = "\nERROR in writing GAME.DAT\nInstallation aborted.\n\n";

std::string found(const char* release) { return checking + "Version " + release + " found.\n"; }
std::string no_list(const char* name) {
    return std::string("\nERROR in finding DAT-file: ") + name + "\nInstallation aborted.\n\n";
}
std::string bad_list(const char* name, const std::string& why) {
    return std::string("\nERROR in reading DAT-file: ") + name + "\n" + why +
           "\nInstallation aborted.\n\n";
}

struct e2e_case {
    const char* name;
    std::int64_t dat;             // length of game.dat; -1: no game.dat
    const char* list_name;        // null: no change list
    std::string list;             // its text
    const char* input;            // standard input; null: empty
    std::string out;              // expected standard output
    int status;                   // expected exit status
    std::vector<change> changes;  // expected changes to game.dat
};

void run_case(const e2e_case& c) {
    SCOPED_TRACE(c.name);
    sandbox box;
    if (c.dat >= 0) box.make_dat(c.dat);
    if (c.list_name) box.write(c.list_name, c.list);
    outcome r = box.run(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    if (c.dat >= 0) expect_dat(box, c.dat, c.changes);
}

const std::string one_record = "000001F0: 4F 5E\n";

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

TEST(Run, LengthOneByteOffAsksAndEmptyAnswerAborts) {
    for (std::int64_t len : {len107, len118, len119})
        for (std::int64_t off : {-1, 1}) {
            e2e_case c{"one byte off", len + off, "changes.118", one_record, nullptr,
                       hmm + menu + no_release, 2, {}};
            run_case(c);
        }
    run_case({"empty game.dat", 0, nullptr, "", nullptr, hmm + menu + no_release, 2, {}});
}

TEST(Run, MenuAnswers) {
    const std::int64_t len = 5000;  // no release has this length
    const std::string asked = hmm + menu;
    const std::string long_answer = std::string("2").append(300, 'x').append("\n");
    auto chosen = [&](const char* name, const char* input, const char* list_name) {
        return e2e_case{name, len, list_name, one_record, input, asked + finished, 0, {{496, 0x5E}}};
    };
    auto refused = [&](const char* name, const char* input) {
        return e2e_case{name, len, "changes.118", one_record, input, asked + no_release, 2, {}};
    };
    const e2e_case cases[] = {
        chosen("1", "1\n", "changes.107"),
        chosen("2", "2\n", "changes.118"),
        chosen("3", "3\n", "changes.119"),
        chosen("3x", "3x\n", "changes.119"),
        chosen("leading spaces", "   \t 2\n", "changes.118"),
        chosen("no newline", "2", "changes.118"),
        chosen("only the first word", "1 3\n", "changes.107"),
        chosen("long answer", long_answer.c_str(), "changes.118"),
        refused("0", "0\n"),
        refused("abc", "abc\n"),
        refused("4", "4\n"),
        refused("-1", "-1\n"),
        refused("end of input", nullptr),
        refused("blank lines only", "\n\n  \n"),
    };
    for (auto& c : cases) run_case(c);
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

TEST(ChangeList, RecordForms) {
    const std::string ok = found("1.18") + finished;
    auto list = [&](const char* name, std::string text, std::vector<change> changes) {
        return e2e_case{name, len118, "changes.118", std::move(text), nullptr, ok, 0, std::move(changes)};
    };
    const e2e_case cases[] = {
        list("present value is not compared", "000001F0: 00 5E\n", {{496, 0x5E}}),
        list("several records in order", "00000010: 00 01\n00000020: 00 02\n00127FA0: 00 FF\n",
             {{16, 1}, {32, 2}, {0x127FA0, 0xFF}}),
        list("hex letters of either case", "000001fA: 00 aB\n000001Fb: 00 Cd\n000001EF: 00 eF\n",
             {{0x1FA, 0xAB}, {0x1FB, 0xCD}, {0x1EF, 0xEF}}),
        list("any white space, line structure ignored", "\t000001F0:\r\n4F \f 5E 000001F1:\v00\n\n 7\n",
             {{496, 0x5E}, {497, 0x70}}),
        list("width from the first word: three digits", "@@1F0: 00 11\n##1F1; 00 12\n",
             {{0x1F0, 0x11}, {0x1F1, 0x12}}),
        list("later word of eight characters gives a full offset", "000001F0: 00 11\n000001F1 00 22\n",
             {{0x1F0, 0x11}, {0x1F1, 0x22}}),
        list("later word of seven characters ends the list", "000001F0: 00 11\n00001F1 00 22\n"
             "000001F2: 00 33\n", {{0x1F0, 0x11}}),
        list("later word longer than the width: the rest is unused", "000001F0: 00 11\n000001F1:xyz 00 22\n",
             {{0x1F0, 0x11}, {0x1F1, 0x22}}),
        list("offset 0 ends the list", "00000010: 00 11\n00000000: 00 22\n00000020: 00 33\n", {{16, 0x11}}),
        list("first word of three characters ends the list", "1F: 00 22\n000001F0: 00 33\n", {}),
        list("first word of one character ends the list", "X 00 22\n", {}),
        list("same position twice: the later wins", "000001F0: 00 11\n000001F0: 00 22\n", {{496, 0x22}}),
        list("empty list", "", {}),
        list("white space only", " \n\t\r\n", {}),
        list("foreign characters count 0", "0000G1F0: 00 Z5\n000001F1: 00 5?\n",
             {{0x1F0, 0x05}, {0x1F1, 0x50}}),
        list("one-character new value is the high half", "000001F0: 00 5\n", {{496, 0x50}}),
        // A download cut off in the last word: that record is not applied.
        list("one-character new value at the very end is not applied", "000001F0: 00 11\n00000200: 8F 4",
             {{496, 0x11}}),
        list("record cut short after its present value", "000001F0: 00 11\n000001F1: 00", {{496, 0x11}}),
        list("record cut short after its offset", "000001F0: 00 11\n000001F1:", {{496, 0x11}}),
        list("no newline at the end", "000001F0: 00 11", {{496, 0x11}}),
        list("eight-digit width", "XX00000010: 00 11\nXX00127FA0: 00 22\n", {{16, 0x11}, {0x127FA0, 0x22}}),
        list("last byte of the file", "00127FA0: 00 AA\n", {{len118 - 1, 0xAA}}),
        // Ctrl-Z ends a text file where the lists were written, and ends a
        // list wherever the program runs.
        list("Ctrl-Z ends the list", "00000010: 00 11\n\x1A" "00000020: 00 22\n", {{16, 0x11}}),
        list("Ctrl-Z inside a record ends it unapplied", "00000010: 00 11\n00000020: 00\x1A 22\n", {{16, 0x11}}),
        // The value "1" that the Ctrl-Z ends is a record cut short.
        list("Ctrl-Z ends a word", "00000010: 00 11\n00000011: 00 1\x1A" "1\n", {{16, 0x11}}),
        list("trailing Ctrl-Z is harmless", "00000010: 00 11\r\n\x1A", {{16, 0x11}}),
    };
    for (auto& c : cases) run_case(c);
}

// --- the program never damages game.dat or claims success after a failure ---

TEST(ChangeList, WordsOfAnyLengthAreReadWhole) {
    const std::string ok = found("1.18") + finished;
    std::string present(5000, '4');
    std::string long_value = "5E" + std::string(10000, 'Z');
    std::string long_offset = "000001F1:" + std::string(70000, '9');  // spans two read blocks
    const e2e_case cases[] = {
        {"long present value", len118, "changes.118", "000001F0: " + present + " 5E\n000001F1: 00 11\n",
         nullptr, ok, 0, {{496, 0x5E}, {497, 0x11}}},
        {"long new value", len118, "changes.118", "000001F0: 00 " + long_value + "\n000001F1: 00 11\n",
         nullptr, ok, 0, {{496, 0x5E}, {497, 0x11}}},
        {"long later offset", len118, "changes.118", "000001F0: 00 11\n" + long_offset + " 00 22\n",
         nullptr, ok, 0, {{496, 0x11}, {497, 0x22}}},
    };
    for (auto& c : cases) run_case(c);
}

TEST(ChangeList, BadListWritesNothing) {
    const std::string past = "Offset at or past the end of GAME.DAT (1212321 bytes): ";
    const std::string wide = "The first offset word has more than 11 characters: ";
    auto bad = [&](const char* name, std::string text, const std::string& why) {
        return e2e_case{name,    len118, "changes.118", std::move(text), nullptr,
                        found("1.18") + bad_list("changes.118", why), 1, {}};
    };
    std::string long_first = std::string(60, '0') + "1:";
    const e2e_case cases[] = {
        bad("offset at the end", "00127FA1: 00 11\n", past + "\"00127FA1:\""),
        bad("offset past the end after good records",
            "00000010: 00 11\n00000020: 00 22\nFFFFFFFF: 00 33\n00000030: 00 44\n", past + "\"FFFFFFFF:\""),
        bad("first offset word of 12 characters", "0000000001F0 00 11\n", wide + "\"0000000001F0\""),
        bad("very long first offset word", long_first + " 00 11\n",
            wide + "\"" + long_first.substr(0, 44) + "...\""),
        // Bytes that do not print are quoted as \xNN, so a quote is never
        // shorter than the word it names.
        bad("NUL inside the first 11 bytes", std::string("000001F0:\0xyz 4F 5E\n", 21),
            wide + "\"000001F0:\\x00xyz\""),
        bad("NUL after the first 11 bytes", std::string("0000000001F0\0 4F 5E\n", 21),
            wide + "\"0000000001F0\\x00\""),
        bad("byte-order mark", "\xEF\xBB\xBF" "000001F0: 4F 5E\n", wide + "\"\\xEF\\xBB\\xBF000001F0:\""),
        bad("control characters and a backslash", "\x01\x7F\\" "000001F0: 4F 5E\n",
            wide + "\"\\x01\\x7F\\x5C000001F0:\""),
    };
    for (auto& c : cases) run_case(c);
}

TEST(ChangeList, EndlessFirstWordIsRefusedAtOnce) {
    // A list that is an endless stream without white space: the first word
    // is refused as soon as it is too long, and nothing more is read (a
    // program that read on would never end; bench/run.sh times the refusal).
    if (windows_program()) GTEST_SKIP() << "a link to /dev/zero is no file on Windows";
    sandbox box;
    box.make_dat(len118);
    fs::create_symlink("/dev/zero", box.game / "changes.118");
    std::string nuls;
    for (int i = 0; i < 44; ++i) nuls += "\\x00";
    outcome r = box.run(nullptr);
    EXPECT_EQ(r.out, found("1.18") + bad_list("changes.118", "The first offset word has more than 11 characters: \"" +
                                                               nuls + "...\""));
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

TEST(ChangeList, UnreadableListWritesNothing) {
    sandbox box;
    box.make_dat(len118);
    fs::create_directory(box.game / "changes.118");
    outcome r = box.run(nullptr);
    // Windows does not open a directory as a file at all.
    EXPECT_EQ(r.out, found("1.18") + (windows_program() ? no_list("changes.118")
                                                        : bad_list("changes.118",
                                                                   "The file could not be read to its end.")));
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

TEST(ChangeList, HighestEightDigitOffsetIsWritten) {
    // A sparse game.dat just over 4 GiB: the release is chosen in the menu.
    sandbox box;
    const std::uint64_t len = (std::uint64_t{1} << 32) + 1;
    {
        std::ofstream(box.game / "game.dat", std::ios::binary);
        fs::resize_file(box.game / "game.dat", len);
    }
    box.write("changes.118", "00FFFFFFFF: 00 AB\n0080000000: 00 CD\n");
    outcome r = box.run("2\n");
    EXPECT_EQ(r.out, hmm + menu + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(box.game / "game.dat"), len);
    std::ifstream f(box.game / "game.dat", std::ios::binary);
    char at[2] = {};
    f.seekg(0xFFFFFFFFll).read(at, 1);
    f.seekg(0x80000000ll).read(at + 1, 1);
    EXPECT_EQ(static_cast<unsigned char>(at[0]), 0xAB);
    EXPECT_EQ(static_cast<unsigned char>(at[1]), 0xCD);
}

// --- faults: every injected failure ends with a report and status 1 ---

// The fault shim is preloaded into this build's programs; it fits neither
// another command nor the sanitizer runtime.
bool shim_fits() { return !std::getenv("ZELVIK_UPDATE") && !std::getenv("ZELVIK_LIST") && !sanitized; }

#define skip_unless_shim_fits()                                                                      \
    do {                                                                                             \
        if (std::getenv("ZELVIK_UPDATE") || std::getenv("ZELVIK_LIST"))                            \
            GTEST_SKIP() << "the shim fits this build only";                                         \
        if (sanitized) GTEST_SKIP() << "the shim does not combine with the sanitizers";               \
    } while (0)

std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }
std::string game_118_line() { return "game.dat: 1,212,321 bytes, release 1.18\n"; }

// The lines of the shim's log of a run.
std::vector<std::string> log_lines(const fs::path& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// The number of spans the writer wrote on stream s of a log: each span is
// one positioned read of its bytes and one positioned write.
std::size_t spans_in(const std::vector<std::string>& log, char s) {
    std::size_t writes = 0;
    for (auto& l : log)
        if (l.size() >= 2 && l[0] == s && l.substr(1) == " write") ++writes;
    return writes;
}

// The failed operation of a log ("2 read FAIL"), and whether it was a read
// that joins a run to the span before it (a read right after a read).
struct failed_op {
    std::string line;
    bool joined_read = false;
};
failed_op failed_in(const std::vector<std::string>& log) {
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!log[i].ends_with(" FAIL")) continue;
        failed_op f{log[i]};
        for (std::size_t j = i; j-- > 0;)
            if (log[j][0] == log[i][0]) {
                f.joined_read = log[i].substr(1) == " read FAIL" && log[j].substr(1) == " read";
                break;
            }
        return f;
    }
    return {};
}

// Checks that every byte of game.dat is the one it held before a run or the
// one the run was to give it: nothing else was written.
void expect_between(const sandbox& box, const std::string& before, const std::string& after) {
    std::string got = box.read("game.dat");
    ASSERT_EQ(got.size(), before.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != before[i] && got[i] != after[i]) {
            ADD_FAILURE() << "game.dat byte " << i << " is " << int(static_cast<unsigned char>(got[i]))
                          << ", neither " << int(static_cast<unsigned char>(before[i])) << " nor "
                          << int(static_cast<unsigned char>(after[i]));
            return;
        }
}

// Runs cmd (a program and its arguments) through faults k = 1, 2, ... of one
// kind until a run meets none, each time in a fresh game directory that
// prepare fills. faulted(k, outcome, box, log) judges the runs that met
// their fault, log holding the shim's log of the operations on game.dat;
// clean(outcome, box) the last. Returns the number of faults injected.
template <class Prepare, class Faulted, class Clean>
int each_fault(const char* setting, const std::vector<std::string>& cmd, Prepare prepare, Faulted faulted,
               Clean clean) {
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failures_before = result->total_part_count();
    for (int k = 1;; ++k) {
        sandbox box;
        prepare(box);
        fs::path mark = box.root / "fault", log = box.root / "io.log";
        outcome r = box.run_program(cmd, nullptr, {}, false,
                                    {{"LD_PRELOAD", ZELVIK_FAULT_SHIM},
                                     {setting, std::to_string(k)},
                                     {"ZELVIK_FAULT_MARK", mark.string()},
                                     {"ZELVIK_IO_LOG", log.string()}});
        if (!fs::exists(mark)) {
            SCOPED_TRACE(std::string(setting) + "=" + std::to_string(k) + ", clean");
            clean(r, box);
            std::printf("%s: %d faults injected, run %d was clean\n", setting, k - 1, k);
            return k - 1;
        }
        faulted(k, r, box, log_lines(log));
        if (result->total_part_count() > failures_before) return k;  // one failed run tells enough
        if (k > 10000) {
            ADD_FAILURE() << "no clean run after 10000 faults";
            return k;
        }
    }
}

// The updater through faults, on a game.dat of release 1.18 and the list.
template <class Check>
int run_until_clean(const char* setting, const std::string& list, Check check) {
    return each_fault(
        setting, program_command(),
        [&](const sandbox& box) {
            box.make_dat(len118);
            box.write("changes.118", list);
        },
        check,
        [](const outcome& r, const sandbox&) {
            EXPECT_EQ(r.out, found("1.18") + finished);
            EXPECT_EQ(r.status, 0);
        });
}

const std::string three_records = "00000010: 00 11\n00001F00: 00 22\n00100000: 00 33\n";

// Where a list's records lie, and the spans the writer makes of them (the
// reads of each span): runs join the span before them across at most 4,096
// untouched bytes, and a span holds at most 65,536 bytes.
struct layout {
    const char* name;
    std::vector<std::uint64_t> at;
    std::vector<int> spans;
};

// Sixteen records 4,097 bytes apart from p = 0x20010, the last at p + 61455,
// then more at offsets from p: one at p + 65535 fills a span of exactly
// 65,536 bytes; one at p + 65536 would make it 65,537.
std::vector<std::uint64_t> from_p(const std::vector<std::uint64_t>& more) {
    const std::uint64_t p = 0x20010;
    std::vector<std::uint64_t> at;
    for (std::uint64_t i = 0; i < 16; ++i) at.push_back(p + i * 4097);
    for (auto m : more) at.push_back(p + m);
    return at;
}

const layout far_apart{"far apart", {0x10, 0x1F00, 0x100000}, {1, 1, 1}};
// Two adjacent positions (one run), one 0x7FE past them, one exactly 4,096
// past that; then two adjacent positions on either side of a 64 KiB edge
// (two runs, joined); then one alone.
const layout close_together{
    "close together", {0x1000, 0x1001, 0x1800, 0x2801, 0xFFFF, 0x10000, 0x100000}, {3, 2, 1}};
const layout at_span_limit{"at the span's size limit", from_p({65535, 65540}), {17, 1}};

const layout span_cases[] = {
    far_apart,
    close_together,
    at_span_limit,
    {"adjacent positions: one run", {0x1000, 0x1001}, {1}},
    {"4,096 bytes between: joined", {0x1000, 0x2001}, {2}},
    {"4,097 bytes between: two spans", {0x1000, 0x2002}, {1, 1}},
    {"a span of exactly 65,536 bytes", from_p({65535}), {17}},
    {"a record that would make it 65,537 bytes starts a span", from_p({65536}), {16, 1}},
    {"a run across the limit starts a span", from_p({65535, 65536}), {16, 1}},
};

// The new byte of a layout at pos (the pattern holds another one), and the
// list, with the file's true present values (which zelvik-list compares).
unsigned char new_at(std::uint64_t pos) { return static_cast<unsigned char>(~pattern(pos)); }

std::string list_for(const layout& l) {
    std::string text;
    char rec[32];
    for (auto pos : l.at) {
        std::snprintf(rec, sizeof rec, "%08X: %02X %02X\n", static_cast<unsigned>(pos), pattern(pos), new_at(pos));
        text += rec;
    }
    return text;
}

std::vector<change> changes_for(const layout& l) {
    std::vector<change> c;
    for (auto pos : l.at) c.push_back({pos, new_at(pos)});
    return c;
}

TEST(ChangeList, RunsCloseTogetherAreWrittenAsOneSpanUpToItsLimits) {
    // The bytes tell that every record is written and the bytes between the
    // runs of a span are written back as they were; the shim's log (with this
    // build's program) tells how many spans the runs made.
    for (const layout& l : span_cases) {
        SCOPED_TRACE(l.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", list_for(l));
        fs::path log = box.root / "io.log";
        std::vector<std::pair<std::string, std::string>> env;
        if (shim_fits()) env = {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_IO_LOG", log.string()}};
        outcome r = box.run(nullptr, {}, false, env);
        EXPECT_EQ(r.out, found("1.18") + finished);
        EXPECT_EQ(r.status, 0);
        expect_dat(box, len118, changes_for(l));
        // Each span is one positioned read and one positioned write.
        if (shim_fits()) {
            EXPECT_EQ(spans_in(log_lines(log), '2'), l.spans.size());
        }
    }
}

TEST(Faults, FailedGameDatOperationGivesTheReportOfItsStage) {
    skip_unless_shim_fits();
    std::set<std::string> failed;  // the kinds of operation made to fail
    for (const layout* l : {&far_apart, &close_together, &at_span_limit}) {
        SCOPED_TRACE(l->name);
        const std::string before = dat_with(len118, {}), after = dat_with(len118, changes_for(*l));
        int injected = run_until_clean("ZELVIK_FAIL_IO", list_for(*l),
                                       [&](int k, const outcome& r, const sandbox& box,
                                           const std::vector<std::string>& log) {
            SCOPED_TRACE("ZELVIK_FAIL_IO=" + std::to_string(k));
            // The stage is that of the failed operation: the detection stage's
            // stream (1); the second stream while its length is measured, by a
            // seek to the end and one back (nothing written yet: the file cannot
            // be used); or the writing, from the seek to the first span on.
            std::string stage = "none";
            int ops = 0, seek_end = 0;  // stream 2's operations, and which one sought its end
            for (auto& l : log) {
                if (l.starts_with("2 ")) {
                    ++ops;
                    if (!seek_end && l.starts_with("2 seek-end")) seek_end = ops;
                }
                if (!l.ends_with(" FAIL")) continue;
                failed.insert(l.substr(2, l.size() - 7));
                stage = l[0] == '1' ? "detect" : seek_end && ops <= seek_end + 1 ? "open" : "write";
                break;
            }
            const std::string want = stage == "detect" ? checking + no_dat
                                     : stage == "open" ? found("1.18") + no_dat
                                                       : found("1.18") + unwritten;
            EXPECT_NE(stage, "none");
            EXPECT_EQ(r.out, want);
            EXPECT_EQ(r.status, 1);
            // Each byte is old or new: a failed read never puts made-up bytes
            // between two records.
            if (stage != "write") {
                expect_dat(box, len118, {});
            } else {
                expect_between(box, before, after);
            }
            // A rerun finishes the job.
            outcome again = box.run(nullptr);
            EXPECT_EQ(again.out, found("1.18") + finished);
            EXPECT_EQ(again.status, 0);
            EXPECT_TRUE(box.read("game.dat") == after) << "the rerun did not finish the update";
        });
        EXPECT_GT(injected, 10);  // the run has that many operations on game.dat
    }
    // Every kind of operation the program does on game.dat, the positioned
    // reads and writes included, was made to fail once at least.
    EXPECT_EQ(failed, (std::set<std::string>{"seek-end", "seek", "read", "write", "flush", "fsync", "close"}));
}

TEST(Faults, DataIsForcedToDiskAfterTheLastWriteAndBeforeSuccess) {
    skip_unless_shim_fits();
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", three_records);
    fs::path log = box.root / "io.log";
    outcome r = box.run(nullptr, {}, false,
                        {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_IO_LOG", log.string()}});
    ASSERT_EQ(r.out, found("1.18") + finished);
    std::vector<std::string> lines = log_lines(log);
    auto last = [&](const std::string& l) {
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i] == l) return static_cast<long>(i);
        return -1L;
    };
    long write = last("2 write"), sync = last("2 fsync"), close = last("2 close"),
         done = last("out Update finished.");
    ASSERT_GE(write, 0);
    EXPECT_GT(sync, write) << "game.dat is not forced to disk after its last write";
    EXPECT_GT(close, sync);
    EXPECT_GT(done, sync) << "success is reported before the data is on disk";
}

// Where the pending writes' walk needs more room as it goes: one record in
// the first block of 64 KiB, then 20, 40 and 100 in later blocks, every
// other byte. A walk that grew its room between two spans once had the heap
// refuse it after the first span was written: a half-written GAME.DAT with
// the memory report.
const layout growing = [] {
    layout l{"room growing along the walk", {0x100}, {}};
    for (auto [base, n] : {std::pair{0x20000, 20}, {0x40000, 40}, {0x60000, 100}})
        for (int i = 0; i < n; ++i) l.at.push_back(static_cast<std::uint64_t>(base + 2 * i));
    return l;
}();

TEST(Faults, RefusedHeapNeverCrashesOrHalfApplies) {
    skip_unless_shim_fits();
    // Words of changing lengths need new blocks in every record, so that the
    // heap also refuses in the middle of the list. A refused block there once
    // left an offset word uncut: it read as offset 0, ended the list early,
    // and the run reported success with the later records not applied.
    struct heap_case {
        std::string list;
        std::vector<change> after;
    };
    const heap_case cases[] = {
        {"00000010: 00 11\n00001F00xyz: 00 22abc\n00100000: 00 33\n00100001:zz 00 44x\n",
         {{16, 0x11}, {0x1F00, 0x22}, {0x100000, 0x33}, {0x100001, 0x44}}},
        {list_for(growing), changes_for(growing)},
    };
    const std::string memory = "ERROR in allocating MEMORY!\n\n";
    for (auto& c : cases) {
        int injected = run_until_clean("ZELVIK_FAIL_ALLOC", c.list, [&](int k, const outcome& r, const sandbox& box,
                                                                        const std::vector<std::string>&) {
            SCOPED_TRACE("ZELVIK_FAIL_ALLOC=" + std::to_string(k));
            if (r.status == 0) {
                // A refusal that the program could work around.
                EXPECT_EQ(r.out, found("1.18") + finished);
                expect_dat(box, len118, c.after);
                return;
            }
            EXPECT_EQ(r.status, 1) << r.out;
            // The memory report, or the report of a file that could not be opened.
            bool reported = r.out.ends_with(memory) || r.out.ends_with(no_dat) ||
                            r.out.ends_with(no_list("changes.118"));
            EXPECT_TRUE(reported) << r.out;
            expect_dat(box, len118, {});
        });
        EXPECT_GT(injected, 10);
    }
}

TEST(Faults, FailedReadOfTheListWritesNothing) {
    skip_unless_shim_fits();
    sandbox box;
    box.make_dat(len118);
    box.write("changes.118", one_record);
    outcome r = box.run(nullptr, {}, false,
                        {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_FAIL_LIST_READ", "1"}});
    EXPECT_EQ(r.out, found("1.18") + bad_list("changes.118", "The file could not be read to its end."));
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

// --- zelvik-list under the same faults ---

// zelvik-list's command with its arguments.
std::vector<std::string> zelvik_list(const std::vector<std::string>& args) {
    std::vector<std::string> cmd = list_command();
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

// What a successful undo prints: the positions it restored (those that held
// the new value) and the ones that held the present value already.
std::string restored(int n, int already) {
    std::string s = "game.dat: restored " + std::to_string(n) + (n == 1 ? " byte" : " bytes") + " from changes.118";
    if (already) s += " (" + std::to_string(already) + " already held the present value)";
    return s + "\n";
}

// A diagnostic of zelvik-list about the file named.
void expect_diagnostic(const outcome& r, const std::string& file) {
    EXPECT_TRUE(r.err.starts_with("zelvik-list: ") && r.err.ends_with("\n")) << r.err;
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
}

// A positioned read or write that a signal interrupts before it moves a
// byte is made again: the shim interrupts every one of them once.
TEST(Faults, InterruptedReadsAndWritesOfGameDatAreMadeAgain) {
    skip_unless_shim_fits();
    const layout& l = close_together;
    struct interrupt_case {
        const char* name;
        std::vector<std::string> cmd;
        std::vector<change> before, after;
        std::string out;
    };
    const interrupt_case cases[] = {
        {"update", program_command(), {}, changes_for(l), found("1.18") + finished},
        {"undo", zelvik_list({"undo"}), changes_for(l), {}, restored(static_cast<int>(l.at.size()), 0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.before));
        box.write("changes.118", list_for(l));
        fs::path mark = box.root / "fault";
        outcome r = box.run_program(c.cmd, nullptr, {}, false,
                                    {{"LD_PRELOAD", ZELVIK_FAULT_SHIM},
                                     {"ZELVIK_INTERRUPT_IO", "1"},
                                     {"ZELVIK_FAULT_MARK", mark.string()}});
        EXPECT_TRUE(fs::exists(mark)) << "no call was interrupted";
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        expect_dat(box, len118, c.after);
    }
}

TEST(Faults, ListUndoNeverSaysRestoredAfterAFailedOperation) {
    skip_unless_shim_fits();
    for (const layout* l : {&far_apart, &close_together, &at_span_limit}) {
        SCOPED_TRACE(l->name);
        const std::string original = dat_with(len118, {}), updated = dat_with(len118, changes_for(*l));
        const int records = static_cast<int>(l->at.size());
        int injected = each_fault(
            "ZELVIK_FAIL_IO", zelvik_list({"undo"}),
            [&](const sandbox& box) {
                box.write("game.dat", updated);
                box.write("changes.118", list_for(*l));
            },
            [&](int k, const outcome& r, const sandbox& box, const std::vector<std::string>& log) {
                SCOPED_TRACE("ZELVIK_FAIL_IO=" + std::to_string(k) + ": " + failed_in(log).line);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.status, 1);
                expect_diagnostic(r, "game.dat");
                expect_between(box, updated, original);
                // The same undo again restores the rest, and says how much
                // the failed one had done.
                std::string got = box.read("game.dat");
                int done = 0;
                for (auto pos : l->at) done += got[pos] == original[pos];
                outcome again = box.run_program(zelvik_list({"undo"}), nullptr);
                EXPECT_EQ(again.out, restored(records - done, done));
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_TRUE(box.read("game.dat") == original) << "the rerun did not finish the undo";
            },
            [&](const outcome& r, const sandbox& box) {
                EXPECT_EQ(r.out, restored(records, 0));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(box.read("game.dat") == original);
            });
        EXPECT_GT(injected, 10);
    }
}

// zelvik-list reports a refused allocation on standard error with its name,
// wherever it comes (in the reading of a list, in the writer, in a text of
// its own), and standard output carries no memory report. A refusal never
// comes between an undo's first write and its end: the file is the one it
// was, or restored whole with the words of success.
TEST(Faults, ListReportsRefusedHeapOnStandardErrorAndNeverAfterItsWrites) {
    skip_unless_shim_fits();
    const std::string original = dat_with(len118, {}), updated = dat_with(len118, changes_for(growing));
    std::string made;  // the list make writes, with its trailer
    {
        sandbox box;
        box.write("old.dat", original);
        box.write("game.dat", updated);
        outcome r = box.run_program(zelvik_list({"make", "old.dat", "game.dat"}), nullptr, {}, false, {}, false);
        ASSERT_EQ(r.status, 0) << r.err;
        made = r.out;
    }
    struct heap_case {
        std::vector<std::string> args;
        const std::string& before;
        const std::string& after;
    };
    const heap_case cases[] = {
        {{"check"}, original, original},
        {{"check"}, updated, updated},
        {{"undo"}, updated, original},
        {{"undo", "--force"}, updated, original},
        {{"make", "old.dat", "game.dat"}, updated, updated},
    };
    for (auto& c : cases) {
        std::string named;
        for (auto& a : c.args) named += a + " ";
        SCOPED_TRACE(named + (&c.before == &original ? "(original)" : "(updated)"));
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", c.before);
            box.write("old.dat", original);
            box.write("changes.118", made);
        };
        std::string whole;  // what a run without faults writes
        {
            sandbox box;
            prepare(box);
            outcome r = box.run_program(zelvik_list(c.args), nullptr, {}, false, {}, false);
            ASSERT_EQ(r.status, 0) << r.err;
            whole = r.out;
        }
        int injected = each_fault(
            "ZELVIK_FAIL_ALLOC", zelvik_list(c.args), prepare,
            [&](int k, const outcome& r, const sandbox& box, const std::vector<std::string>&) {
                SCOPED_TRACE("ZELVIK_FAIL_ALLOC=" + std::to_string(k));
                std::string got = box.read("game.dat");
                if (r.status == 0) {
                    // A refusal that the program could work around.
                    EXPECT_TRUE(r.out == whole) << r.out;
                    EXPECT_EQ(r.err, "");
                    EXPECT_TRUE(got == c.after) << "status 0, but game.dat is not the result";
                    return;
                }
                EXPECT_EQ(r.status, 1) << r.out;
                bool named = r.err == "zelvik-list: ERROR in allocating MEMORY!\n" ||
                             (r.err.starts_with("zelvik-list: cannot open ") &&
                              r.err.ends_with(": Cannot allocate memory\n"));
                EXPECT_TRUE(named) << r.err;
                // What was written before the refusal, and no more.
                EXPECT_TRUE(whole.starts_with(r.out) && r.out.size() < whole.size()) << r.out;
                EXPECT_TRUE(got == c.before) << "a failed run changed game.dat";
            },
            [&](const outcome& r, const sandbox& box) {
                EXPECT_TRUE(r.out == whole) << r.out;
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(box.read("game.dat") == c.after);
            });
        EXPECT_GT(injected, 10);
    }
}

// A failed close of a file that was only read loses nothing: the result may
// stand (status 0 and the whole of it) or be reported as a failure (status
// 1 and a diagnostic).
bool closing_a_read(const failed_op& f) { return f.line.ends_with(" close FAIL"); }

TEST(Faults, ListCheckReportsAFailedOperationWithoutAVerdict) {
    skip_unless_shim_fits();
    const layout& l = close_together;
    const std::string whole = game_118_line() + "changes.118: 7 records for 7 positions\n"
                              "  7 will change (game.dat holds the present value)\n"
                              "  0 already hold the new value\n"
                              "  0 conflicts (game.dat holds neither)\n"
                              "changes.118: fits: zelvik-update will change 7 bytes\n";
    int injected = each_fault(
        "ZELVIK_FAIL_IO", zelvik_list({"check"}),
        [&](const sandbox& box) {
            box.make_dat(len118);
            box.write("changes.118", list_for(l));
        },
        [&](int k, const outcome& r, const sandbox& box, const std::vector<std::string>& log) {
            failed_op f = failed_in(log);
            SCOPED_TRACE("ZELVIK_FAIL_IO=" + std::to_string(k) + ": " + f.line);
            expect_dat(box, len118, {});
            if (closing_a_read(f) && r.status == 0) {
                EXPECT_EQ(r.out, whole);
                return;
            }
            EXPECT_EQ(r.status, 1);
            expect_diagnostic(r, "game.dat");
            // What was printed before the failure, and no verdict.
            if (!closing_a_read(f)) {
                EXPECT_TRUE(whole.starts_with(r.out) && r.out.size() < whole.size()) << r.out;
            }
        },
        [&](const outcome& r, const sandbox&) {
            EXPECT_EQ(r.out, whole);
            EXPECT_EQ(r.status, 0);
        });
    // The length's seek to the end and back, a positioned read for each of
    // the two windows the positions lie in, the close.
    EXPECT_GE(injected, 5);
}

TEST(Faults, ListMakeNamesTheFileWhoseOperationFailed) {
    skip_unless_shim_fits();
    // The shim counts the operations on files named game.dat: OLD is one in
    // a folder of its own (stream 1), NEW the one beside the list (stream 2).
    // Three blocks of 64 KiB and a part of one, a difference in each.
    const std::int64_t len = 3 * 65536 + 1000;
    const std::vector<change> diff = {{0x10, 0xAA}, {0xFFFF, 0xBB}, {0x10000, 0xCC}, {0x2ABCD, 0xDD},
                                      {static_cast<std::uint64_t>(len - 1), 0xEE}};
    std::string whole;
    for (auto& c : diff) {
        char rec[32];
        std::snprintf(rec, sizeof rec, "%08X: %02X %02X\r\n", static_cast<unsigned>(c.pos), pattern(c.pos), c.val);
        whole += rec;
    }
    const std::vector<std::string> cmd = zelvik_list({"make", "orig/game.dat", "game.dat"});
    auto prepare = [&](const sandbox& box) {
        fs::create_directory(box.game / "orig");
        box.write("orig/game.dat", dat_with(len, {}));
        box.write("game.dat", dat_with(len, diff));
    };
    {
        // The whole list: the records, the end record and the trailer of
        // both files' digests, as a run without faults writes it.
        sandbox box;
        prepare(box);
        outcome r = box.run_program(cmd, nullptr, {}, false, {}, false);
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.out.starts_with(whole + "00000000: 00 00\r\n; from ")) << r.out;
        whole = r.out;
    }
    int injected = each_fault(
        "ZELVIK_FAIL_IO", cmd, prepare,
        [&](int k, const outcome& r, const sandbox& box, const std::vector<std::string>& log) {
            failed_op f = failed_in(log);
            SCOPED_TRACE("ZELVIK_FAIL_IO=" + std::to_string(k) + ": " + f.line);
            if (closing_a_read(f) && r.status == 0) {
                EXPECT_TRUE(r.out == whole);
                return;
            }
            EXPECT_EQ(r.status, 1);
            if (f.line.starts_with("1 ")) {
                expect_diagnostic(r, "orig/game.dat");
            } else {
                expect_diagnostic(r, "game.dat");
                EXPECT_EQ(r.err.find("orig/"), std::string::npos) << r.err;
            }
            // The list may be cut short, but no record in it is made up.
            EXPECT_TRUE(whole.starts_with(r.out)) << r.out;
            outcome again = box.run_program(cmd, nullptr, {}, false, {}, false);
            EXPECT_TRUE(again.out == whole) << again.out;
            EXPECT_EQ(again.status, 0) << again.err;
        },
        [&](const outcome& r, const sandbox&) {
            EXPECT_TRUE(r.out == whole) << r.out;
            EXPECT_EQ(r.status, 0) << r.err;
        });
    EXPECT_GT(injected, 10);
}

TEST(Faults, ListThatCannotBeReadIsRefusedByCheckAndUndo) {
    skip_unless_shim_fits();
    const std::vector<change> applied = changes_for(close_together);
    struct read_case {
        const char* command;
        std::vector<change> before;  // game.dat before, and after
        std::string out, err;
    };
    const read_case cases[] = {
        {"check", {},
         game_118_line() + "changes.118: refused: zelvik-update would stop and change nothing, since it could "
                           "not be read to its end\n",
         ""},
        {"undo", applied, "",
         "zelvik-list: changes.118: refused, nothing written: it could not be read to its end\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.before));
        box.write("changes.118", list_for(close_together));
        outcome r = box.run_program(zelvik_list({c.command}), nullptr, {}, false,
                                    {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_FAIL_LIST_READ", "1"}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        expect_dat(box, len118, c.before);
    }
}

// Another program puts a new game.dat in place, or cuts the file short,
// while a run holds the old one open (the shim does it at the run's first
// read of the list): neither program may then report success.
TEST(Faults, FileReplacedOrCutShortDuringTheRunIsNoSuccess) {
    skip_unless_shim_fits();
    const std::string l = "000001F0: " + std::string(1, "0123456789ABCDEF"[pattern(0x1F0) >> 4]) +
                          "0123456789ABCDEF"[pattern(0x1F0) & 15] + " 5E\r\n";
    std::string fresh(static_cast<std::size_t>(len118), '\x11');  // the file put in place
    struct meddle_case {
        const char* name;
        std::vector<std::string> cmd;
        std::vector<change> before;
        std::pair<std::string, std::string> meddle;
        std::string out, err_start;
    };
    const meddle_case cases[] = {
        {"update, file replaced", program_command(), {}, {"ZELVIK_REPLACE_ON_LIST_READ", "new.dat"},
         found("1.18") + unwritten, ""},
        {"update, file cut short", program_command(), {}, {"ZELVIK_TRUNCATE_ON_LIST_READ", "1000"},
         found("1.18") + unwritten, ""},
        {"undo, file replaced", zelvik_list({"undo"}), {{0x1F0, 0x5E}}, {"ZELVIK_REPLACE_ON_LIST_READ", "new.dat"},
         "", "zelvik-list: writing game.dat failed: it was replaced or cut short by another program"},
        {"undo, file cut short", zelvik_list({"undo"}), {{0x1F0, 0x5E}}, {"ZELVIK_TRUNCATE_ON_LIST_READ", "1000"},
         "", "zelvik-list: writing game.dat failed: it was replaced or cut short by another program"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.before));
        box.write("new.dat", fresh);
        box.write("changes.118", l);
        outcome r = box.run_program(c.cmd, nullptr, {}, false, {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, c.meddle});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
        EXPECT_EQ(r.status, 1);
        if (c.meddle.first == "ZELVIK_REPLACE_ON_LIST_READ") {
            EXPECT_TRUE(box.read("game.dat") == fresh) << "the file put in place was written";
        }
    }
}

// While one program holds the lock on game.dat, another one waits for it
// and only then does its work: an update and an undo never mix.
TEST(Concurrency, ProgramsWaitForTheOneThatHoldsGameDat) {
    if (windows_program() || windows_command(list_command()))
        GTEST_SKIP() << "the test holds a POSIX lock, which Windows programs do not see";
    if (std::getenv("ZELVIK_UPDATE") || std::getenv("ZELVIK_LIST"))
        GTEST_SKIP() << "the lock is this build's (flock)";
    const std::string l = "000001F0: " + std::string(1, "0123456789ABCDEF"[pattern(0x1F0) >> 4]) +
                          "0123456789ABCDEF"[pattern(0x1F0) & 15] + " 5E\r\n";
    struct wait_case {
        const char* name;
        std::vector<std::string> cmd;
        bool held_exclusive;  // the lock the test holds
        std::vector<change> before, after;
        std::string out;
    };
    const wait_case cases[] = {
        {"update behind an undo", program_command(), true, {}, {{0x1F0, 0x5E}}, found("1.18") + finished},
        {"undo behind an update", zelvik_list({"undo"}), true, {{0x1F0, 0x5E}}, {},
         "game.dat: restored 1 byte from changes.118\n"},
        {"update behind a check", program_command(), false, {}, {{0x1F0, 0x5E}}, found("1.18") + finished},
        {"undo behind a check", zelvik_list({"undo"}), false, {{0x1F0, 0x5E}}, {},
         "game.dat: restored 1 byte from changes.118\n"},
        {"check behind an update", zelvik_list({"check"}), true, {}, {},
         game_118_line() + "changes.118: 1 record for 1 position\n  1 will change (game.dat holds the present "
                           "value)\n  0 already hold the new value\n  0 conflicts (game.dat holds neither)\n"
                           "changes.118: fits: zelvik-update will change 1 byte\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.before));
        box.write("changes.118", l);
        int held = open((box.game / "game.dat").c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, c.held_exclusive ? LOCK_EX : LOCK_SH), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open((box.root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || chdir(box.game.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            close(held);
            std::vector<std::string> cmd = c.cmd;
            std::vector<char*> argv;
            for (auto& w : cmd) argv.push_back(w.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The kernel lists the program among the lock's waiters; a program
        // that did not wait would have ended, and that is seen first.
        bool waiting = false;
        int st = 0;
        const std::string its_pid = " " + std::to_string(pid) + " ";
        for (int tries = 0; tries < 12000 && !waiting; ++tries) {
            ASSERT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the program ended without waiting for the lock";
            std::ifstream locks("/proc/locks");
            for (std::string line; std::getline(locks, line);)
                if (line.find("-> FLOCK") != std::string::npos && line.find(its_pid) != std::string::npos)
                    waiting = true;
            if (!waiting) usleep(10000);
        }
        ASSERT_TRUE(waiting) << "the program never waited for the lock";
        expect_dat(box, len118, c.before);  // nothing done while it waits
        close(held);
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        std::ifstream f(box.root / "stdout", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.out);
        expect_dat(box, len118, c.after);
    }
}

// --- the Windows launcher, as a double-click starts it ---

// ZELVIK_LAUNCHER names update.cmd; the Windows legs set it, and the .exe
// files of ZELVIK_UPDATE and ZELVIK_LIST are copied beside it into the
// game's folder. The check's report is zelvik-list's own, as it prints it
// in that folder; the launcher's words around it are its own.
TEST(Launcher, ChecksFirstBacksUpWholeUpdatesExplainsAndWaits) {
    const char* launcher = std::getenv("ZELVIK_LAUNCHER");
    if (!launcher || !windows_program() || !windows_command(list_command()))
        GTEST_SKIP() << "needs ZELVIK_LAUNCHER and a Windows build";
    std::vector<std::string> wine = program_command();
    fs::path exe = wine.back(), list_exe = list_command().back();
    wine.pop_back();
    const std::string wait = "\nPress any key to continue... ";
    const std::string fits = "000001F0: 17 5E\n000001F1: 36 5F\n";  // the pattern's bytes there
    const std::string original = dat_with(len118, {});
    const std::vector<change> both = {{496, 0x5E}, {497, 0x5F}};
    const std::string made = "made GAME.BAK, a whole copy of GAME.DAT (1,212,321 bytes)\n";
    const std::string done =
        "\nDone: GAME.DAT is updated. To go back, run zelvik-list undo, or zelvik-list restore to put GAME.BAK "
        "back.\n";
    const std::string ask =
        "The change list does not fit this GAME.DAT, or has mistakes (see above):\n"
        "updating may write bytes where the game does not expect them.\n"
        "Type yes and press Enter to update anyway, or just press Enter to stop: ";
    const std::string stop_list =
        "Not updated: the change list is missing, or zelvik-update would refuse it (see above). GAME.DAT is "
        "unchanged. Get the change list for your release and put it in this folder.\n";
    // A made list's trailer whose two lengths differ, which no list can do.
    const std::string zeros(64, '0');
    const std::string two_lengths = fits + "00000000: 00 00\r\n; from 1212321 bytes sha256 " + zeros +
                                    "\r\n; to 1212322 bytes sha256 " + zeros + "\r\n; made by a test\r\n";
    struct launch_case {
        const char* name;
        std::vector<change> dat;  // game.dat: the pattern with these
        const char* list;         // changes.118; null: none
        const char* bak;          // GAME.BAK there already: "original" or its text; null: none
        // The answer and the key press; Wine's set /p takes the whole of a
        // standard input that is a file, so an answer comes alone (pause
        // goes on at its end).
        const char* input;
        std::string out;          // after the check's report
        int status;
        std::vector<change> after;
        bool backup_made;
        std::uint64_t len = len118;        // of GAME.DAT
        const char* list119 = nullptr;     // changes.119 too; null: none
    };
    const std::string made_unknown = "made GAME.BAK, a whole copy of GAME.DAT (1,000,000 bytes)\n";
    const char* no_fit = "000001F0: 4F 5E\n";
    const launch_case cases[] = {
        {"fits: backed up and updated", {}, fits.c_str(), nullptr, "x\n",
         made + found("1.18") + finished + done + wait, 0, both, true},
        {"partly applied: updated at once", {{496, 0x5E}}, fits.c_str(), nullptr, "x\n",
         made + found("1.18") + finished + done + wait, 0, both, true},
        {"a whole backup there is kept", {}, fits.c_str(), "original", "x\n",
         "GAME.BAK is a backup of GAME.DAT: it has its length (1,212,321 bytes); it is kept as the backup\n" +
             found("1.18") + finished + done + wait,
         0, both, false},
        {"a GAME.BAK that is no backup stops it", {}, fits.c_str(), "an older backup", "x\n",
         "Not updated: the GAME.BAK in this folder is not a backup of this GAME.DAT (see above), and it is kept. "
         "Move it out of the folder or rename it, then run update.cmd again.\n" + wait,
         3, {}, false},
        {"already applied: nothing to do", both, fits.c_str(), nullptr, "x\n",
         "Nothing to do: GAME.DAT already holds every byte of the change list.\n" + wait, 0, both, false},
        {"does not fit, not confirmed", {}, "000001F0: 4F 5E\n", nullptr, "\n",
         ask + "Not updated: GAME.DAT is unchanged.\n" + wait, 3, {}, false},
        {"does not fit, confirmed", {}, "000001F0: 4F 5E\n", nullptr, "yes\n",
         ask + made + found("1.18") + finished +
             "\nWritten anyway: GAME.DAT holds the list's bytes, but the list did not fit it. If the game does not "
             "run, run zelvik-list restore to put GAME.BAK back.\n" + wait,
         0, {{496, 0x5E}}, true},
        {"no records: nothing to do", {}, "", nullptr, "x\n",
         "Nothing to do: the change list holds no change.\n" + wait, 0, {}, false},
        // A verdict the launcher has no word of its own for is asked about,
        // never taken for "nothing to do".
        {"a trailer of two lengths, not confirmed", {}, two_lengths.c_str(), nullptr, "\n",
         ask + "Not updated: GAME.DAT is unchanged.\n" + wait, 3, {}, false},
        // A length no release has: the updater asks, and the launcher answers
        // with the one list that fits, never leaving a slip to write another.
        {"unknown length, one of two lists fits: its answer given", {}, fits.c_str(), nullptr, "x\n",
         made_unknown +
             "GAME.DAT's length is not one that zelvik-update knows: the launcher answers 2 in its menu, the "
             "release whose change list fits.\n" +
             hmm + menu + finished + done + wait,
         0, both, true, 1'000'000, no_fit},
        {"unknown length, two lists fit: stops", {}, fits.c_str(), nullptr, "x\n",
         "Not updated: more than one change list here fits this GAME.DAT (see above), so the launcher cannot "
         "tell which release you have. GAME.DAT is unchanged. Keep only the change list of your release in this "
         "folder and start update.cmd again.\n" + wait,
         3, {}, false, 1'000'000, fits.c_str()},
        {"missing list", {}, nullptr, nullptr, "x\n", stop_list + wait, 1, {}, false},
        {"refused list", {}, "01280000: 00 01\n", nullptr, "yes\nx\n", stop_list + wait, 1, {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("GAME.DAT", dat_with(c.len, c.dat));
        if (c.list) box.write("changes.118", c.list);
        if (c.list119) box.write("changes.119", c.list119);
        std::string bak = c.bak && std::string(c.bak) == "original" ? original : c.bak ? c.bak : "";
        if (c.bak) box.write("GAME.BAK", bak);
        fs::copy_file(launcher, box.game / "update.cmd");
        fs::copy_file(exe, box.game / "zelvik-update.exe");
        fs::copy_file(list_exe, box.game / "zelvik-list.exe");
        std::vector<std::string> check = wine;
        check.push_back(list_exe.string());
        std::string report = box.run_program(check, nullptr, {"check", "-g", "GAME.DAT"}).out + "\n";
        // Started from elsewhere, as Explorer may: it changes to its folder.
        box.cwd = box.root;
        std::vector<std::string> cmd = wine;
        cmd.insert(cmd.end(), {"cmd", "/c", "Z:" + (box.game / "update.cmd").string()});
        outcome r = box.run_program(cmd, c.input);
        EXPECT_EQ(r.out, report + c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(box.read("GAME.DAT") == dat_with(c.len, c.after)) << "GAME.DAT holds other bytes";
        if (c.backup_made)
            EXPECT_TRUE(box.read("GAME.BAK") == dat_with(c.len, c.dat)) << "GAME.BAK is not the file before";
        else if (c.bak)
            EXPECT_TRUE(box.read("GAME.BAK") == bak) << "GAME.BAK was changed";
        else
            EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
        EXPECT_FALSE(fs::exists(box.game / "GAME.BAK.tmp"));
    }
}

TEST(Launcher, WithoutGameDatOrZelvikListItSaysWhatToCopy) {
    const char* launcher = std::getenv("ZELVIK_LAUNCHER");
    if (!launcher || !windows_program()) GTEST_SKIP() << "needs ZELVIK_LAUNCHER and a Windows build";
    std::vector<std::string> cmd = program_command();
    cmd.pop_back();
    sandbox box;
    fs::copy_file(launcher, box.game / "update.cmd");
    box.cwd = box.root;
    cmd.insert(cmd.end(), {"cmd", "/c", "Z:" + (box.game / "update.cmd").string()});
    outcome r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "GAME.DAT is not in this folder. Copy update.cmd, zelvik-update.exe, zelvik-list.exe and the change "
              "list into the game folder, and start update.cmd there.\n\nPress any key to continue... ");
    EXPECT_EQ(r.status, 1);
    // Beside GAME.DAT, but without zelvik-list.exe: nothing is written.
    box.make_dat(len118);
    box.write("changes.118", one_record);
    fs::copy_file(program_command().back(), box.game / "zelvik-update.exe");
    r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "zelvik-list.exe is not in this folder, and update.cmd needs it to check the list and make the "
              "backup. Copy it here from the zip, beside update.cmd and zelvik-update.exe, and start update.cmd "
              "again.\n\nPress any key to continue... ");
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
    EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
    // With zelvik-list.exe but without zelvik-update.exe: no backup is made
    // for an update that cannot run.
    fs::remove(box.game / "zelvik-update.exe");
    if (windows_command(list_command())) fs::copy_file(list_command().back(), box.game / "zelvik-list.exe");
    r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "zelvik-update.exe is not in this folder. Copy it here from the zip, beside update.cmd and "
              "zelvik-list.exe, and start update.cmd again. GAME.DAT is unchanged.\n\nPress any key to "
              "continue... ");
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
    EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
}

// --- size: a long list and a huge word run to their proper end ---

// A program run by Node carries Node's memory and its compiled code: its
// peak on an empty directory (GAME.DAT not found) is added to the bound.
// The sanitizers' shadow memory has no bound.
long runtime_kib() {
    static long kib = -1;
    if (kib < 0) {
        std::vector<std::string> cmd = program_command();
        kib = 0;
        if (cmd.size() > 1 && fs::path(cmd[0]).filename() == "node") {
            sandbox box;
            kib = box.run(nullptr).peak_kib;
        }
    }
    return kib;
}

void expect_memory_within_16_mib(const outcome& r) {
    if (sanitized) return;
    EXPECT_LE(r.peak_kib, 16 * 1024 + runtime_kib()) << "beside the runtime's " << runtime_kib() << " KiB";
}
// The big texts are written and freed before the program starts: a forked
// child's peak memory includes what its parent held at the fork.

TEST(Load, MillionRecords) {
    sandbox box;
    box.make_dat(len118);
    std::string want = dat_with(len118, {});
    std::size_t list_size;
    {
        std::mt19937 rng(118);
        std::string list;
        char rec[32];
        for (int i = 0; i < 1'000'000; ++i) {
            std::uint32_t pos = 1 + rng() % (len118 - 1);
            unsigned char v = static_cast<unsigned char>(rng());
            std::snprintf(rec, sizeof rec, "%08X: %02X %02X\n", pos, pattern(pos), v);
            list += rec;
            want[pos] = static_cast<char>(v);
        }
        box.write("changes.118", list);
        list_size = list.size();
    }
    outcome r = box.run(nullptr);
    EXPECT_EQ(r.out, found("1.18") + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(box.read("game.dat") == want);
    std::printf("10^6 records (%zu bytes): peak memory %ld KiB\n", list_size, r.peak_kib);
    expect_memory_within_16_mib(r);
}

TEST(Load, RecordsScatteredOverASparseFourGigabyteFile) {
    // Memory follows the records, not the length of game.dat: a sparse file
    // of 4 GiB (the release chosen in the menu) with records far apart.
    constexpr int records = 20'000;
    const std::uint64_t len = std::uint64_t{1} << 32;
    sandbox box;
    {
        std::ofstream(box.game / "game.dat", std::ios::binary);
        fs::resize_file(box.game / "game.dat", len);
    }
    std::map<std::uint32_t, unsigned char> want;
    {
        std::mt19937 rng(4);
        std::string list;
        char rec[40];
        for (int i = 0; i < records; ++i) {
            std::uint32_t pos = 1 + rng() % static_cast<std::uint32_t>(len - 1);
            unsigned char v = static_cast<unsigned char>(1 + rng() % 255);
            std::snprintf(rec, sizeof rec, "%010X: 00 %02X\r\n", pos, v);
            list += rec;
            want[pos] = v;
        }
        box.write("changes.118", list);
    }
    outcome r = box.run("2\n");
    EXPECT_EQ(r.out, hmm + menu + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(box.game / "game.dat"), len);
    std::ifstream f(box.game / "game.dat", std::ios::binary);
    int wrong = 0;
    for (auto [pos, v] : want) {
        char got = 0;
        f.seekg(static_cast<std::streamoff>(pos)).read(&got, 1);
        wrong += static_cast<unsigned char>(got) != v;
    }
    EXPECT_EQ(wrong, 0);
    std::printf("%d records over a sparse 4 GiB game.dat: peak memory %ld KiB\n", records, r.peak_kib);
    expect_memory_within_16_mib(r);
}

TEST(Load, FiftyMegabyteWord) {
    constexpr std::size_t size = 50'000'000;
    const std::string wide = "The first offset word has more than 11 characters: \"";
    for (bool in_record : {false, true}) {
        SCOPED_TRACE(in_record ? "as a present value" : "as the only word");
        sandbox box;
        box.make_dat(len118);
        {
            std::string word(size, '0');
            box.write("changes.118", in_record ? "000001F0: " + word + " 5E\n" : word);
        }
        outcome r = box.run(nullptr);
        if (in_record) {
            EXPECT_EQ(r.out, found("1.18") + finished);
            EXPECT_EQ(r.status, 0);
            expect_dat(box, len118, {{496, 0x5E}});
        } else {
            EXPECT_EQ(r.out, found("1.18") + bad_list("changes.118", wide + std::string(44, '0') + "...\""));
            EXPECT_EQ(r.status, 1);
            expect_dat(box, len118, {});
        }
        std::printf("a 50 MB word %s: peak memory %ld KiB\n", in_record ? "in a record" : "alone", r.peak_kib);
        expect_memory_within_16_mib(r);
    }
}

}  // namespace
