// The trailer that zelvik-list make writes after the record that ends a
// list: the length and SHA-256 of the file the list was made from, of the
// file it makes, and the program that made it, as lines a person reads and
// a program parses:
//
//     00000002: 41 42
//     00000000: 00 00
//     ; from N bytes sha256 3b4f...(64 hex digits)
//     ; to N bytes sha256 9e0c...
//     ; made by zelvik-list 1.0.0
//
// The updater never reads past the record whose offset is 0; and a word
// ";" is too short for any width, so even a line of the trailer read as a
// record would end the list.
#ifndef ZELVIK_TRAILER_H
#define ZELVIK_TRAILER_H

#include "changes.h"
#include "digest.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The longest name of the program that made a list, and the longest text
// after the offset word of a list's end record that can be a trailer: all
// that the reader gives of it.
inline constexpr std::size_t made_by_max = 64;
inline constexpr std::size_t trailer_max = tail_max;

struct list_trailer {
    std::uint64_t from_length = 0, to_length = 0;
    sha256_hash from_sha{}, to_sha{};
    char made_by[made_by_max + 1] = {};  // printable, NUL-terminated
};

// What follows the offset word of the end record and the space after it:
// its values "00 00" and the trailer's lines, each ended by CR LF. made_by must be printable
// ASCII of at most made_by_max characters.
std::string trailer_text(const list_trailer& t);

// The first part of a trailer that did not parse.
enum class trailer_fault {
    none,
    end_values,    // the end record's values are not "00 00" and a line end
    from_line,     // "; from N bytes sha256 H"
    to_line,       // "; to N bytes sha256 H"
    made_by_line,  // "; made by PROGRAM"
    more_text,     // anything but white space after the made-by line and its line end
};

// Parses the n bytes that follow the offset word of a list's end record
// and the white-space byte that ends the word, as trailer_text writes them; a line may end with CR LF or LF alone (an
// editor may have changed them), the last one with nothing, and hex digits
// may be of either case; spaces and tabs may end the made-by line, and white
// space of any kind may follow it. out is complete only when the result is none.
trailer_fault parse_trailer(const unsigned char* text, std::size_t n, list_trailer& out);

#endif
