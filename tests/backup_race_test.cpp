// zelvik-list backup and restore beside a second run, or another program,
// at every step: two backups or two restores at once, a file copied over
// GAME.DAT while it is copied, GAME.BAK or GAME.DAT put in place meanwhile,
// a folder that cannot be forced to disk. Whatever meets a run, it leaves
// whole files and says what is so.
#include "backup_runs.h"

#include "digest.h"
#include "trailer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {




// Four blocks of 64 KiB and a part: a handful of steps to stop at.
constexpr std::int64_t len = 200'000;
const std::string original = dat_with(len, {}), updated = dat_with(len, {{0x1F0, 0x5E}, {70'000, 0x01}});


std::string without_cr(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// A run of zelvik-list started in the background, its output in files of
// its own beside the game's folder, so that another run can go at once.
class background {
  public:
    background(const sandbox& box, const std::string& name, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {})
        : box(box), name(name) {
        std::string line = "exec";
        for (const std::string& w : list_command()) line += " '" + w + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " > ../" + name + ".out 2> ../" + name + ".err";
        run = std::thread([this, line, env] {
            status = this->box.run_program({"sh", "-c", line}, nullptr, {}, false, env).status;
            over = true;
        });
    }
    ~background() {
        if (run.joinable()) run.join();
    }
    bool ended() const { return over; }
    // Waits for the run's end: its status, and what it wrote.
    outcome end() {
        run.join();
        return {without_cr(box.read("../" + name + ".out")), status, 0, without_cr(box.read("../" + name + ".err"))};
    }

  private:
    const sandbox& box;
    std::string name;
    std::thread run;
    int status = -1;
    std::atomic<bool> over{false};
};

// For each step k of first, until first has fewer: runs first held at step
// k (ZELVIK_PAUSE_AT_STEP), then meddle(box) while it is held (another run,
// another program), then lets first go on; check(first's outcome, box).
template <class Prepare, class Meddle, class Check>
int at_every_step(const std::vector<std::string>& first, Prepare prepare, Meddle meddle, Check check) {
    for (int k = 1;; ++k) {
        SCOPED_TRACE("the first run held at step " + std::to_string(k));
        if (k > 60) {
            ADD_FAILURE() << "the first run never ended";
            return k;
        }
        sandbox box;
        prepare(box);
        background a(box, "a", first, {{"ZELVIK_PAUSE_AT_STEP", std::to_string(k)}});
        while (!fs::exists(box.game / "paused") && !a.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!fs::exists(box.game / "paused")) {
            // It ended without a step k: every step has been met.
            a.end();
            return k - 1;
        }
        auto after = meddle(box);
        box.write("go", "");
        outcome r = a.end();
        check(r, after, box);
    }
}

// Two backups at once, the first held at each of its steps: one makes
// GAME.BAK, whole, and the other, which waits for it, keeps that one.
TEST(ListBackup, TwoAtOnceGiveOneWholeBackupAndTrueWords) {
    const bool no_locks = node_command(list_command());  // Node's files have no locks
    const std::string made = "made game.bak, a whole copy of game.dat (200,000 bytes)\n";
    const std::string kept = "game.bak is a backup of game.dat: it has its length (200,000 bytes); it is kept as "
                             "the backup\n";
    int steps = at_every_step(
        {"backup"}, [](const sandbox& box) { box.write("game.dat", original); },
        [](const sandbox& box) { return std::make_unique<background>(box, "b", std::vector<std::string>{"backup"}); },
        [&](const outcome& a, std::unique_ptr<background>& b_run, const sandbox& box) {
            outcome b = b_run->end();
            EXPECT_TRUE(box.read("game.bak") == original) << "game.bak is not whole";
            EXPECT_EQ(temps(box), "");
            EXPECT_TRUE(box.read("game.dat") == original);
            if (no_locks) {
                // Each says what it did: one made it; the other kept it, or
                // made nothing and says so.
                for (const outcome* r : std::initializer_list<const outcome*>{&a, &b}) {
                    if (r->status != 0) {
                        EXPECT_TRUE(r->err.ends_with("no backup is made\n")) << r->err;
                    }
                }
                EXPECT_TRUE(a.out == made || b.out == made) << a.out << b.out;
                return;
            }
            EXPECT_EQ(a.status, 0) << a.err;
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.out, made);
            EXPECT_EQ(b.out, kept);
        });
    EXPECT_GE(steps, 6);
}

// Two restores at once, the first held at each of its steps: GAME.DAT is
// GAME.BAK, whole, and each says it restored it.
TEST(ListRestore, TwoAtOnceGiveOneWholeGameDatAndTrueWords) {
    const bool no_locks = node_command(list_command());
    const std::string restored = "game.dat is restored from game.bak: game.bak is a backup of game.dat: it has its "
                                 "length (200,000 bytes)\n";
    int steps = at_every_step(
        {"restore"},
        [](const sandbox& box) {
            box.write("game.dat", updated);
            box.write("game.bak", original);
        },
        [](const sandbox& box) { return std::make_unique<background>(box, "b", std::vector<std::string>{"restore"}); },
        [&](const outcome& a, std::unique_ptr<background>& b_run, const sandbox& box) {
            outcome b = b_run->end();
            EXPECT_TRUE(box.read("game.dat") == original) << "game.dat is not game.bak, whole";
            EXPECT_TRUE(box.read("game.bak") == original);
            EXPECT_EQ(temps(box), "");
            if (no_locks) {
                for (const outcome* r : std::initializer_list<const outcome*>{&a, &b}) {
                    if (r->status != 0) {
                        EXPECT_TRUE(r->err.ends_with("game.dat is unchanged\n")) << r->err;
                    }
                }
                EXPECT_TRUE(a.out == restored || b.out == restored) << a.out << b.out;
                return;
            }
            EXPECT_EQ(a.status, 0) << a.err;
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.out, restored);
            EXPECT_EQ(b.out, restored);
        });
    EXPECT_GE(steps, 6);
}

// Another program copies a file over GAME.DAT while a backup copies it (at
// each step of the copy): what was copied may hold parts of two files, and
// is never named GAME.BAK.
TEST(ListBackup, ACopyOverGameDatMeanwhileGivesNoBackup) {
    const std::string other = dat_with(len, {{0x10, 0x99}, {150'000, 0x42}});
    const std::string changed = "zelvik-list: game.dat changed while it was copied (another program wrote it): "
                                "nothing was kept and no backup is made; run backup again once nothing else writes "
                                "game.dat\n";
    int copying = 0;
    at_every_step(
        {"backup"}, [](const sandbox& box) { box.write("game.dat", original); },
        [&](const sandbox& box) {
            // Written in place, as a copy over an open file is.
            std::fstream f(box.game / "game.dat", std::ios::binary | std::ios::in | std::ios::out);
            f.write(other.data(), static_cast<std::streamsize>(other.size()));
            return 0;
        },
        [&](const outcome& a, int, const sandbox& box) {
            EXPECT_TRUE(box.read("game.dat") == other);
            EXPECT_EQ(temps(box), "");
            if (a.status == 0) {
                // Held before its first read, or after the copy was compared:
                // GAME.BAK is the one file or the other, whole, never a mix.
                EXPECT_TRUE(box.read("game.bak") == original || box.read("game.bak") == other)
                    << "game.bak holds parts of two files";
                return;
            }
            ++copying;
            EXPECT_EQ(a.err, changed);
            EXPECT_EQ(a.status, 1);
            EXPECT_FALSE(fs::exists(box.game / "game.bak"));
        });
    EXPECT_GE(copying, 4) << "the steps of the copy";
}

// The same for a restore: a GAME.BAK written over while it is copied puts
// nothing mixed in GAME.DAT's place.
TEST(ListRestore, ACopyOverGameBakMeanwhileRestoresNothingMixed) {
    const std::string other = dat_with(len, {{0x10, 0x99}, {150'000, 0x42}});
    int copying = 0;
    at_every_step(
        {"restore", "--anyway"},
        [](const sandbox& box) {
            box.write("game.dat", updated);
            box.write("game.bak", original);
        },
        [&](const sandbox& box) {
            std::fstream f(box.game / "game.bak", std::ios::binary | std::ios::in | std::ios::out);
            f.write(other.data(), static_cast<std::streamsize>(other.size()));
            return 0;
        },
        [&](const outcome& a, int, const sandbox& box) {
            EXPECT_EQ(temps(box), "");
            if (a.status == 0) {
                EXPECT_TRUE(box.read("game.dat") == original || box.read("game.dat") == other)
                    << "game.dat holds parts of two files";
                return;
            }
            ++copying;
            EXPECT_EQ(a.err, "zelvik-list: cannot restore game.dat from game.bak: game.bak changed while it was "
                             "copied (another program wrote it); game.dat is unchanged\n");
            EXPECT_EQ(a.status, 1);
            EXPECT_TRUE(box.read("game.dat") == updated);
        });
    EXPECT_GE(copying, 4) << "the steps of the copy";
}

// Another program puts a GAME.BAK in place after the copy was made, or a
// GAME.DAT where restore found none: the run takes neither name.
TEST(ListBackup, AFileThatTakesTheNameMeanwhileIsLeftAsItIs) {
    int taken = 0;
    at_every_step(
        {"backup"}, [](const sandbox& box) { box.write("game.dat", original); },
        [](const sandbox& box) {
            box.write("game.bak", "another program's");
            return 0;
        },
        [&](const outcome& a, int, const sandbox& box) {
            EXPECT_TRUE(box.read("game.bak") == "another program's");
            EXPECT_EQ(temps(box), "");
            if (a.status == 0) {
                // Held after its rename: the other program wrote over its GAME.BAK.
                EXPECT_EQ(a.out, "made game.bak, a whole copy of game.dat (200,000 bytes)\n");
                return;
            }
            if (a.err.find("another program made one meanwhile") != std::string::npos) ++taken;
            EXPECT_TRUE(a.err == "zelvik-list: cannot make game.bak: another program made one meanwhile; no backup is "
                                 "made\n")
                << a.err;
            EXPECT_EQ(a.status, 1);
        });
    EXPECT_GE(taken, 1);
}

// The rename is made, but the folder that holds the new name cannot be
// forced to disk: the name may not survive a power cut, and the run says
// so with status 1, leaving the whole file under its name.
TEST(ListBackup, AFolderThatCannotBeForcedToDiskIsAFailure) {
    if (!shim_fits()) GTEST_SKIP() << "the fault shim fits this build only";
    const std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", ZELVIK_FAULT_SHIM},
                                                                  {"ZELVIK_FAIL_FOLDER_FSYNC", "1"}};
    sandbox box;
    box.write("game.dat", original);
    outcome b = list(box, {"backup"}, env);
    EXPECT_EQ(b.err, "zelvik-list: game.bak is a whole copy of game.dat, but its folder could not be written to disk "
                     "(Input/output error): after a power cut it may be gone; run backup again\n");
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.status, 1);
    EXPECT_TRUE(box.read("game.bak") == original);
    // Run again: the backup it keeps has its folder forced as well.
    outcome again = list(box, {"backup"}, env);
    EXPECT_EQ(again.err, "zelvik-list: game.bak is a backup of game.dat, but its folder could not be written to "
                         "disk (Input/output error): after a power cut it may be gone; run backup again\n");
    EXPECT_EQ(again.status, 1);
    outcome kept = list(box, {"backup"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    box.write("game.dat", updated);
    outcome r = list(box, {"restore"}, env);
    EXPECT_EQ(r.err, "zelvik-list: game.dat is restored whole from game.bak, but its folder could not be written to "
                     "disk (Input/output error): after a power cut the old game.dat may be back; run restore again\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.read("game.dat") == original);
    EXPECT_EQ(temps(box), "");
}

// A rename that fails leaves no name taken: no GAME.BAK, GAME.DAT as it
// was, no temporary file, and the run says so.
TEST(ListBackup, ARenameThatFailsTakesNoName) {
    if (!shim_fits()) GTEST_SKIP() << "the fault shim fits this build only";
    const std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", ZELVIK_FAULT_SHIM},
                                                                  {"ZELVIK_FAIL_RENAME", "1"}};
    sandbox box;
    box.write("game.dat", original);
    outcome b = list(box, {"backup"}, env);
    EXPECT_EQ(b.err, "zelvik-list: cannot make game.bak: Input/output error; no backup is made\n");
    EXPECT_EQ(b.status, 1);
    EXPECT_FALSE(fs::exists(box.game / "game.bak"));
    box.write("game.dat", updated);
    box.write("game.bak", original);
    outcome r = list(box, {"restore"}, env);
    EXPECT_EQ(r.err, "zelvik-list: cannot restore game.dat from game.bak: cannot rename game.dat.1.tmp to game.dat: "
                     "Input/output error; game.dat is unchanged\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.read("game.dat") == updated);
    EXPECT_EQ(temps(box), "");
}

// A leftover that cannot be removed (here a folder with a file in it, under
// a temporary file's name) is named, and no backup is made beside it.
TEST(ListBackup, ALeftoverThatCannotBeRemovedIsNamed) {
    sandbox box;
    box.write("game.dat", original);
    fs::create_directory(box.game / "game.bak.3.tmp");
    box.write("game.bak.3.tmp/inside", "x");
    outcome b = list(box, {"backup"});
    EXPECT_TRUE(b.err.starts_with("zelvik-list: cannot make game.bak: cannot remove game.bak.3.tmp, left by an "
                                  "earlier run: "))
        << b.err;
    EXPECT_TRUE(b.err.ends_with("; no backup is made\n")) << b.err;
    EXPECT_EQ(b.status, 1);
    EXPECT_FALSE(fs::exists(box.game / "game.bak"));
}

}  // namespace
