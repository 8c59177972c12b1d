// Faults put over every file the programs reach as a game_file, in
// process: GAME.DAT, GAME.BAK and the copies a backup or a restore writes.
// Linked into zelvik-update-faults and zelvik-list-faults before the
// library, its covered is the one those programs take (see
// patcher/system/game_file.h), so that the same faults reach every build:
// Linux, Windows under Wine, WebAssembly under Node, and the sanitizers'
// builds. Settings come from the environment (numbers only):
//
//   ZELVIK_FILE_ROLE=r       only the calls on files of one kind are
//                            counted for the faults below: 1 GAME.DAT, 2
//                            GAME.BAK, 3 a copy being written; 0 (unset)
//                            all of them
//   ZELVIK_FILE_FAIL=k       the k-th call counted fails: a read, write or
//                            force with EIO, a length with EIO, a lock is
//                            refused, and the name is said to give another
//                            file
//   ZELVIK_FILE_WRITE_ZERO=k the k-th call counted, if it is a write, moves
//                            nothing and returns 0, without an error; the
//                            writes after it are made as asked
//   ZELVIK_FILE_SHORT=1      every read and write moves at most half the
//                            bytes asked for (one at least)
//   ZELVIK_FILE_INTERRUPT=1  every read and write is interrupted once
//                            first: -1 with EINTR, nothing moved
//   ZELVIK_FILE_SCRIBBLE=p   at the first force, the byte at p - 1 of the
//                            file is inverted through the file itself:
//                            another program writing over it meanwhile,
//                            which keeps its name
//   ZELVIK_FILE_LOG=1        every call is logged to file-calls.log in the
//                            current directory, one line each: the file's
//                            number (1 for the first opened), its kind
//                            (game backup copy), the call (read write force
//                            length named lock-shared lock-exclusive) and
//                            " FAIL" when it was made to fail
#include "game_file.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

long setting(const char* name) { return environment_number(name); }

struct settings {
    long role = setting("ZELVIK_FILE_ROLE");
    long fail_at = setting("ZELVIK_FILE_FAIL");
    long write_zero_at = setting("ZELVIK_FILE_WRITE_ZERO");
    bool shorten = setting("ZELVIK_FILE_SHORT") != 0;
    bool interrupt = setting("ZELVIK_FILE_INTERRUPT") != 0;
    long scribble = setting("ZELVIK_FILE_SCRIBBLE");
    bool logged = setting("ZELVIK_FILE_LOG") != 0;
};

const settings& given() {
    static const settings s;
    return s;
}

long calls = 0;
bool scribbled = false;

class faulty_file final : public game_file {
  public:
    void cover(game_file& over, file_role r, int n) {
        real = &over;
        role = r;
        number = n;
        counted = given().role == 0 || given().role == static_cast<long>(r) + 1;
    }

    long long read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) override {
        if (failed("read") || interrupted()) return -1;
        return real->read_some(pos, buf, shortened(n));
    }
    long long write_some(std::uint64_t pos, const unsigned char* buf, std::size_t n) override {
        if (failed("write") || interrupted()) return -1;
        if (counted && calls == given().write_zero_at) return 0;
        return real->write_some(pos, buf, shortened(n));
    }
    bool force() override {
        if (failed("force")) return false;
        if (given().scribble > 0 && !scribbled) {
            scribbled = true;
            std::uint64_t at = static_cast<std::uint64_t>(given().scribble - 1);
            unsigned char b = 0;
            if (real->read_some(at, &b, 1) == 1) {
                b = static_cast<unsigned char>(~b);
                if (real->write_some(at, &b, 1) != 1) std::abort();
            }
        }
        return real->force();
    }
    bool length(std::uint64_t& n) override { return !failed("length") && real->length(n); }
    bool still_named(const char* path, std::uint64_t length) override {
        return !failed("named") && real->still_named(path, length);
    }
    bool lock(bool exclusive) override {
        return !failed(exclusive ? "lock-exclusive" : "lock-shared") && real->lock(exclusive);
    }

  private:
    // Counts and logs the call; true (errno EIO) when it is the one to fail.
    bool failed(const char* call) {
        bool fail = counted && ++calls == given().fail_at;
        log(call, fail);
        if (fail) errno = EIO;
        return fail;
    }
    // Every other read or write is interrupted: the first of each pair.
    bool interrupted() {
        if (!given().interrupt) return false;
        pending_interrupt = !pending_interrupt;
        if (pending_interrupt) errno = EINTR;
        return pending_interrupt;
    }
    std::size_t shortened(std::size_t n) const { return given().shorten && n > 1 ? n / 2 : n; }

    void log(const char* call, bool fail) const {
        if (!given().logged) return;
        static std::FILE* out = std::fopen("file-calls.log", "ab");
        if (!out) return;
        static const char* const kinds[] = {"game", "backup", "copy"};
        std::fprintf(out, "%d %s %s%s\n", number, kinds[static_cast<int>(role)], call, fail ? " FAIL" : "");
        std::fflush(out);
    }

    game_file* real = nullptr;
    file_role role = file_role::game;
    int number = 0;
    bool counted = true;  // its calls count for the faults
    bool pending_interrupt = false;
};

// The programs open a few such files in a run: one cover each, none
// allocated.
faulty_file covers[16];
int used = 0;

}  // namespace

game_file& covered(game_file& real, file_role role) {
    if (used == static_cast<int>(sizeof covers / sizeof covers[0])) return real;
    covers[used].cover(real, role, used + 1);
    return covers[used++];
}
