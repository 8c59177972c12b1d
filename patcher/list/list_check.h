// The checker's view of a change list: the list read by the updater's own
// reader, with what a check or an undo needs to know of it: what kind of
// file it is, the mistakes the updater accepts without a word (each with
// its words, so that every program and the page say the same), the bytes it
// writes and those it replaces, and how they compare with a file's bytes.
//
// For every position the byte found in GAME.DAT is one of
//   already    the new value (the list, or this part of it, was applied)
//   change     the present value: the updater will change it
//   middle     the new value of an earlier record for the same position
//              (an undo accepts it; a check counts it as a conflict)
//   conflict   none of these: the file is not what the list describes
#ifndef ZELVIK_LIST_CHECK_H
#define ZELVIK_LIST_CHECK_H

#include "failure.h"
#include "changes.h"
#include "file_bytes.h"
#include "pending.h"
#include "trailer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class mistake {
    offset_form,        // not two characters, the width's hex digits and a colon
    present_form,       // a present value that is not two hex digits
    new_form,           // a new value that is not two hex digits
    words_after_end,    // words after the record that ends the list
    cut_short,          // a last record cut short
    ctrl_z_inside,      // a Ctrl-Z with more than white space after it
    twice_differently,  // a position named twice with different new values
    encoding,           // a byte-order mark or UTF-16 text
    header,             // a file-compare header left at the top
    trailer_form,       // lines after the end record that begin like a trailer and do not parse
};
inline constexpr int mistake_kinds = 10;

// What a check says of each mistake.
constexpr const char* mistake_words(mistake m) {
    switch (m) {
        case mistake::offset_form:
            return "an offset word not of the form the first one sets (two characters, its hex digits, a colon)";
        case mistake::present_form: return "a present value that is not two hex digits";
        case mistake::new_form: return "a new value that is not two hex digits";
        case mistake::words_after_end:
            return "words after the record that ends the list (an offset of 0, or an offset word too short)";
        case mistake::cut_short: return "a last record cut short: it is not applied";
        case mistake::ctrl_z_inside:
            return "a Ctrl-Z (the old end-of-text mark) ends the list: what follows it is not read";
        case mistake::twice_differently:
            return "a position named twice with different new values: the later one is written";
        case mistake::encoding: return "a byte-order mark or UTF-16 text: save the list as plain text (ANSI or ASCII)";
        case mistake::header:
            return "a file-compare header at the top, which zelvik-update reads as records: remove that line";
        case mistake::trailer_form:
            return "a trailer (the lines after the record that ends the list) that does not parse";
    }
    return "";
}

struct mistake_seen {
    std::uint64_t times;
    char quote[quote_max + 1];  // the first word that showed it, if any
    std::uint64_t record;       // the record where it was first seen, from 1
};

// The mistakes after which an undo cannot know the bytes it would put back:
// the present value of a record is not a byte, or the columns may be
// shifted (an offset word out of form, a header read as records).
constexpr bool hides_the_original(mistake m) {
    return m == mistake::offset_form || m == mistake::present_form || m == mistake::header;
}

// What a list proves of the whole files it is for, read once from what
// follows the record that ends it: nothing (only white space follows it),
// a made list's trailer, whole, or a damaged proof. Anything else after the
// end record claims a trailer that the list does not give: a ";" line that
// does not parse, words, a second trailer, line ends other than LF or CR
// LF. A damaged proof is never taken for no proof: whoever trusts a list's
// trailer refuses it, or says that nothing was compared.
enum class proof_kind { none, whole, damaged };

struct list_proof {
    proof_kind kind = proof_kind::none;
    list_trailer trailer{};  // for whole
    const char* damage = "";  // for damaged: what is wrong with it, in words
    std::string list;         // the list it was read from, where that is known
    const list_trailer* whole() const { return kind == proof_kind::whole ? &trailer : nullptr; }
    bool damaged() const { return kind == proof_kind::damaged; }
};

struct conflict {
    std::uint64_t pos;
    unsigned char present, nv, found;
};

