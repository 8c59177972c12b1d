// Faults: every failure injected into a program's heap and file operations
// (by the preloaded shim, with this build's programs) ends with a report and
// status 1, and game.dat holds old or new bytes, never others; first the
// updater, then zelvik-list.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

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

// A list that cannot be read to its end proves nothing and is no shorter
// list: every command stops with the system's reason and status 1, before
// any verdict, and changes no file. A GAME.BAK that is the updated file is
// neither kept as the backup nor put back on the strength of a list that
// was never read.
TEST(Faults, ListThatCannotBeReadStopsEveryCommand) {
    skip_unless_shim_fits();
    const std::vector<change> applied = changes_for(close_together);
    const std::string cannot = "zelvik-list: cannot read changes.118: Input/output error\n";
    struct read_case {
        std::vector<std::string> args;
        std::vector<change> before;  // game.dat before, and after
        bool updated_bak;            // a game.bak that is the updated file, kept as it is
        std::string out, err;
    };
    const read_case cases[] = {
        {{"check"}, {}, false, game_118_line(), cannot},
        {{"undo"}, applied, false, "", cannot},
        {{"backup"}, {}, true, "", cannot},
        {{"restore"}, {}, true, "", cannot},
        {{"restore", "--anyway"}, {}, true, "", cannot},
        {{"join", "changes.118"}, {}, false, "", cannot + "zelvik-list: no list written\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        sandbox box;
        box.write("game.dat", dat_with(len118, c.before));
        box.write("changes.118", list_for(close_together));
        if (c.updated_bak) box.write("game.bak", dat_with(len118, applied));
        outcome r = box.run_program(zelvik_list(c.args), nullptr, {}, false,
                                    {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_FAIL_LIST_READ", "1"}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        expect_dat(box, len118, c.before);
        if (c.updated_bak)
            EXPECT_EQ(box.read("game.bak"), dat_with(len118, applied));
        else
            EXPECT_FALSE(fs::exists(box.game / "game.bak"));
    }
}

// join reads GAME.DAT in several passes before its first line: a read
// that fails at any of them leaves standard output empty (never a part of
// a list, which check might call fitting), and says that no list was
// written.
TEST(Faults, JoinCutShortByAFailedReadWritesNothing) {
    skip_unless_shim_fits();
    std::string lists[2];
    for (int i = 0; i < 4000; ++i) {
        // Spread over the file, the two lists at other positions.
        std::uint64_t pos = 0x100 + static_cast<std::uint64_t>(i) * 300 + (i % 2);
        char b[40];
        std::snprintf(b, sizeof b, "%08llX: %02X %02X\r\n", static_cast<unsigned long long>(pos), pattern(pos),
                      (pattern(pos) + 1) & 0xFF);
        lists[i % 2] += b;
    }
    auto prepare = [&](const sandbox& box) {
        box.make_dat(len118);
        box.write("one.lst", lists[0]);
        box.write("two.lst", lists[1]);
    };
    const std::vector<std::string> join = zelvik_list({"join", "one.lst", "two.lst"});
    sandbox clean_box;
    prepare(clean_box);
    const outcome clean = clean_box.run_program(join, nullptr);
    ASSERT_EQ(clean.status, 0) << clean.err;
    int faults = each_fault(
        "ZELVIK_FAIL_IO", join, prepare,
        [&](int, const outcome& r, const sandbox& box, const std::vector<std::string>&) {
            expect_dat(box, len118, {});
            // A fault after the last read (the file's close) leaves the list whole.
            if (r.status == 0) {
                EXPECT_TRUE(r.out == clean.out) << r.out.size() << " bytes written, not the whole list";
                return;
            }
            EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes of a list written";
            EXPECT_EQ(r.status, 1) << r.err;
            // Past GAME.DAT's open and measure, join's own words.
            if (r.err.find("cannot measure") == std::string::npos && r.err.find("cannot open") == std::string::npos) {
                EXPECT_NE(r.err.find("zelvik-list: no list written\n"), std::string::npos) << r.err;
            }
        },
        [&](const outcome& r, const sandbox&) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == clean.out);
        });
    EXPECT_GT(faults, 5);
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

}  // namespace
