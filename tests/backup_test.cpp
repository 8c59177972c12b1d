// zelvik-list backup and restore, end to end: what a GAME.BAK found in the
// folder is taken for, and the files a run leaves when it is stopped at
// any step or meets a failing write (whole files or none, never a part).
#include "backup_runs.h"

#include "digest.h"
#include "trailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {




// The positions fall in the first, the second and the last 64 KiB of the file; 0x127FA0 is
// 1,212,320, the very last byte of the 1,212,321. A copy that loses its end or mixes blocks of the
// two files therefore equals neither original nor updated.
const std::vector<change> three = {{0x1F0, 0x5E}, {0x12345, 0x00}, {0x127FA0, 0xFF}};
// updated is built from three, so three has to stay defined above it: objects at namespace scope
// in one source file are initialised in the order of their definitions.
const std::string original = dat_with(len118, {}), updated = dat_with(len118, three);

// The list of the three changes, plain or as make writes it, with the
// trailer naming the original and the updated file.
std::string list_of_three(bool made) {
    std::string l;
    for (auto& c : three) {
        char b[40];
        // The old byte is what pattern gives for the position, so the list fits a file made by
        // dat_with without changes. The first change becomes "000001F0: 17 5E" and a CR LF, 17
        // characters, well within b. The cast is needed because %llX reads an unsigned long long.
        std::snprintf(b, sizeof b, "%08llX: %02X %02X\r\n", static_cast<unsigned long long>(c.pos),
                      pattern(c.pos), c.val);
        l += b;
    }
    // Without the trailer the program has no digest to compare, and a game.bak can be judged by
    // its length alone. The cases use this to reach both ways of judging.
    if (!made) return l;
    list_trailer t;
    t.from_length = original.size();
    t.to_length = updated.size();
    // The pairs hold pointers, so although bytes and out are copies, finish writes the digests
    // into t itself. Both digests cover whole files, which is what lets a single differing byte
    // change the verdict.
    for (auto [bytes, out] : {std::pair{&original, &t.from_sha}, std::pair{&updated, &t.to_sha}}) {
        sha256 h;
        h.update(bytes->data(), bytes->size());
        EXPECT_TRUE(h.finish(*out));
    }
    std::snprintf(t.made_by, sizeof t.made_by, "zelvik-list test");
    return l + "00000000: " + trailer_text(t);
}



// These endings are put after the words that say what game.bak is, and the whole message is
// compared. A change of wording in the program has to be made here too. The first goes with status
// 0 on standard output, the other two with status 3 on the error stream.
const std::string kept = "; it is kept as the backup\n";
const std::string left = "; it is left as it is and no backup is made: move it out of the folder or rename it, "
                         "then run again\n";
const std::string unchanged = "; game.dat is unchanged (restore --anyway puts it back all the same)\n";

