// A file's bytes read at ascending positions, and a file read through a
// window, so that positions close together cost one read.
#ifndef ZELVIK_FILE_BYTES_H
#define ZELVIK_FILE_BYTES_H

#include "failure.h"
#include "game_file.h"

#include <cstdint>
#include <string>

// The bytes of a file, asked for at ascending positions.
class byte_source {
  public:
    virtual ~byte_source() = default;
    // The n bytes from pos on; false when they cannot be read.
    virtual bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) = 0;
};

// A file read through a window of 64 KiB, so that positions close together
// cost one read.
class file_bytes : public byte_source {
  public:
    explicit file_bytes(game_file& f) : f(f) {}
    bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) override;
    // The last read's failure, of the file at path: the system's error
    // number, or 0 when the file ended before the bytes asked for.
    failure failed(const std::string& path) const { return {failure::step::read, error, path}; }

  private:
    game_file& f;
    int error = 0;
    unsigned char win[1 << 16];
    std::uint64_t start = 0, end = 0;  // the window holds [start, end)
};

#endif
