// The programs through faults in their calls on game.dat, put there in
// process: zelvik-update-faults and zelvik-list-faults are the programs with
// tests/faults/faulty_file.cpp over their game files. The same loops run in
// every build: natively, under the sanitizers, and for the Windows and
// WebAssembly builds under Wine and Node.
//
// The commands are this build's, or those of ZELVIK_UPDATE and ZELVIK_LIST
// with "-faults" put after the program's name ("wine /b/zelvik-update.exe"
// runs "wine /b/zelvik-update-faults.exe").
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The command of a program with faults: the one the variable env gives,
// with "-faults" after the program's name, or else the one built.
std::vector<std::string> faults_command(const char* env, const char* built) {
    std::vector<std::string> cmd = command_from(env, built);
    if (std::getenv(env) && *std::getenv(env)) {
        std::string& program = cmd.back();
        std::size_t name = program.find_last_of("/\\") + 1;  // 0 without a folder
        std::size_t dot = program.find('.', name);
        program.insert(dot == std::string::npos ? program.size() : dot, "-faults");
    }
    return cmd;
}

// A program and its arguments, kept apart: the program's name tells a
// Windows build, whose standard output ends its lines with CR LF.
struct command {
    std::vector<std::string> program, args;
};

command updater() { return {faults_command("ZELVIK_UPDATE", ZELVIK_UPDATE_FAULTS_PATH), {}}; }
command lister(const std::vector<std::string>& args) {
    return {faults_command("ZELVIK_LIST", ZELVIK_LIST_FAULTS_PATH), args};
}

using env = std::vector<std::pair<std::string, std::string>>;

outcome run(const sandbox& box, const command& c, const env& vars = {}, bool text = true) {
    return box.run_program(c.program, nullptr, c.args, false, vars, text);
}

const std::string checking = "Checking your Zelvik-Version:\n";
const std::string found118 = checking + "Version 1.18 found.\n";
const std::string finished = "Update finished.\n";
const std::string no_dat = "\nERROR in finding GAME.DAT\nInstallation aborted.\n\n";
const std::string unwritten = "\nERROR in writing GAME.DAT\nInstallation aborted.\n\n";

// Where a list's records lie: three spans far apart, and runs that the
// writer joins into spans across the bytes between them.
struct layout {
    const char* name;
    std::vector<std::uint64_t> at;
};
const layout far_apart{"far apart", {0x10, 0x1F00, 0x100000}};
const layout close_together{"close together", {0x1000, 0x1001, 0x1800, 0x2801, 0xFFFF, 0x10000, 0x100000}};

std::vector<change> changes_for(const layout& l) {
    std::vector<change> c;
    for (auto pos : l.at) c.push_back({pos, static_cast<unsigned char>(~pattern(pos))});
    return c;
}

// The list, with the file's true present values.
std::string list_for(const layout& l) {
    std::string text;
    char rec[32];
    for (auto& c : changes_for(l)) {
        std::snprintf(rec, sizeof rec, "%08X: %02X %02X\n", static_cast<unsigned>(c.pos), pattern(c.pos), c.val);
        text += rec;
    }
    return text;
}

const std::string original = dat_with(len118, {});
const std::string updated = dat_with(len118, changes_for(close_together));

// The list zelvik-list makes of the original and the updated file: the
// records and the trailer with both files' digests.
const std::string& made_list() {
    static const std::string made = [] {
        sandbox box;
        box.write("old.dat", original);
        box.write("game.dat", updated);
        outcome r = run(box, lister({"make", "old.dat", "game.dat"}), {}, false);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }();
    return made;
}

