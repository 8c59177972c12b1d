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

#include "digest.h"
#include "failure.h"
#include "pending.h"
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

// Why no list was written, in words, for a result of make_list on the
// files named old_path and new_path (the path of a read that failed is
// set in r.failed).
std::string make_words(make_result& r, const std::string& old_path, const std::string& new_path);

// The same list made from two files given side by side in parts, from
// their start, by a caller that holds neither whole (the page): the
// differences are kept as they are found, so that memory follows them and
// not the files, and both files are hashed on the way. finish writes what
// make_list writes of the same bytes, or refuses as it does.
class list_maker {
  public:
    list_maker(std::uint64_t old_length, std::uint64_t new_length) : old_length(old_length), new_length(new_length) {}
    list_maker(const list_maker&) = delete;
    list_maker& operator=(const list_maker&) = delete;
    // Whether the bytes are wanted at all: files of two lengths are refused
    // unread, as make_list refuses them.
    bool wants_bytes() const { return old_length == new_length; }
    // The next n bytes of each file.
    void add(const unsigned char* old_bytes, const unsigned char* new_bytes, std::size_t n);
    // Writes the list to out (flushed and checked) once both files were
    // given whole, else refuses as make_list does. unread is old_unreadable
    // or new_unreadable when that file could not be read to its end (error
    // its error number), written when both were. Called once.
    make_result finish(std::FILE* out, const char* made_by, make_outcome unread = make_outcome::written, int error = 0);

  private:
    std::uint64_t old_length, new_length;
    std::uint64_t fed = 0, last = 0;
    bool at_zero = false, far = false;
    sha256 old_h, new_h;
    pending olds, news;  // the old and the new byte of each position that differs
};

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
