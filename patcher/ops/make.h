// Making the change list that turns one file into another: one record per
// differing byte, in ascending order, with the true present and new
// values, each line ended by CR LF as the published lists are:
//
//     000001F0: 4F 5E
//
// The offset word is the published one, two unused characters (zeros) and
// 6 digits, when every differing position lies below 0x1000000; otherwise
// every record takes the widest form, 8 digits (00FFFFFFFF: 00 AB), since
// the first word fixes the width for the whole list.
//
// The list ends with the record that ends every list, offset 0 in the same
// width and values 00 00, and the trailer (trailer.h): the lengths and
// SHA-256 digests of both files and the program that made it.
#ifndef ZELVIK_MAKE_H
#define ZELVIK_MAKE_H

#include "failure.h"
#include "trailer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class make_outcome {
    written,
    old_unopened,
    new_unopened,
    lengths_differ,   // a list cannot change a file's length
    differs_at_zero,  // offset 0 ends a list: it cannot be expressed
    differs_too_far,  // a difference at or past 0x100000000
    identical,        // the files have the same bytes: a list of no record would say nothing
    old_unreadable,
    new_unreadable,
    hash_failed,      // the system's SHA-256 failed
    write_failed,
};

struct make_result {
    make_outcome what;
    std::uint64_t records;
    std::uint64_t old_length, new_length;
    list_trailer trailer;  // what the list ends with, once both files are read
    failure failed;        // where a file could not be opened, read or written
    std::string words;     // why no list was written, by make_files
};

// Compares old_f and new_f, both open for reading in binary mode, and
// writes the list to out only when the whole difference can be expressed:
// a refusal writes nothing. made_by names the program in the trailer
// (printable, at most made_by_max characters). out is flushed and checked.
make_result make_list(std::FILE* old_f, std::FILE* new_f, std::FILE* out, const char* made_by);

// The same for the files at old_path and new_path; words says what went
// wrong when the list is not written.
make_result make_files(const std::string& old_path, const std::string& new_path, std::FILE* out, const char* made_by);

// The lines of a made list, written alike by make and join. The offset
// word's width for a list whose last record is at last: 8 characters (two
// unused and 6 digits) or 10.
constexpr int offset_digits(std::uint64_t last) { return last < 0x1000000 ? 8 : 10; }
// One record, "000001F0: 4F 5E" and CR LF, into out (room for
// record_line_max); returns its length.
inline constexpr std::size_t record_line_max = 24;
std::size_t record_line(char* out, std::uint64_t pos, unsigned char o, unsigned char n, int digits);
// What follows the last record: the end record in the list's width, then
// the trailer.
std::string end_of_list(int digits, const list_trailer& t);

// A made list written to out a record at a time, then its end.
class list_lines {
  public:
    list_lines(std::FILE* out, int digits) : out(out), digits(digits) {}
    // Writes one record; false when it cannot be written (then no more is).
    bool record(std::uint64_t pos, unsigned char o, unsigned char n);
    // Writes the end record and the trailer t and flushes out; false when
    // any part of the list could not be written.
    bool finish(const list_trailer& t);
    std::uint64_t records() const { return count; }

  private:
    std::FILE* out;
    int digits;
    std::uint64_t count = 0;
    bool failed = false;
};

// Whether an outcome is a difference that no list can express (rather than
// a file that cannot be opened, read or written).
constexpr bool inexpressible(make_outcome m) {
    return m == make_outcome::lengths_differ || m == make_outcome::differs_at_zero ||
           m == make_outcome::differs_too_far || m == make_outcome::identical;
}

#endif
