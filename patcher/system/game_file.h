// GAME.DAT as the programs change and read it: the few calls the writer,
// the comparison, the hashing, an undo and the updater make on it, behind
// one small interface. The real one sits over the platform layer; a test
// build puts one over it that fails on request (tests/faults/faulty_file.cpp),
// so that every failure path runs on every platform.
#ifndef ZELVIK_GAME_FILE_H
#define ZELVIK_GAME_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// What the programs reach a game file through: the real one itself or, in
// a build that puts faults over it, the faulty one the cover gives for it.
using game_file_cover = game_file& (*)(game_file& real);
void set_game_file_cover(game_file_cover c);
game_file& covered(game_file& real);

#endif