// The calls a run logged, "2 game write" or "1 game length FAIL": the
// file's number, its kind and the call.
std::vector<std::string> calls_of(const sandbox& box) {
    std::ifstream f(box.game / "file-calls.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

std::string failed_call(const std::vector<std::string>& calls) {
    for (auto& c : calls)
        if (c.ends_with(" FAIL")) return c.substr(0, c.size() - 5);
    return "";
}

// The call of a logged line without its " FAIL": "write".
std::string call_name(const std::string& line) {
    std::string l = line.ends_with(" FAIL") ? line.substr(0, line.size() - 5) : line;
    return l.substr(l.find_last_of(' ') + 1);
}

// Checks that every byte of game.dat is the one it held before a run or the
// one the run was to give it.
void expect_between(const sandbox& box, const std::string& before, const std::string& after) {
    std::string got = box.read("game.dat");
    ASSERT_EQ(got.size(), before.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != before[i] && got[i] != after[i]) {
            ADD_FAILURE() << "game.dat byte " << i << " is neither the one before nor the one after";
            return;
        }
}

// Runs cmd with its k-th call on a game file failing, k = 1, 2, ..., until a
// run meets no fault, each time in a fresh game directory that prepare
// fills; faulted(call, outcome, box) judges the runs that met their fault
// (call: "2 game write"), clean(outcome, box) the last. vars: more settings
// (which kind of file's calls are counted). Returns the calls made to fail.
template <class Prepare, class Faulted, class Clean>
std::set<std::string> each_failed_call(const command& cmd, Prepare prepare, Faulted faulted, Clean clean,
                                       const env& vars = {}) {
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failures_before = result->total_part_count();
    std::set<std::string> failed;
    for (int k = 1; k <= 10000; ++k) {
        sandbox box;
        prepare(box);
        env with = vars;
        with.push_back({"ZELVIK_FILE_FAIL", std::to_string(k)});
        with.push_back({"ZELVIK_FILE_LOG", "1"});
        outcome r = run(box, cmd, with);
        std::string call = failed_call(calls_of(box));
        if (call.empty()) {
            SCOPED_TRACE("ZELVIK_FILE_FAIL=" + std::to_string(k) + ", clean");
            clean(r, box);
            std::printf("ZELVIK_FILE_FAIL: %d faults injected, run %d was clean\n", k - 1, k);
            return failed;
        }
        SCOPED_TRACE("ZELVIK_FILE_FAIL=" + std::to_string(k) + ": " + call);
        failed.insert(call_name(call));
        faulted(call, r, box);
        if (result->total_part_count() > failures_before) return failed;  // one failed run tells enough
    }
    ADD_FAILURE() << "no clean run after 10000 faults";
    return failed;
}

const std::set<std::string> writers_calls = {"lock-exclusive", "length", "read", "write", "force", "named"};

TEST(FileFaults, UpdaterGivesTheReportOfTheStageWhoseCallFailedAndARerunFinishes) {
    for (const layout* l : {&far_apart, &close_together}) {
        SCOPED_TRACE(l->name);
        const std::string after = dat_with(len118, changes_for(*l));
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", original);
            box.write("changes.118", list_for(*l));
        };
        std::set<std::string> failed = each_failed_call(
            updater(), prepare,
            [&](const std::string& call, const outcome& r, const sandbox& box) {
                if (call == "2 game lock-exclusive") {
                    // A file system without locks: the update goes on.
                    EXPECT_EQ(r.out, found118 + finished);
                    EXPECT_EQ(r.status, 0);
                    EXPECT_TRUE(box.read("game.dat") == after);
                    return;
                }
                // File 1 is measured to find the release; file 2 measured
                // again, then written.
                const std::string want = call == "1 game length"   ? checking + no_dat
                                         : call == "2 game length" ? found118 + no_dat
                                                                   : found118 + unwritten;
                EXPECT_EQ(r.out, want);
                EXPECT_EQ(r.status, 1);
                expect_between(box, original, after);
                outcome again = run(box, updater());
                EXPECT_EQ(again.out, found118 + finished);
                EXPECT_EQ(again.status, 0);
                EXPECT_TRUE(box.read("game.dat") == after) << "the rerun did not finish the update";
            },
            [&](const outcome& r, const sandbox& box) {
                EXPECT_EQ(r.out, found118 + finished);
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(box.read("game.dat") == after);
            });
        EXPECT_EQ(failed, writers_calls);
    }
}

// zelvik-list's undo, of a list with a trailer (its result is read back and
// compared with the digest) and without, and its check: a failed call is a
// diagnostic naming game.dat and status 1, never the words of success, and
// leaves each byte old or new; the same undo again finishes.
TEST(FileFaults, ListNeverSaysRestoredOrGivesAVerdictAfterAFailedCall) {
    struct list_case {
        const char* name;
        std::vector<std::string> args;
        std::string list;
        const std::string& before;
        const std::string& after;
        std::set<std::string> calls;
    };
    const list_case cases[] = {
        {"undo", {"undo"}, list_for(close_together), updated, original, writers_calls},
        {"undo of a made list", {"undo"}, made_list(), updated, original, writers_calls},
        {"check", {"check"}, list_for(close_together), original, original, {"lock-shared", "length", "read"}},
        {"check of a made list", {"check"}, made_list(), original, original, {"lock-shared", "length", "read"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", c.before);
            box.write("changes.118", c.list);
        };
        outcome whole;  // a run without faults
        {
            sandbox box;
            prepare(box);
            whole = run(box, lister(c.args));
            ASSERT_EQ(whole.status, 0) << whole.err;
            ASSERT_EQ(whole.err, "");
        }
        std::set<std::string> failed = each_failed_call(
            lister(c.args), prepare,
            [&](const std::string& call, const outcome& r, const sandbox& box) {
                if (call.ends_with(" lock-exclusive") || call.ends_with(" lock-shared")) {
                    // A file system without locks: the run goes on.
                    EXPECT_EQ(r.out, whole.out);
                    EXPECT_EQ(r.status, 0);
                    EXPECT_TRUE(box.read("game.dat") == c.after);
                    return;
                }
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(r.err.starts_with("zelvik-list: ") && r.err.find("game.dat") != std::string::npos)
                    << r.err;
                // What was printed before the failure, and no verdict.
                EXPECT_TRUE(whole.out.starts_with(r.out) && r.out.size() < whole.out.size()) << r.out;
                expect_between(box, c.before, c.after);
                if (&c.before == &c.after) return;
                outcome again = run(box, lister(c.args));
                EXPECT_TRUE(again.out.starts_with("game.dat: restored ")) << again.out;
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_TRUE(box.read("game.dat") == c.after) << "the rerun did not finish the undo";
            },
            [&](const outcome& r, const sandbox& box) {
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(box.read("game.dat") == c.after);
            });
        EXPECT_EQ(failed, c.calls);
    }
}

// A backup copies game.dat through the same calls: one that fails leaves no
// backup and no part of one, and game.dat as it was. (The calls on game.dat
// alone: those on the copy and on game.bak are the next case's.)
TEST(FileFaults, BackupOfAGameDatThatCannotBeReadIsNoBackup) {
    auto prepare = [](const sandbox& box) {
        box.write("game.dat", original);
        box.write("changes.118", list_for(close_together));
    };
    outcome whole;
    {
        sandbox box;
        prepare(box);
        whole = run(box, lister({"backup"}));
        ASSERT_EQ(whole.status, 0) << whole.err;
    }
    std::set<std::string> failed = each_failed_call(
        lister({"backup"}), prepare,
        [&](const std::string& call, const outcome& r, const sandbox& box) {
            EXPECT_TRUE(box.read("game.dat") == original);
            // A file system without locks: the backup goes on, each run
            // writing a temporary file of its own.
            if (call.ends_with(" lock-exclusive")) {
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(box.read("game.bak") == original);
                return;
            }
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
            // The call that failed is named: the measure when the file is
            // opened, or a read of the copy or of the second reading that
            // compares it (which measures the file first).
            const std::string read = "cannot make game.bak: cannot read game.dat: ";
            const std::string what = call.ends_with(" length") && !r.err.starts_with("zelvik-list: " + read)
                                         ? "cannot measure game.dat: "
                                         : read;
            EXPECT_TRUE(r.err.starts_with("zelvik-list: " + what) && r.err.ends_with("; no backup is made\n"))
                << r.err;
            std::set<std::string> names;
            for (auto& e : fs::directory_iterator(box.game)) names.insert(e.path().filename().string());
            EXPECT_EQ(names, (std::set<std::string>{"changes.118", "file-calls.log", "game.dat"}));
        },
        [&](const outcome& r, const sandbox& box) {
            EXPECT_EQ(r.out, whole.out);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(box.read("game.bak") == original);
        },
        {{"ZELVIK_FILE_ROLE", "1"}});
    EXPECT_EQ(failed, (std::set<std::string>{"lock-exclusive", "length", "read"}));
}

// The names in a game directory.
std::set<std::string> names_in(const sandbox& box) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(box.game)) names.insert(e.path().filename().string());
    return names;
}

