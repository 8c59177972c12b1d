// How the reports write numbers: 1,234,567 bytes, 0x1F0.
#ifndef ZELVIK_WORDS_H
#define ZELVIK_WORDS_H

#include <cstdint>
#include <string>

// 1234567 as 1,234,567.
std::string grouped(std::uint64_t n);
// "1 byte", "3 bytes".
std::string plural(std::uint64_t n, const char* one, const char* many);
// 0x1F0, or with at least digits digits: hex(0x5, 2) is 0x05.
std::string hex(std::uint64_t v, int digits = 0);

// The reason for a failed read or write, errno e, in words; with e 0 (no
// error, but fewer bytes than asked for) that the file ended too soon.
std::string error_text(int e);

// Whether path names a directory, which no command here takes.
bool names_directory(const std::string& path);

#endif
