// The hold an undo keeps on GAME.DAT: another program cannot copy over it
// while the undo runs, and a check still reads it.
#include "list.h"

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Starts cmd in the game directory of box with standard input from in (or
// /dev/null) and standard output and error into the files out and err.
pid_t start(const sandbox& box, std::vector<std::string> cmd, int in, const fs::path& out, const fs::path& err) {
    pid_t pid = fork();
    if (pid == 0) {
        int i = in >= 0 ? in : open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (i < 0 || o < 0 || e < 0 || chdir(box.game.c_str()) != 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (auto& w : cmd) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The status of the program started as pid, once it ends.
int status_of(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// How many programs hold the file at path open, Wine's server aside (it
// holds every file that a Windows program opens).
int holders(const fs::path& path) {
    int n = 0;
    std::error_code ec;
    for (auto& proc : fs::directory_iterator("/proc", ec)) {
        std::ifstream comm(proc.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name.starts_with("wineserver")) continue;
        std::error_code fd_ec;
        for (auto& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == path) {
                ++n;
                break;
            }
        }
    }
    return n;
}

std::string text_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return without_cr_before_lf({std::istreambuf_iterator<char>(f), {}});
}

// On Windows a run that writes GAME.DAT keeps every other program from
// writing it: a copy over it (of GAME.BAK, say) fails instead of mixing two
// files, and a check still opens it and reads it once the run is done. The
// undo reads its list from a pipe: once it has taken the first record, it
// holds GAME.DAT open and locked, and waits for the rest.
TEST(ListHold, ACopyOverGameDatFailsWhileAnUndoHoldsItAndACheckStillReads) {
    const std::vector<std::string> lister = list_command();
    if (!windows_command(lister) || lister.size() < 2)
        GTEST_SKIP() << "share modes are Windows's (run under Wine); a POSIX lock binds only the programs that ask";
    const std::vector<std::string> wine(lister.begin(), lister.end() - 1);
    const auto d = scattered(200, len118, 24);
    const std::string original = dat_with(len118, {}), updated = dat_with(len118, as_changes(d));
    const std::string l = list_of(d) + end_of_list(original, updated);
    sandbox box;
    box.write("game.dat", updated);
    box.write("changes.118", l);
    box.write("other.dat", std::string(static_cast<std::size_t>(len118), '\x11'));
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::vector<std::string> undo = lister;
    undo.insert(undo.end(), {"undo", "-"});
    pid_t undoing = start(box, undo, p[0], box.root / "undo.out", box.root / "undo.err");
    close(p[0]);
    const std::size_t first = l.find('\n') + 1;
    ASSERT_EQ(write(p[1], l.data(), first), static_cast<ssize_t>(first));
    // The pipe is empty once the undo has read the record.
    int left = 1;
    for (int tries = 0; tries < 12000 && left; ++tries) {
        ASSERT_EQ(ioctl(p[1], FIONREAD, &left), 0);
        if (left) usleep(10000);
    }
    ASSERT_EQ(left, 0) << "the undo never read its list";

    std::vector<std::string> copy = wine;
    copy.insert(copy.end(), {"cmd", "/c", "copy", "/y", "other.dat", "game.dat"});
    outcome copied = box.run_program(copy, nullptr);
    EXPECT_NE(copied.status, 0) << copied.out;
    EXPECT_TRUE(box.read("game.dat") == updated) << "the copy wrote over game.dat while the undo held it";

    std::vector<std::string> check = lister;
    check.push_back("check");
    pid_t checking = start(box, check, -1, box.root / "check.out", box.root / "check.err");
    // The undo goes on once the check holds the file too, or has ended.
    int check_status = -1;
    for (int tries = 0; tries < 12000 && holders(box.game / "game.dat") < 2; ++tries) {
        int st = 0;
        if (waitpid(checking, &st, WNOHANG) == checking) {
            check_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        usleep(10000);
    }
    ASSERT_EQ(write(p[1], l.data() + first, l.size() - first), static_cast<ssize_t>(l.size() - first));
    close(p[1]);

    EXPECT_EQ(status_of(undoing), 0) << text_of(box.root / "undo.err");
    EXPECT_EQ(text_of(box.root / "undo.out"),
              "game.dat: restored 200 bytes from -; it is byte for byte the file the list was made from\n");
    EXPECT_TRUE(box.read("game.dat") == original) << "the undo did not restore game.dat whole";
    // The check opened the file the undo held, waited for it, and read what
    // the undo left, as a check run now does.
    EXPECT_EQ(check_status < 0 ? status_of(checking) : check_status, 0) << text_of(box.root / "check.err");
    outcome now = list(box, {"check"});
    EXPECT_EQ(text_of(box.root / "check.out"), now.out);
    EXPECT_EQ(now.status, 0);
}

}  // namespace