// A join, a backup and a restore reach game.dat, game.bak and the copy
// they write through the same calls: each call on the kind of file a case
// names fails in turn. A lock refused is a file system without locks, and
// the run goes on; any other failed call stops the run with status 1 and
// words that say which file failed, nothing on standard output (no part of
// a list), game.dat and game.bak byte for byte as they were and no copy
// left beside them.
TEST(FileFaults, AFailedCallOfAJoinBackupOrRestoreLeavesGameDatAndGameBakAsTheyWere) {
    // How standard error starts and ends (the system's reason between).
    struct words {
        std::string starts, ends;
    };
    struct fault_case {
        const char* name;
        std::vector<std::string> args;
        const char* role;  // whose calls fail: 1 game.dat, 2 game.bak, 3 the copy written
        const std::string& dat;
        const std::string* bak;  // null: none
        std::set<std::string> calls;
        std::vector<words> said;  // each said by some run
    };
    const std::string cannot_make = "zelvik-list: cannot make game.bak: cannot write game.bak.1.tmp";
    const std::string cannot_restore = "zelvik-list: cannot restore game.dat from game.bak: ";
    const fault_case cases[] = {
        {"join, game.dat",
         {"join", "changes.118"},
         "1",
         original,
         nullptr,
         {"lock-shared", "length", "read"},
         {{"zelvik-list: cannot measure game.dat: ", "\n"},
          {"zelvik-list: cannot read game.dat: ", "\nzelvik-list: no list written\n"}}},
        {"backup, the copy",
         {"backup"},
         "3",
         original,
         nullptr,
         {"write", "force"},
         {{cannot_make + ": ", "; no backup is made\n"}, {cannot_make + " to disk: ", "; no backup is made\n"}}},
        {"backup, game.bak judged",
         {"backup"},
         "2",
         original,
         &original,
         {"length", "read"},
         {{"zelvik-list: game.bak cannot be read: ", "; no backup is made\n"}}},
        {"restore, game.dat",
         {"restore"},
         "1",
         updated,
         &original,
         {"lock-exclusive", "length"},
         {{"zelvik-list: cannot measure game.dat: ", "; nothing is restored\n"}}},
        {"restore, game.bak judged and copied",
         {"restore"},
         "2",
         updated,
         &original,
         {"lock-exclusive", "length", "read"},
         {{"zelvik-list: game.bak cannot be read: ", ": nothing is restored and game.dat is unchanged\n"},
          {cannot_restore + "cannot read game.bak: ", "; game.dat is unchanged\n"}}},
        {"restore, the copy",
         {"restore"},
         "3",
         updated,
         &original,
         {"write", "force"},
         {{cannot_restore + "cannot write game.dat.1.tmp: ", "; game.dat is unchanged\n"},
          {cannot_restore + "cannot write game.dat.1.tmp to disk: ", "; game.dat is unchanged\n"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", c.dat);
            if (c.bak) box.write("game.bak", *c.bak);
            box.write("changes.118", made_list());
        };
        // The run without faults, and the files it leaves.
        outcome whole;
        std::string dat_after, bak_after;
        {
            sandbox box;
            prepare(box);
            whole = run(box, lister(c.args));
            ASSERT_EQ(whole.status, 0) << whole.err;
            dat_after = box.read("game.dat");
            bak_after = box.read("game.bak");
        }
        std::vector<bool> seen(c.said.size());
        std::set<std::string> failed = each_failed_call(
            lister(c.args), prepare,
            [&](const std::string& call, const outcome& r, const sandbox& box) {
                if (call.ends_with(" lock-exclusive") || call.ends_with(" lock-shared")) {
                    EXPECT_TRUE(r.out == whole.out) << r.out;
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_TRUE(box.read("game.dat") == dat_after);
                    EXPECT_TRUE(box.read("game.bak") == bak_after);
                    return;
                }
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.status, 1);
                bool known = false;
                for (std::size_t i = 0; i < c.said.size(); ++i)
                    if (r.err.starts_with(c.said[i].starts) && r.err.ends_with(c.said[i].ends) &&
                        r.err.size() > c.said[i].starts.size() + c.said[i].ends.size())
                        known = seen[i] = true;
                EXPECT_TRUE(known) << r.err;
                EXPECT_TRUE(box.read("game.dat") == c.dat) << "game.dat changed";
                if (c.bak) {
                    EXPECT_TRUE(box.read("game.bak") == *c.bak) << "game.bak changed";
                }
                std::set<std::string> names = {"changes.118", "file-calls.log", "game.dat"};
                if (c.bak) names.insert("game.bak");
                EXPECT_EQ(names_in(box), names);
            },
            [&](const outcome& r, const sandbox& box) {
                EXPECT_TRUE(r.out == whole.out);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(box.read("game.dat") == dat_after);
                EXPECT_TRUE(box.read("game.bak") == bak_after);
            },
            {{"ZELVIK_FILE_ROLE", c.role}});
        EXPECT_EQ(failed, c.calls);
        for (std::size_t i = 0; i < c.said.size(); ++i)
            EXPECT_TRUE(seen[i]) << "no run said " << c.said[i].starts << "...";
    }
}

// A read or write that moves only part of its bytes, or that a signal
// interrupts before it moves any, is made again for the rest.
TEST(FileFaults, ShortAndInterruptedCallsAreMadeAgain) {
    const std::string check_words = "game.dat: 1,212,321 bytes, release 1.18\n"
                                    "changes.118: 7 records for 7 positions\n"
                                    "  7 will change (game.dat holds the present value)\n"
                                    "  0 already hold the new value\n"
                                    "  0 conflicts (game.dat holds neither)\n"
                                    "changes.118: fits: zelvik-update will change 7 bytes";
    struct run_case {
        const char* name;
        command cmd;
        std::string list;
        const std::string& before;
        const std::string& after;
        std::string out;
    };
    const run_case cases[] = {
        {"update", updater(), list_for(close_together), original, updated, found118 + finished},
        {"undo of a made list", lister({"undo"}), made_list(), updated, original,
         "game.dat: restored 7 bytes from changes.118; it is byte for byte the file the list was made from\n"},
        {"check of a made list", lister({"check"}), made_list(), original, original,
         check_words + "; GAME.DAT is byte for byte the file this list was made from\n"},
    };
    for (const char* fault : {"ZELVIK_FILE_SHORT", "ZELVIK_FILE_INTERRUPT"})
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(fault) + ", " + c.name);
            sandbox box;
            box.write("game.dat", c.before);
            box.write("changes.118", c.list);
            outcome r = run(box, c.cmd, {{fault, "1"}});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(box.read("game.dat") == c.after);
        }
}

