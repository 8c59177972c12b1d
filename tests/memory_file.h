// A file in memory behind the game_file interface, for the tests in
// process: read only (a write fails, EBADF); a read that would reach past
// fail_at fails with EIO; with odd_pieces its reads come in pieces of odd
// lengths, as a pipe or a signal would cut them.
#ifndef ZELVIK_TESTS_MEMORY_FILE_H
#define ZELVIK_TESTS_MEMORY_FILE_H

#include "game_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

class memory_file final : public game_file {
  public:
    explicit memory_file(std::string bytes, std::uint64_t fail_at = UINT64_MAX)
        : fail_at(fail_at), bytes(std::move(bytes)) {}
    std::uint64_t fail_at;
    bool odd_pieces = false;

    long long read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) override {
        if (pos >= bytes.size()) return 0;
        std::size_t m = std::min(n, bytes.size() - static_cast<std::size_t>(pos));
        if (odd_pieces) m = std::min(m, std::size_t{1} + pos % 9973);
        if (pos + m > fail_at) {
            errno = EIO;
            return -1;
        }
        std::memcpy(buf, bytes.data() + pos, m);
        return static_cast<long long>(m);
    }
    long long write_some(std::uint64_t, const unsigned char*, std::size_t) override {
        errno = EBADF;
        return -1;
    }
    bool force() override { return true; }
    bool length(std::uint64_t& n) override {
        n = bytes.size();
        return true;
    }
    bool still_named(const char*, std::uint64_t) override { return true; }
    bool lock(bool) override { return true; }

  private:
    std::string bytes;
};

#endif
