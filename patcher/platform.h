// The few file operations whose form differs between platforms: positions
// and lengths beyond 2 GiB, and forcing written data to stable storage.
#ifndef ZELVIK_PLATFORM_H
#define ZELVIK_PLATFORM_H

#include <cstdint>
#include <cstdio>

// The length of the open file f, measured by seeking to its end and back to
// where it was. False when a seek or position query fails.
bool file_length(std::FILE* f, std::uint64_t& length);

// Seeks f to pos bytes from the start.
bool seek_to(std::FILE* f, std::uint64_t pos);

// Flushes f's buffer and forces the file's data to stable storage.
bool force_to_disk(std::FILE* f);

// Makes standard output binary, so that the bytes written are the bytes
// that arrive (Windows would turn LF into CR LF); nothing elsewhere.
bool binary_stdout();

#endif