// A write that moves nothing and gives no error is a failed write, not
// progress: made again and again, it would never end on a file that takes
// no more bytes. The first write of a run moves nothing: the run says that
// game.dat could not be written, and the same run again finishes.
TEST(FileFaults, AWriteThatMovesNothingIsAFailedWrite) {
    struct zero_case {
        const char* name;
        command cmd;
        std::string list;
        const std::string& before;
        const std::string& after;
        std::string out;
        // Standard error: empty, or how its one line starts and ends (the
        // write gave no error number: the reason between is none of its own).
        std::string err_starts, err_ends;
        std::string again;  // how standard output starts on the run again
    };
    const std::string undo_cut =
        "; game.dat may be partly restored: run the same undo again once the cause is fixed\n";
    const zero_case cases[] = {
        {"update", updater(), list_for(close_together), original, updated, found118 + unwritten, "", "",
         found118 + finished},
        {"undo", lister({"undo"}), list_for(close_together), updated, original, "",
         "zelvik-list: writing game.dat failed: ", undo_cut, "game.dat: restored 7 bytes from changes.118"},
        {"undo of a made list", lister({"undo"}), made_list(), updated, original, "",
         "zelvik-list: writing game.dat failed: ", undo_cut, "game.dat: restored 7 bytes from changes.118"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", c.before);
            box.write("changes.118", c.list);
        };
        long first_write = 0;
        {
            sandbox box;
            prepare(box);
            outcome r = run(box, c.cmd, {{"ZELVIK_FILE_LOG", "1"}});
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<std::string> calls = calls_of(box);
            for (std::size_t k = 0; k < calls.size() && !first_write; ++k)
                if (calls[k].ends_with(" write")) first_write = static_cast<long>(k + 1);
            ASSERT_GT(first_write, 0);
        }
        sandbox box;
        prepare(box);
        outcome r = run(box, c.cmd, {{"ZELVIK_FILE_WRITE_ZERO", std::to_string(first_write)}});
        EXPECT_EQ(r.out, c.out);
        if (c.err_starts.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_TRUE(r.err.starts_with(c.err_starts) && r.err.ends_with(c.err_ends) &&
                        r.err.find('\n') == r.err.size() - 1)
                << r.err;
        EXPECT_EQ(r.status, 1);
        expect_between(box, c.before, c.after);
        outcome again = run(box, c.cmd);
        EXPECT_TRUE(again.out.starts_with(c.again)) << again.out;
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(box.read("game.dat") == c.after) << "the run again did not finish";
    }
}

// The order of a run's calls on the file it writes or reads: the lock
// first, exclusive for a program that writes and shared for one that only
// reads; the data forced to disk after the last write; the name looked at
// after that.
TEST(FileFaults, LockComesFirstAndTheForceAfterTheLastWrite) {
    struct order_case {
        const char* name;
        command cmd;
        const std::string& before;
        char file;  // the number of the file written or read
        bool writes;
    };
    const order_case cases[] = {
        {"update", updater(), original, '2', true},
        {"undo", lister({"undo"}), updated, '1', true},
        {"check", lister({"check"}), original, '1', false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", c.before);
        box.write("changes.118", list_for(close_together));
        outcome r = run(box, c.cmd, {{"ZELVIK_FILE_LOG", "1"}});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> calls;
        for (auto& l : calls_of(box))
            if (l[0] == c.file) calls.push_back(call_name(l));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], c.writes ? "lock-exclusive" : "lock-shared");
        auto last = [&](const std::string& call) {
            for (std::size_t i = calls.size(); i-- > 0;)
                if (calls[i] == call) return static_cast<long>(i);
            return -1L;
        };
        if (!c.writes) {
            EXPECT_EQ(last("write"), -1);
            EXPECT_EQ(last("force"), -1);
            continue;
        }
        EXPECT_GT(last("write"), 0);
        EXPECT_GT(last("force"), last("write")) << "game.dat is not forced to disk after its last write";
        EXPECT_GT(last("named"), last("force"));
    }
}