struct comparison {
    std::uint64_t already = 0, change = 0, middle = 0, conflicts = 0;
    // Positions whose present and new value are the same byte and that hold
    // it: nothing to change either way.
    std::uint64_t same = 0;
    static constexpr int kept = 5;
    conflict first[kept];  // the first conflicts, ascending
    int shown = 0;
};

// A list read as the updater reads it, with what a checker or an undo
// needs to know of it.
class list_check : private list_observer {
  public:
    // A check (full) and an undo both note the list's mistakes; an undo
    // also accepts an earlier record's new value for a position named twice.
    explicit list_check(bool full = true) : full(full) {}
    // An undo that is forced restores a middle value like a conflict, and
    // needs neither told apart: then no first new values are kept.
    bool middles = true;
    // The same undo restores whatever the records say, and needs none of
    // their mistakes noted.
    bool notes = true;

    // Reads the open list fi against a GAME.DAT of the given length, as the
    // updater reads it. False when the updater would refuse the list, or
    // there is not memory enough to hold it (result() tells which).
    bool read(std::FILE* fi, std::uint64_t length);

    const list_result& result() const { return res; }
    // Whether the updater refuses the list it read (rather than read it,
    // or failed to read it).
    bool refused() const { return res.why == refusal::offset_word_too_long || res.why == refusal::offset_past_end; }
    std::uint64_t records() const { return count; }
    const mistake_seen& seen(mistake m) const { return mistakes[static_cast<int>(m)]; }
    bool any_mistake() const;
    // Whether the list is plainly something else: a web page, an archive,
    // a text whose first word is no offset word and that gives no record in
    // the form of one. what says what it starts with.
    bool not_a_list(std::string& what) const;
    // The bytes the updater writes: the last new value of each position
    // (none kept for an undo that is forced).
    pending& writes() { return new_last; }
    // The bytes an undo writes: the first present value of each position.
    pending& restore() { return present_first; }
    // What the list proves, by what follows its end record.
    const list_proof& proof() const { return proved; }
    // The trailer of a made list, after its end record; null without one
    // (or with a damaged one: proof() tells).
    const list_trailer* trailer() const { return proved.whole(); }

    // Compares the list's positions with the file's bytes. False when the
    // file cannot be read. For an undo that is forced, which keeps no new
    // values, a position holds its present value (counted in change) or
    // does not (counted in conflicts, none of them shown).
    bool compare(byte_source& file, comparison& out);

  private:
    // Looks at the first bytes of the list for a byte-order mark or UTF-16
    // text, which a plain text editor may have saved, a file-compare
    // header, or another kind of file.
    void head(const unsigned char* bytes, std::size_t n) override;
    void record(const list_record& r) override;
    void ended_at(const word& off, const unsigned char* tail, std::size_t n, bool more) override;
    void ctrl_z(std::uint64_t at, bool more) override;
    void note(mistake m, const word* w);

    bool compare_presents(byte_source& file, comparison& out);

    bool full;
    bool only_presents = false;  // no new values read: see compare
    list_result res{};
    std::uint64_t count = 0;
    std::uint64_t ill_formed = 0;     // records whose offset word has not the form
    bool first_word_plausible = true;  // the first word could be an offset word
    char starts_with_text[4 * 16 + 8] = "";  // the list's first bytes, quoted
    bool foreign = false;              // they are those of another kind of file
    list_proof proved;
    bool ended = false;  // an end record (an offset of 0) ended the list
    mistake_seen mistakes[mistake_kinds] = {};
    // The bytes of each position: the last new value (what the updater
    // writes) and the first present value (what an undo puts back), which
    // name the same positions; and, for an undo of a list that gives a
    // position two different new values, the first new value of each.
    pending new_last{pending::rule::last_wins};
    pending present_first{pending::rule::first_wins};
    pending new_first{pending::rule::first_wins};
};

// Opens the list at path ("-": standard input) and reads it whole into c
// against a GAME.DAT of the given length, without seeking (a pipe will do):
// the one way every command opens a list by its name, which names a folder
// for what it is. The failure when it was not opened, not read to its end
// (a list read in part proves nothing, and is never taken as a shorter
// one), or memory was refused; none when it was read, as a list or refused
// by the updater (c.refused() says which, c.result() why).
failure read_list_file(const std::string& path, std::uint64_t length, list_check& c);

#endif