TEST(ListBackup, WhatAGameBakIsDecidesWhetherItIsKeptOrRestored) {
    struct bak_case {
        const char* name;
        bool bak;
        std::string bytes;  // of game.bak, when there
        bool made;          // the list has a trailer
        std::string words;  // what game.bak is
        bool is_backup;
    };
    std::string other_bytes = dat_with(len118, {{5, 0}});
    const bak_case cases[] = {
        {"no game.bak", false, "", true, "", false},
        {"the original, judged by the trailer", true, original, true,
         "game.bak is byte for byte the file this list was made from", true},
        {"the original, judged by its length", true, original, false,
         "game.bak is a backup of game.dat: it has its length (1,212,321 bytes)", true},
        {"another release", true, dat_with(len107, {}), true,
         "game.bak is not a backup of game.dat: it has the length of another release, 1.07 (1,206,037 bytes), and "
         "game.dat 1,212,321 bytes",
         false},
        {"1,000 bytes", true, std::string(1000, 'x'), false,
         "game.bak is not a backup of game.dat: it has another length, 1,000 bytes, and game.dat 1,212,321 bytes",
         false},
        {"empty, as a copy cut short leaves it", true, "", false, "game.bak is empty (0 bytes): it is no backup of anything",
         false},
        {"the length but other bytes", true, other_bytes, true,
         "game.bak is not the file this list was made from: it has the length of game.dat, but other bytes", false},
        {"the updated file", true, updated, true,
         "game.bak is not the file this list was made from: it is the file the list makes, a copy of game.dat "
         "already updated",
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", updated);
        box.write("changes.118", list_of_three(c.made));
        if (c.bak) box.write("game.bak", c.bytes);

        outcome b = list(box, {"backup"});
        if (!c.bak) {
            // The copy is judged as a game.bak found would be.
            EXPECT_EQ(b.out, "made game.bak, a whole copy of game.dat (1,212,321 bytes); by changes.118, game.bak is "
                             "not the file this list was made from: it is the file the list makes, a copy of game.dat "
                             "already updated (restore puts it back only with --anyway)\n");
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_TRUE(box.read("game.bak") == updated);
        } else if (c.is_backup) {
            EXPECT_EQ(b.out, c.words + kept);
            EXPECT_EQ(b.status, 0) << b.err;
        } else {
            EXPECT_EQ(b.err, "zelvik-list: " + c.words + left);
            EXPECT_EQ(b.out, "");
            EXPECT_EQ(b.status, 3);
        }
        if (c.bak) {
            EXPECT_TRUE(box.read("game.bak") == c.bytes) << "game.bak was changed";
        }
        EXPECT_TRUE(box.read("game.dat") == updated);
        EXPECT_EQ(temps(box), "");

        if (!c.bak) continue;
        outcome r = list(box, {"restore"});
        if (c.is_backup) {
            EXPECT_EQ(r.out, "game.dat is restored from game.bak: " + c.words + "\n");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(box.read("game.dat") == c.bytes);
        } else {
            const std::string never = "; nothing is restored and game.dat is unchanged (not even restore --anyway "
                                      "puts an empty file over it)\n";
            EXPECT_EQ(r.err, "zelvik-list: " + c.words + (c.bytes.empty() ? never : unchanged));
            EXPECT_EQ(r.status, 3);
            EXPECT_TRUE(box.read("game.dat") == updated);
            outcome a = list(box, {"restore", "--anyway"});
            if (c.bytes.empty()) {
                // A copy of nothing is never put over GAME.DAT.
                EXPECT_EQ(a.err, "zelvik-list: " + c.words + never);
                EXPECT_EQ(a.status, 3);
                EXPECT_TRUE(box.read("game.dat") == updated);
            } else {
                EXPECT_EQ(a.out, "game.dat is restored from game.bak anyway: " + c.words + "\n");
                EXPECT_EQ(a.status, 0) << a.err;
                EXPECT_TRUE(box.read("game.dat") == c.bytes);
            }
        }
        EXPECT_TRUE(box.read("game.bak") == c.bytes);
        EXPECT_EQ(temps(box), "");
    }
}

// A closed window or a kill at each step: ZELVIK_STOP_AT_STEP=k stops the
// program at its k-th step (the temporary file made, each block written,
// forced, closed, renamed) as a kill would, in every build.
TEST(ListBackup, StoppedAtEveryStepLeavesNoBackupOrAWholeOne) {
    bool stopped_without = false, stopped_with = false;
    int k = 1;
    for (;; ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k));
        ASSERT_LT(k, 100) << "the backup never ended";
        sandbox box;
        box.write("game.dat", original);
        box.write("changes.118", list_of_three(true));
        outcome s = list(box, {"backup"}, {{"ZELVIK_STOP_AT_STEP", std::to_string(k)}});
        if (s.status == 0) break;
        ASSERT_EQ(s.status, 137) << s.err;
        EXPECT_TRUE(box.read("game.dat") == original);
        if (there(box, "game.bak")) {
            EXPECT_TRUE(box.read("game.bak") == original) << "a game.bak that is not whole";
            stopped_with = true;
        } else {
            stopped_without = true;
            // What the cut-short run left is no backup to restore.
            outcome r = list(box, {"restore"});
            EXPECT_EQ(r.err, "zelvik-list: there is no game.bak: nothing is restored and game.dat is unchanged\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(box.read("game.dat") == original);
        }
        // The next run makes or keeps a whole one and leaves no temporary file.
        outcome again = list(box, {"backup"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(box.read("game.bak") == original);
        EXPECT_EQ(temps(box), "");
    }
    EXPECT_GT(k, 20) << "fewer steps than blocks of 64 KiB";
    EXPECT_TRUE(stopped_without && stopped_with);
}

TEST(ListRestore, StoppedAtEveryStepLeavesGameDatAsItWasOrWholeAgain) {
    bool stopped_before = false, stopped_after = false;
    int k = 1;
    for (;; ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k));
        ASSERT_LT(k, 100) << "the restore never ended";
        sandbox box;
        box.write("game.dat", updated);
        box.write("game.bak", original);
        box.write("changes.118", list_of_three(true));
        outcome s = list(box, {"restore"}, {{"ZELVIK_STOP_AT_STEP", std::to_string(k)}});
        if (s.status == 0) break;
        ASSERT_EQ(s.status, 137) << s.err;
        std::string now = box.read("game.dat");
        EXPECT_TRUE(now == updated || now == original) << "game.dat is neither file: " << now.size() << " bytes";
        (now == updated ? stopped_before : stopped_after) = true;
        EXPECT_TRUE(box.read("game.bak") == original);
        outcome again = list(box, {"restore"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(box.read("game.dat") == original);
        EXPECT_EQ(temps(box), "");
    }
    EXPECT_GT(k, 20) << "fewer steps than blocks of 64 KiB";
    EXPECT_TRUE(stopped_before && stopped_after);
}

TEST(ListBackup, ALeftoverTemporaryFileIsNeverRestoredAndIsReplaced) {
    sandbox box;
    box.write("game.dat", original);
    box.write("game.bak.tmp", original.substr(0, 4096));
    outcome r = list(box, {"restore", "--anyway"});
    EXPECT_EQ(r.err, "zelvik-list: there is no game.bak: nothing is restored and game.dat is unchanged\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.read("game.dat") == original);
    outcome b = list(box, {"backup"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(box.read("game.bak") == original);
    EXPECT_EQ(temps(box), "");
    // A restore's own leftover is written over.
    box.write("game.dat", updated);
    box.write("game.dat.tmp", "left by a run cut short");
    outcome again = list(box, {"restore"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(box.read("game.dat") == original);
    EXPECT_EQ(temps(box), "");
}

TEST(ListRestore, NeedsGameDatInTheFolder) {
    sandbox box;
    box.write("game.bak", original);
    outcome r = list(box, {"restore", "--anyway"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open game.dat for writing"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("; nothing is restored (where game.dat is missing, only a game.bak that a made list "
                                "proves to be the file it was made from is put back: name that list, or put game.dat "
                                "back in the folder)\n"))
        << r.err;
    EXPECT_FALSE(there(box, "game.dat"));
    EXPECT_EQ(temps(box), "");
    EXPECT_TRUE(box.read("game.bak") == original);
}

// A game.bak that is game.dat under another name holds no copy of it: it is
// never kept nor restored, not even with --anyway, and no backup is made
// over it unsaid.
TEST(ListBackup, AGameBakThatIsGameDatItselfIsNoBackup) {
    const std::string words = "game.bak is game.dat itself (a link to it): it is no backup";
    struct link_case {
        const char* name;
        bool hard;
        bool made;  // the list has a trailer
    };
    const link_case cases[] = {
        {"a hard link, judged by its length", true, false},
        {"a hard link, with a trailer proving it the original", true, true},
        {"a symbolic link", false, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.hard && windows_command(list_command())) continue;
        sandbox box;
        box.write("game.dat", original);
        box.write("changes.118", list_of_three(c.made));
        if (c.hard)
            fs::create_hard_link(box.game / "game.dat", box.game / "game.bak");
        else
            fs::create_symlink("game.dat", box.game / "game.bak");
        outcome b = list(box, {"backup"});
        EXPECT_EQ(b.out, "");
        EXPECT_EQ(b.err, "zelvik-list: " + words +
                             "; no backup is made: remove game.bak (only the link, not game.dat) and run again to "
                             "make one\n");
        EXPECT_EQ(b.status, 3);
        for (bool anyway : {false, true}) {
            box.write("game.dat", updated);  // through the link: game.bak shows it too
            outcome r = anyway ? list(box, {"restore", "--anyway"}) : list(box, {"restore"});
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "zelvik-list: " + words +
                                 "; nothing is restored and game.dat is unchanged (not even restore --anyway puts a "
                                 "file back over itself)\n");
            EXPECT_EQ(r.status, 3);
            EXPECT_TRUE(box.read("game.dat") == updated);
            EXPECT_EQ(temps(box), "");
        }
        EXPECT_EQ(fs::is_symlink(box.game / "game.bak"), !c.hard);
        // Once the link is gone, a backup is made as ever.
        fs::remove(box.game / "game.bak");
        outcome again = list(box, {"backup"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(fs::hard_link_count(box.game / "game.dat"), 1u);
    }
}

// After a failed write cut game.dat short, or with game.dat gone, a game.bak
// that the list's trailer proves to be the file it was made from is put
// back; nothing else is, and without game.dat nothing unproven is.
TEST(ListRestore, AProvenOriginalRestoresAGameDatCutShortOrGone) {
    const std::string refused_missing =
        "zelvik-list: cannot open game.dat for writing: No such file or directory (start zelvik-list in the game's "
        "folder, or name the file with -g; on Linux the name must be game.dat in lower case, or a link game.dat -> "
        "GAME.DAT); nothing is restored (where game.dat is missing, only a game.bak that a made list proves to be "
        "the file it was made from is put back: name that list, or put game.dat back in the folder)\n";
    const std::string from = "game.bak is byte for byte the file this list was made from";
    std::string other = dat_with(len118, {{5, 0}});
    struct cut_case {
        const char* name;
        bool game;          // game.dat there, cut to its first 1,000 bytes (or none)
        std::size_t cut;    // its length when there
        std::string list;   // changes.118, "" for none
        std::vector<std::string> args;
        std::string bak;
        std::string out, err;
        int status;
    };
    const cut_case cases[] = {
        {"cut short, the list beside it", true, 1000, list_of_three(true), {"restore"}, original,
         "game.dat is restored from game.bak: " + from + " (game.dat was not whole: it had 1,000 bytes)\n", "", 0},
        {"cut to nothing, the list named", true, 0, list_of_three(true), {"restore", "changes.118"}, original,
         "game.dat is restored from game.bak: " + from + " (game.dat was not whole: it had 0 bytes)\n", "", 0},
        {"gone, the list beside it", false, 0, list_of_three(true), {"restore"}, original,
         "game.dat is restored from game.bak: " + from + " (there was no game.dat)\n", "", 0},
        {"gone, the list named, even without --anyway", false, 0, list_of_three(true), {"restore", "changes.118"},
         original, "game.dat is restored from game.bak: " + from + " (there was no game.dat)\n", "", 0},
        {"cut short, no trailer", true, 1000, list_of_three(false), {"restore"}, original, "",
         "zelvik-list: game.bak is not a backup of game.dat: it has the length of another release, 1.18 (1,212,321 "
         "bytes), and game.dat 1,000 bytes" + unchanged,
         3},
        {"cut short, other bytes of the length", true, 1000, list_of_three(true), {"restore"}, other, "",
         "zelvik-list: game.bak is not a backup of game.dat: it has the length of another release, 1.18 (1,212,321 "
         "bytes), and game.dat 1,000 bytes" + unchanged,
         3},
        {"gone, no trailer", false, 0, list_of_three(false), {"restore", "--anyway"}, original, "", refused_missing,
         1},
        {"gone, no list", false, 0, "", {"restore", "--anyway"}, original, "", refused_missing, 1},
        {"gone, other bytes of the length", false, 0, list_of_three(true), {"restore", "--anyway"}, other, "",
         refused_missing, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        if (c.game) box.write("game.dat", updated.substr(0, c.cut));
        if (!c.list.empty()) box.write("changes.118", c.list);
        box.write("game.bak", c.bak);
        outcome r = list(box, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0)
            EXPECT_TRUE(box.read("game.dat") == original);
        else if (c.game)
            EXPECT_TRUE(box.read("game.dat") == updated.substr(0, c.cut));
        else
            EXPECT_FALSE(there(box, "game.dat"));
        EXPECT_TRUE(box.read("game.bak") == c.bak);
        EXPECT_EQ(temps(box), "");
    }
}

// A FIFO where game.bak or a temporary file is looked for is refused at
// once: opened as game.dat is, it cannot make a run wait for a writer.
TEST(ListBackup, AFifoForGameBakIsRefusedAtOnce) {
    if (windows_command(list_command())) GTEST_SKIP() << "Windows has no FIFOs";
    const std::string fifo = "game.bak cannot be read: it is a FIFO, a device or a socket, not a file";
    struct fifo_case {
        const char* fifo;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const fifo_case cases[] = {
        {"game.bak", {"backup"}, "", "zelvik-list: " + fifo + "; no backup is made\n", 1},
        {"game.bak", {"restore", "--anyway"}, "",
         "zelvik-list: " + fifo + ": nothing is restored and game.dat is unchanged\n", 1},
        {"game.bak.tmp", {"backup"},
         "made game.bak, a whole copy of game.dat (1,212,321 bytes); it is byte for byte the file changes.118 was "
         "made from\n",
         "", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.fifo) + " " + c.args[0]);
        sandbox box;
        box.write("game.dat", original);
        box.write("changes.118", list_of_three(true));
        ASSERT_EQ(mkfifo((box.game / c.fifo).c_str(), 0644), 0);
        std::vector<std::string> cmd = {"timeout", "20"};
        for (auto& w : list_command()) cmd.push_back(w);
        outcome r = box.run_program(cmd, nullptr, c.args, false, {}, true);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status) << "124: it waited";
        EXPECT_TRUE(box.read("game.dat") == original);
    }
    // A restore's temporary file as a FIFO: replaced by the whole copy.
    sandbox box;
    box.write("game.dat", updated);
    box.write("game.bak", original);
    box.write("changes.118", list_of_three(true));
    ASSERT_EQ(mkfifo((box.game / "game.dat.tmp").c_str(), 0644), 0);
    std::vector<std::string> cmd = {"timeout", "20"};
    for (auto& w : list_command()) cmd.push_back(w);
    outcome r = box.run_program(cmd, nullptr, {"restore"}, false, {}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(box.read("game.dat") == original);
    EXPECT_EQ(temps(box), "");
}

// On Linux game.dat may be a link to GAME.DAT: the file it names is
// restored, and the link stays.
TEST(ListRestore, ThroughALinkTheFileItNamesIsRestored) {
    if (windows_command(list_command())) GTEST_SKIP() << "a POSIX link";
    sandbox box;
    box.write("GAME.DAT", updated);
    fs::create_symlink("GAME.DAT", box.game / "game.dat");
    box.write("game.bak", original);
    outcome r = list(box, {"restore"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(box.game / "game.dat"));
    EXPECT_TRUE(box.read("GAME.DAT") == original);
    EXPECT_EQ(temps(box), "");
}

// Each operation on the file written fails in turn (the fault shim): the
// run says so with status 1 and leaves no partial file under either name.
TEST(ListBackup, AFailingWriteLeavesNoBackupAndAFailingReadNoPartOfOne) {
    if (!shim_fits()) GTEST_SKIP() << "the fault shim fits this build only";
    struct fault_case {
        const char* name;
        const char* io_name;  // the file whose operations fail in turn
        bool restore;
        bool written;  // the file is the one written
    };
    const fault_case cases[] = {
        {"backup: the temporary file's writes, flush, fsync and close", "game.bak.1.tmp", false, true},
        {"backup: game.dat's reads", "game.dat", false, false},
        {"restore: the temporary file's writes, flush, fsync and close", "game.dat.1.tmp", true, true},
        {"restore: game.bak's reads", "game.bak", true, false},
    };
    for (auto& c : cases) {
        int failed = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(k));
            ASSERT_LT(k, 200);
            sandbox box;
            box.write("game.dat", c.restore ? updated : original);
            if (c.restore) box.write("game.bak", original);
            fs::path mark = box.root / "mark";
            outcome r = list(box, {c.restore ? "restore" : "backup"},
                             {{"LD_PRELOAD", ZELVIK_FAULT_SHIM},
                              {"ZELVIK_IO_NAME", c.io_name},
                              {"ZELVIK_FAIL_IO", std::to_string(k)},
                              {"ZELVIK_FAULT_MARK", mark.string()}});
            if (!fs::exists(mark)) {
                EXPECT_EQ(r.status, 0) << r.err;
                break;
            }
            // Data not known to be on disk is no backup: every failure of the
            // file written fails the run; of a file read, all but its close.
            if (!c.written && r.status == 0 && r.err.empty()) {
                EXPECT_TRUE(c.restore ? box.read("game.dat") == original : box.read("game.bak") == original);
                continue;
            }
            ++failed;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with("zelvik-list: ")) << r.err;
            EXPECT_TRUE(box.read("game.dat") == (c.restore ? updated : original));
            if (!c.restore) {
                EXPECT_FALSE(there(box, "game.bak"));
            }
            EXPECT_EQ(temps(box), "");
        }
        EXPECT_GT(failed, 0) << c.name << ": no fault made the run fail";
    }
}

// Another program cuts game.dat short after it was measured (the shim, as
// the list is read): what is copied then is no whole file.
TEST(ListBackup, AGameDatCutShortWhileItIsCopiedGivesNoBackup) {
    if (!shim_fits()) GTEST_SKIP() << "the fault shim fits this build only";
    sandbox box;
    box.write("game.dat", original);
    box.write("changes.118", list_of_three(true));
    outcome r = list(box, {"backup"}, {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_TRUNCATE_ON_LIST_READ", "1000"}});
    EXPECT_EQ(r.err, "zelvik-list: cannot make game.bak: game.dat changed its length while it was copied (another "
                     "program writes it?); no backup is made\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(there(box, "game.bak"));
    EXPECT_EQ(temps(box), "");
}

TEST(ListCheck, VerdictsAsDataForAScript) {
    struct verdict_case {
        const char* name;
        std::vector<change> dat;
        std::string list;  // "" for none
        std::string out;
        int status;
    };
    // The verdict depends on the bytes at the listed positions. One of three new bytes gives
    // partly_applied, all three already_applied, and 0x11 at 0x1F0, neither the old 17 nor the new
    // 5E, does_not_fit. The refused list names position 0x01280000, far past the last byte,
    // 0x127FA0.
    const verdict_case cases[] = {
        {"fits", {}, list_of_three(false), "fits changes.118\n", 0},
        {"partly applied", {three[0]}, list_of_three(false), "partly_applied changes.118\n", 0},
        {"already applied", three, list_of_three(false), "already_applied changes.118\n", 0},
        {"does not fit", {{0x1F0, 0x11}}, list_of_three(false), "does_not_fit changes.118\n", 3},
        {"refused", {}, "01280000: 00 01\r\n", "refused changes.118\n", 1},
        {"missing", {}, "", "missing changes.118\n", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", dat_with(len118, c.dat));
        if (!c.list.empty()) box.write("changes.118", c.list);
        outcome r = list(box, {"check", "--verdict"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
    // A length no release has: a list that fits carries the menu answer
    // that makes the updater read it, for a script to give.
    sandbox box;
    box.write("game.dat", dat_with(1'000'000, {}));
    box.write("changes.118", "000001F0: 17 5E\r\n000001F1: 36 5F\r\n");  // the pattern's bytes there
    // This list expects 4F at 0x1F0, where the file holds 17, so it does not fit, while both old
    // bytes of the list above do.
    box.write("changes.119", "000001F0: 4F 5E\r\n");
    outcome r = list(box, {"check", "--verdict"});
    // A script has to allow for a third field: the answer follows the list that fits, and the line
    // of the other list ends after its name. One fitting list is enough here for status 0.
    EXPECT_EQ(r.out, "fits changes.118 2\ndoes_not_fit changes.119\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// A GAME.DAT cut short (a write that failed) beside a made list: the
// trailer's length decides. A copy of the cut file is never made nor kept
// as the backup; a GAME.BAK that is the file the list was made from is kept
// and named so, and never sent out of the folder, even where no list is
// there to prove it.
TEST(ListBackup, BesideAGameDatCutShortTheTrailerDecides) {
    const std::string cut = original.substr(0, 700'000);
    struct cut_case {
        const char* name;
        const char* bak;  // "original", "cut", or null: none
        bool list;        // changes.118 beside
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string no_copy = "zelvik-list: no backup is made: game.dat has 700,000 bytes, but changes.118 was made "
                                "from a file of 1,212,321, so a copy of it would be no backup of that file "
                                "(zelvik-list check changes.118 tells what game.dat is)\n";
    const cut_case cases[] = {
        {"no game.bak, the list named", nullptr, true, {"backup", "changes.118"}, 3, "", no_copy},
        {"no game.bak, the one list beside", nullptr, true, {"backup", "--anyway"}, 3, "", no_copy},
        {"a copy of the cut file, the list named", "cut", true, {"backup", "changes.118"}, 3, "",
         "zelvik-list: game.bak is not the file this list was made from: it has 700,000 bytes, and that file "
         "1,212,321 (game.dat, of 700,000 bytes, is not that file either: cut short, or another); it is left as it "
         "is and no backup is made: move it out of the folder or rename it, then run again\n"},
        {"the original, proven by the list its length names", "original", true, {"backup"}, 0,
         "game.bak is byte for byte the file this list was made from; it is kept as the backup (game.dat is not "
         "whole: zelvik-list restore puts game.bak back)\n",
         ""},
        {"the original, and no list to prove it", "original", false, {"backup"}, 3, "",
         "zelvik-list: game.bak is not a backup of game.dat: it has the length of another release, 1.18 (1,212,321 "
         "bytes), and game.dat 700,000 bytes; it is left as it is and no backup is made: keep it, as game.dat may be "
         "cut short: with changes.118 beside it zelvik-list restore can prove game.bak the original and put it back "
         "(restore --anyway puts it back unproven)\n"},
        {"the original restored", "original", true, {"restore"}, 0,
         "game.dat is restored from game.bak: game.bak is byte for byte the file this list was made from (game.dat "
         "was not whole: it had 700,000 bytes)\n",
         ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("game.dat", cut);
        if (c.list) box.write("changes.118", list_of_three(true));
        const std::string bak = c.bak ? (std::string(c.bak) == "cut" ? cut : original) : "";
        if (c.bak) box.write("game.bak", bak);
        outcome r = list(box, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(box.read("game.dat") == (c.args[0] == "restore" ? original : cut));
        if (c.bak)
            EXPECT_TRUE(box.read("game.bak") == bak) << "game.bak changed";
        else
            EXPECT_FALSE(there(box, "game.bak"));
        EXPECT_EQ(temps(box), "");
    }
}

}  // namespace

namespace {

// The same where the files have no release's length: a list named proves
// GAME.BAK the original of a GAME.DAT cut short, and restore puts it back.
TEST(ListRestore, AProvenOriginalOfNoReleasesLengthGoesBackOverACutGameDat) {
    const std::string from = dat_with(100'000, {}), to = dat_with(100'000, {{0x100, 0x42}});
    sandbox box;
    box.write("from.dat", from);
    box.write("to.dat", to);
    outcome m = box.run_program(list_command(), nullptr, {"make", "from.dat", "to.dat"}, false, {}, false);
    ASSERT_EQ(m.status, 0) << m.err;
    box.write("fix.lst", m.out);
    box.write("game.dat", from.substr(0, 60'000));
    box.write("game.bak", from);
    outcome b = list(box, {"backup", "fix.lst"});
    EXPECT_EQ(b.out, "game.bak is byte for byte the file this list was made from; it is kept as the backup (game.dat "
                     "is not whole: zelvik-list restore puts game.bak back)\n");
    EXPECT_EQ(b.status, 0) << b.err;
    outcome r = list(box, {"restore", "fix.lst"});
    EXPECT_EQ(r.out, "game.dat is restored from game.bak: game.bak is byte for byte the file this list was made from "
                     "(game.dat was not whole: it had 60,000 bytes)\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(box.read("game.dat") == from);
}

}  // namespace