// Another program writes over game.dat while an undo of a made list holds
// it (at its force), keeping the name: read back, the file is not the one
// the trailer names, and the undo says so instead of success.
TEST(FileFaults, FileWrittenMeanwhileIsNoSuccess) {
    sandbox box;
    box.write("game.dat", updated);
    box.write("changes.118", made_list());
    outcome r = run(box, lister({"undo"}), {{"ZELVIK_FILE_SCRIBBLE", "6"}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zelvik-list: game.dat: restored 7 bytes from changes.118, but read back it is not byte for "
                     "byte the file the list was made from: another program wrote game.dat meanwhile (copy nothing "
                     "over it while a program runs); restore GAME.BAK\n");
    EXPECT_EQ(r.status, 1);
    std::string want = original;
    want[5] = static_cast<char>(~want[5]);
    EXPECT_TRUE(box.read("game.dat") == want);
}

// The undo of a made list reads game.dat back once its writes are done: a
// read that fails there is said as such, not taken for another program's
// writes, and no success is claimed.
TEST(FileFaults, FailedReadBackIsSaidAsOne) {
    auto prepare = [](const sandbox& box) {
        box.write("game.dat", updated);
        box.write("changes.118", made_list());
    };
    long last_read = 0;
    {
        sandbox box;
        prepare(box);
        outcome r = run(box, lister({"undo"}), {{"ZELVIK_FILE_LOG", "1"}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> calls = calls_of(box);
        long forced = 0;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (calls[k].ends_with(" read")) last_read = static_cast<long>(k + 1);
            if (calls[k].ends_with(" force")) forced = static_cast<long>(k + 1);
        }
        ASSERT_GT(forced, 0);
        ASSERT_GT(last_read, forced) << "no read after the writes were forced";
    }
    sandbox box;
    prepare(box);
    outcome r = run(box, lister({"undo"}), {{"ZELVIK_FILE_FAIL", std::to_string(last_read)}});
    const std::string said = "zelvik-list: game.dat: restored 7 bytes from changes.118, but game.dat cannot be read "
                             "back to compare it with the file the list was made from: ";
    EXPECT_TRUE(r.err.starts_with(said) && r.err.ends_with("\n") && r.err.find('\n') == r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.read("game.dat") == original);
}

// A read of game.dat that fails gives the system's reason, taken where the
// read failed, and not that the file ended early.
TEST(FileFaults, FailedReadGivesTheSystemsReason) {
    struct read_case {
        const char* name;
        std::vector<std::string> args;
        const std::string& dat;
    };
    const read_case cases[] = {
        {"check", {"check"}, original},
        {"undo", {"undo"}, updated},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&](const sandbox& box) {
            box.write("game.dat", c.dat);
            box.write("changes.118", list_for(close_together));
        };
        long first_read = 0;
        {
            sandbox box;
            prepare(box);
            outcome r = run(box, lister(c.args), {{"ZELVIK_FILE_LOG", "1"}});
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<std::string> calls = calls_of(box);
            for (std::size_t k = 0; k < calls.size() && !first_read; ++k)
                if (calls[k].ends_with(" read")) first_read = static_cast<long>(k + 1);
            ASSERT_GT(first_read, 0);
        }
        sandbox box;
        prepare(box);
        outcome r = run(box, lister(c.args), {{"ZELVIK_FILE_FAIL", std::to_string(first_read)}});
        EXPECT_TRUE(r.err.starts_with("zelvik-list: cannot read game.dat: ")) << r.err;
        EXPECT_EQ(r.err.find("shorter than it was"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(box.read("game.dat") == c.dat);
    }
}

}  // namespace
