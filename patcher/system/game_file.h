// GAME.DAT and the files made of it, as the programs change and read them:
// the few calls the writer, the comparison, the hashing, an undo, a join, a
// backup's copy and a restore make on GAME.DAT, GAME.BAK and a copy being
// written, behind one small interface, and the one open that reaches a file
// through it. The real one sits over the platform layer; a test build puts
// one over it that fails on request (tests/faults/faulty_file.cpp), so that
// every failure path runs on every platform.
#ifndef ZELVIK_GAME_FILE_H
#define ZELVIK_GAME_FILE_H

#include "failure.h"
#include "file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class game_file {
  public:
    virtual ~game_file() = default;
    // One call of the system: reads or writes at most n bytes at pos. The
    // number of bytes moved (0: a read at the end of the file), or -1 with
    // errno set; EINTR when a signal came first and nothing moved.
    virtual long long read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) = 0;
    virtual long long write_some(std::uint64_t pos, const unsigned char* buf, std::size_t n) = 0;
    // Forces the written data to stable storage.
    virtual bool force() = 0;
    // The file's length now.
    virtual bool length(std::uint64_t& n) = 0;
    // Whether path still names this file and it is length bytes long: false
    // when another program replaced or truncated it meanwhile.
    virtual bool still_named(const char* path, std::uint64_t length) = 0;
    // Waits for and takes the advisory lock: exclusive for a program that
    // writes, shared for one that reads. False when the system refuses it.
    virtual bool lock(bool exclusive) = 0;
};

// The open stream f as a game_file, through the platform layer. Nothing of
// f may wait in its buffer to be written; f's position is not kept.
class platform_file final : public game_file {
  public:
    explicit platform_file(std::FILE* f = nullptr) : f(f) {}
    long long read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) override;
    long long write_some(std::uint64_t pos, const unsigned char* buf, std::size_t n) override;
    bool force() override;
    bool length(std::uint64_t& n) override;
    bool still_named(const char* path, std::uint64_t length) override;
    bool lock(bool exclusive) override;

  private:
    std::FILE* f;
};

// Reads n bytes at pos, again after a signal or a partial transfer, until
// all are read or the file ends: got says how many. False when a call fails.
bool read_upto(game_file& f, std::uint64_t pos, unsigned char* buf, std::size_t n, std::size_t& got);
// The same, but false unless all n bytes were read.
bool read_at(game_file& f, std::uint64_t pos, unsigned char* buf, std::size_t n);
// Writes all n bytes at pos, again after a signal or a partial transfer.
bool write_at(game_file& f, std::uint64_t pos, const unsigned char* buf, std::size_t n);

// Which file a game_file is: a cover may fail the calls of one alone.
enum class file_role {
    game,    // GAME.DAT
    backup,  // GAME.BAK, judged or put back
    copy,    // a temporary file that a backup or a restore writes
};

// What the programs reach a file through: the real one itself or, in a
// build that puts faults over the files, the faulty one the cover gives for
// it. Chosen when the program is linked: the library's own gives real back
// (plain_cover.cpp, alone in its object, so that a definition linked before
// the library, as the fault programs link faulty_file.cpp, is the one taken).
game_file& covered(game_file& real, file_role role);

// A file opened by its name and reached as a game_file through the cover,
// as every program reaches GAME.DAT, GAME.BAK and the copies it writes. It
// holds the stream, the real game_file over it and the one the cover gives;
// it is neither copied nor moved, as the cover holds the real one's address.
class opened_file {
  public:
    opened_file() = default;
    opened_file(const opened_file&) = delete;
    opened_file& operator=(const opened_file&) = delete;

    // Opens the file at path for reading and, when write, writing (as
    // open_file does: a FIFO, a device or a socket is refused at once). The
    // failure when it cannot: a folder (EISDIR, named so whichever way the
    // system refused or opened it), another kind of file (not_a_file), or
    // the system's refusal (open, or open_writing when write).
    failure open(const std::string& path, bool write, file_role role);
    // Creates a new file at path for writing (as create_new does: nothing
    // may be there); the failure (create) when it cannot.
    failure create(const std::string& path, file_role role);

    explicit operator bool() const { return static_cast<bool>(f); }
    game_file& io() const { return *through; }
    // Whether path names this very file, through a link or another name.
    bool same_as(const std::string& path) const;
    // Closes the file now, if it is open: false when the close (its flush)
    // fails.
    bool close() { return !f || f.close(); }

  private:
    void reach(file_role role);

    file f;
    platform_file real;
    game_file* through = &real;
};

#endif
