// What every command of zelvik-list does with what is no file (a directory,
// a FIFO, a device), its usage, statuses and messages, and a standard
// output that cannot be written.
#include "list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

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
        fs::create_directory(box.game / "d");
        outcome r = list(box, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        expect_dat(box, len118, {});
    }
}

// A FIFO or a device where GAME.DAT or a file to compare belongs is refused
// at once, by its kind, status 1: an open that waits for a FIFO's writer, or
// a read of /dev/zero, would never end. Each run has a time limit, so that
// a program that waits fails the case instead of stopping the suite.
TEST(ListCommands, AFifoOrADeviceIsRefusedAtOnce) {
    if (windows_command(list_command())) GTEST_SKIP() << "Windows has no FIFOs and no /dev";
    const std::string game_fifo =
        "zelvik-list: cannot open game.dat: it is a FIFO, a device or a socket, not a file (name the game's file)\n";
    auto device = [](const std::string& name, const char* what) {
        return "zelvik-list: cannot open " + name + ": it is a FIFO, a device or a socket, not a file (name " +
               what + ")\n";
    };
    struct special_case {
        std::vector<std::string> args;
        bool game_is_fifo;  // else game.dat is a file and fifo a FIFO beside it
        std::string err;
    };
    const special_case cases[] = {
        {{"check"}, true, game_fifo},
        {{"check", "changes.118"}, true, game_fifo},
        {{"undo"}, true, game_fifo},
        {{"undo", "--force", "changes.118"}, true, game_fifo},
        {{"check", "-g", "/dev/zero", "changes.118"}, false, device("/dev/zero", "the game's file")},
        {{"undo", "-g", "/dev/zero", "changes.118"}, false, device("/dev/zero", "the game's file")},
        {{"make", "/dev/zero", "game.dat"}, false, device("/dev/zero", "a file")},
        {{"make", "game.dat", "/dev/zero"}, false, device("/dev/zero", "a file")},
        {{"make", "fifo", "game.dat"}, false, device("fifo", "a file")},
        {{"make", "game.dat", "fifo"}, false, device("fifo", "a file")},
    };
    for (auto& c : cases) {
        std::string named;
        for (auto& a : c.args) named += a + " ";
        SCOPED_TRACE(named);
        sandbox box;
        if (c.game_is_fifo) {
            ASSERT_EQ(mkfifo((box.game / "game.dat").c_str(), 0644), 0);
        } else {
            box.make_dat(len118);
            ASSERT_EQ(mkfifo((box.game / "fifo").c_str(), 0644), 0);
        }
        box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
        std::vector<std::string> cmd = {"timeout", "20"};
        for (auto& w : list_command()) cmd.push_back(w);
        outcome r = box.run_program(cmd, nullptr, c.args, false, {}, false);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1) << "124: it waited";
        if (!c.game_is_fifo) expect_dat(box, len118, {});
    }
    // The updater, which refused a FIFO already, refuses it in its own words.
    sandbox box;
    ASSERT_EQ(mkfifo((box.game / "game.dat").c_str(), 0644), 0);
    box.write("changes.118", record(0x1F0, pattern(0x1F0), 0x5E));
    std::vector<std::string> cmd = {"timeout", "20"};
    for (auto& w : program_command()) cmd.push_back(w);
    outcome r = box.run_program(cmd, nullptr);
    EXPECT_EQ(r.out, "Checking your Zelvik-Version:\n\nERROR in finding GAME.DAT\nInstallation aborted.\n\n");
    EXPECT_EQ(r.status, 1);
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
        {{"--help"}, 0, "usage: zelvik-list check [-g FILE] [--verdict] [LIST...]\n", ""},
        {{"backup", "a", "b"}, 2, "", "backup takes one list"},
        {{"backup", "--force"}, 2, "", "unknown option --force for backup"},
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
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        expect_dat(box, len118, c.after);
    }
}

}  // namespace
