// The lock on game.dat: a program waits for the one that holds it.
#include "e2e.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// While one program holds the lock on game.dat, another one waits for it
// and only then does its work: an update and an undo never mix.
TEST(Concurrency, ProgramsWaitForTheOneThatHoldsGameDat) {
    if (windows_program() || windows_command(list_command()))
        GTEST_SKIP() << "the test holds a POSIX lock, which Windows programs do not see";
    if (std::getenv("ZELVIK_UPDATE") || std::getenv("ZELVIK_LIST"))
        GTEST_SKIP() << "the lock is this build's (flock)";
    // Spells the pattern's byte at 0x1F0 as two hex digits, high half first, so that the record's
    // present value fits the file: 0x17 gives index 1, then 7, and the record reads "000001F0: 17
    // 5E".
    const std::string l = "000001F0: " + std::string(1, "0123456789ABCDEF"[pattern(0x1F0) >> 4]) +
                          "0123456789ABCDEF"[pattern(0x1F0) & 15] + " 5E\r\n";
    struct wait_case {
        const char* name;
        std::vector<std::string> cmd;
        bool held_exclusive;  // the lock the test holds
        std::vector<change> before, after;
        std::string out;
    };
    // An update or an undo has to wait even behind a shared lock, the kind a reader takes; the
    // check is tried only behind an exclusive one, since shared locks do not exclude each other.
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
        // The child leaves only by exec or _exit, so a failed start never runs the rest of the
        // test a second time.
        if (pid == 0) {
            int out = open((box.root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || chdir(box.game.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            // The lock belongs to the open file that parent and child share after fork. A copy
            // left open here would live on through exec, and the program would wait for a lock
            // that the parent's close could not release.
            close(held);
            // The cases are const and execvp takes char*, so argv points into a copy of the words.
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
        // The spaces on both sides keep pid 123 from matching inside 1234.
        const std::string its_pid = std::string(" ").append(std::to_string(pid)).append(" ");
        // 12000 tries with a sleep of 10 ms give the program about two minutes to reach the lock.
        for (int tries = 0; tries < 12000 && !waiting; ++tries) {
            ASSERT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the program ended without waiting for the lock";
            std::ifstream locks("/proc/locks");
            // An arrow before FLOCK marks a blocked request; the holder's own line has none.
            for (std::string line; std::getline(locks, line);)
                if (line.find("-> FLOCK") != std::string::npos && line.find(its_pid) != std::string::npos)
                    waiting = true;
            if (!waiting) usleep(10000);
        }
        ASSERT_TRUE(waiting) << "the program never waited for the lock";
        expect_dat(box, len118, c.before);  // nothing done while it waits
        // Closes the last descriptor of that open file, which drops the lock and lets the program
        // go on.
        close(held);
        // Waits for the exit before reading stdout and game.dat, so both are complete.
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        std::ifstream f(box.root / "stdout", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.out);
        expect_dat(box, len118, c.after);
    }
}

}  // namespace
