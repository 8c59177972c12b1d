// The benchmark's timing harness: every command is timed the same way, from
// a fork to its end, with nothing preloaded into it and no second process.
//
//   harness run DIR FILE CMD [ARG...]
//       runs CMD in DIR (standard input and output on /dev/null) and prints
//       the seconds from the fork to its end; when FILE is not "-", the
//       harness then forces FILE to disk itself and the time includes that:
//       a program that does not force its own file pays for it here, once.
//   harness limit LIST GAME
//       what the machine allows at least for an update: reads LIST's bytes,
//       writes GAME's bytes back over GAME (every page of it, as a long
//       list touches every page) and forces GAME to disk once; prints the
//       seconds of those three steps. GAME is read beforehand, not timed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "harness: %s %s: %s\n", what, name, std::strerror(errno));
    std::exit(1);
}

void force(const char* name) {
    int fd = open(name, O_WRONLY);
    if (fd < 0) fail("cannot open", name);
    if (fsync(fd) != 0) fail("cannot force to disk", name);
    close(fd);
}

int run(char** argv) {
    const char* dir = argv[0];
    const char* file = argv[1];
    double start = now();
    pid_t pid = fork();
    if (pid < 0) fail("cannot fork for", argv[2]);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (chdir(dir) != 0 || null < 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) fail("lost", argv[2]);
    if (std::strcmp(file, "-") != 0) {
        // The file is named from DIR, as the command saw it.
        std::string path = file[0] == '/' ? std::string(file) : std::string(dir) + "/" + file;
        force(path.c_str());
    }
    double t = now() - start;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "harness: cannot run %s in %s\n", argv[2], dir);
        return 1;
    }
    std::printf("%.6f\n", t);
    return 0;
}

int limit(const char* list, const char* game) {
    int g = open(game, O_RDWR);
    if (g < 0) fail("cannot open", game);
    struct stat st;
    if (fstat(g, &st) != 0) fail("cannot measure", game);
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    if (pread(g, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) fail("cannot read", game);
    std::vector<char> buf(1 << 16);
    double start = now();
    int l = open(list, O_RDONLY);
    if (l < 0) fail("cannot open", list);
    for (ssize_t k; (k = read(l, buf.data(), buf.size())) != 0;)
        if (k < 0) fail("cannot read", list);
    close(l);
    if (pwrite(g, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) fail("cannot write", game);
    if (fsync(g) != 0) fail("cannot force to disk", game);
    double t = now() - start;
    close(g);
    std::printf("%.6f\n", t);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) return run(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "limit") == 0) return limit(argv[2], argv[3]);
    std::fprintf(stderr, "usage: harness run DIR FILE|- CMD [ARG...] | harness limit LIST GAME\n");
    return 2;
}
