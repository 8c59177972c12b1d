// How the reports write numbers: 1,234,567 bytes, 0x1F0.
#ifndef ZELVIK_WORDS_H
#define ZELVIK_WORDS_H

#include <cstdint>
#include <cstdio>
#include <string>

// The hex digits as the lists and the reports write them.
inline constexpr char hex_upper[] = "0123456789ABCDEF";

// 1234567 as 1,234,567.
std::string grouped(std::uint64_t n);
// "1 byte", "3 bytes".
std::string plural(std::uint64_t n, const char* one, const char* many);
// 0x1F0, or with at least digits digits: hex(0x5, 2) is 0x05.
std::string hex(std::uint64_t v, int digits = 0);

// The reason for a failed read or write, errno e, in words; with e 0 (no
// error, but fewer bytes than asked for) that the file ended too soon: "it
// is shorter than it was (...)".
std::string error_text(int e);

// Whether path, or the stream f opened from it (when not null), is a
// directory, which no command here takes: some systems open one as a file,
// others refuse it for another reason.
bool names_directory(const std::string& path, std::FILE* f = nullptr);
// What is said of it: "cannot open path: Is a directory (hint)".
std::string directory_words(const std::string& path, const char* hint);

#endif
