// What a change list would do to GAME.DAT, found without writing it: the
// list is read by the updater's own reader, and each position it names is
// compared with the file's byte there.
//
// For every position the byte found in GAME.DAT is one of
//   already    the new value (the list, or this part of it, was applied)
//   change     the present value: the updater will change it
//   middle     the new value of an earlier record for the same position
//              (an undo accepts it; a check counts it as a conflict)
//   conflict   none of these: the file is not what the list describes
// Besides, the checker notes the mistakes that the updater accepts without
// a word. A check returns all of it as a report, with its verdict; the
// words for each mistake and verdict are given here too, so that every
// program and the page say the same.
#ifndef ZELVIK_CHECK_H
#define ZELVIK_CHECK_H

#include "changes.h"
#include "game_file.h"
#include "pending.h"
#include "trailer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class game;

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
    explicit file_bytes(std::FILE* s) : own(s), f(own) {}
    bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) override;
    // Why the last read failed, in words: the system's reason, or that the
    // file ended before the bytes asked for.
    std::string why() const;

  private:
    platform_file own;  // the stream given, when one is
    game_file& f;
    bool ended = false;
    unsigned char win[1 << 16];
    std::uint64_t start = 0, end = 0;  // the window holds [start, end)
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
    // updater reads it; sz must be filled. False when the updater would
    // refuse the list (result() tells why).
    bool read(std::FILE* fi, std::uint64_t length);

    const list_result& result() const { return res; }
    std::uint64_t records() const { return count; }
    const mistake_seen& seen(mistake m) const { return mistakes[static_cast<int>(m)]; }
    bool any_mistake() const;
    // Whether the list is plainly something else: a web page, an archive,
    // a text whose first word is no offset word and that gives no record in
    // the form of one. what says what it starts with.
    bool not_a_list(std::string& what) const;
    // The bytes the updater writes: the last new value of each position.
    pending& writes() { return new_last; }
    // The bytes an undo writes: the first present value of each position.
    pending& restore() { return present_first; }
    // The trailer of a made list, after its end record; null without one.
    const list_trailer* trailer() const { return has_trailer ? &made : nullptr; }

    // Compares the list's positions with the file's bytes. False when the
    // file cannot be read.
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

    bool full;
    list_result res{};
    std::uint64_t count = 0;
    std::uint64_t ill_formed = 0;     // records whose offset word has not the form
    bool first_word_plausible = true;  // the first word could be an offset word
    char starts_with_text[4 * 16 + 8] = "";  // the list's first bytes, quoted
    bool foreign = false;              // they are those of another kind of file
    bool has_trailer = false;
    list_trailer made;
    mistake_seen mistakes[mistake_kinds] = {};
    // The bytes of each position: the last new value (what the updater
    // writes) and the first present value (what an undo puts back), which
    // name the same positions; and, for an undo of a list that gives a
    // position two different new values, the first new value of each.
    pending new_last{pending::rule::last_wins};
    pending present_first{pending::rule::first_wins};
    pending new_first{pending::rule::first_wins};
};

// How reading a list by its name went.
enum class list_read { read, refused, unopened, unreadable };

// Opens the list at path ("-": standard input) and reads it whole into c
// against a GAME.DAT of the given length, without seeking (a pipe will do).
// why says what failed when it was not opened or not read.
list_read read_list_file(const std::string& path, std::uint64_t length, list_check& c, std::string& why);

// The reason the updater gives for refusing a list, in a player's words.
std::string refusal_words(const list_result& r, std::uint64_t length);

// The first record of c whose mistake hides what the list replaced (a
// header is named before the mistakes it makes in its own record), in
// words: "record 2 has a present value that is not two hex digits, ...";
// "" when there is none. header_read says how the updater takes a
// file-compare header ("which zelvik-update reads as records").
std::string hiding_words(list_check& c, const char* header_read);

enum class verdict {
    fits,             // zelvik-update will change what the list names
    no_records,       // nothing to do: the list holds no record
    not_a_list,       // plainly another kind of file
    header,           // a file-compare header at the top
    already_applied,  // every position holds its new value
    partly_applied,   // some hold the present value, the others the new one
    has_mistakes,     // mistakes that zelvik-update would not report
    does_not_fit,     // positions that hold neither value
    refused,          // zelvik-update would refuse the list
    // With a made list's trailer, which gives the digests of the whole
    // files the list was made from and makes:
    differs_elsewhere,  // the positions fit, but the rest of GAME.DAT is another file's
    other_length,       // the trailer's files have another length than GAME.DAT
    not_its_trailer,    // the records would not make the trailer's files of each other
    trailer_lengths,    // the trailer's two lengths differ, which no list can do
};

// The verdict's name, for a program that reads a report as data.
constexpr const char* verdict_name(verdict v) {
    switch (v) {
        case verdict::fits: return "fits";
        case verdict::no_records: return "no_records";
        case verdict::not_a_list: return "not_a_list";
        case verdict::header: return "header";
        case verdict::already_applied: return "already_applied";
        case verdict::partly_applied: return "partly_applied";
        case verdict::has_mistakes: return "has_mistakes";
        case verdict::does_not_fit: return "does_not_fit";
        case verdict::refused: return "refused";
        case verdict::differs_elsewhere: return "differs_elsewhere";
        case verdict::other_length: return "other_length";
        case verdict::not_its_trailer: return "not_its_trailer";
        case verdict::trailer_lengths: return "trailer_lengths";
    }
    return "";
}

// Whether a verdict says that the list fits (zelvik-list's status 0).
constexpr bool is_fit(verdict v) {
    return v == verdict::fits || v == verdict::already_applied || v == verdict::partly_applied;
}

// All that a check of one list finds.
struct check_report {
    verdict v = verdict::fits;
    list_result refusal{};
    std::uint64_t records = 0, positions = 0;
    comparison counts;
    mistake_seen mistakes[mistake_kinds] = {};
    // What the trailer of a made list says of the whole of GAME.DAT: it is
    // the file the list was made from, the one it makes, one between them
    // (some positions hold the present value, the others the new one, and
    // the rest is both files'), another file, or the digests and the records
    // disagree.
    enum class whole { no_trailer, is_from, is_to, between, differs, not_its_records } file = whole::no_trailer;
    list_trailer trailer{};
    std::string starts_with;   // for a file that is not a change list
    std::string updater_list;  // the list zelvik-update reads, when not this one
    int menu_answer = 0;       // the menu's answer that reads this list, when asked
    int ver = 0;  // GAME.DAT's release, 0 when its length is not a known one
};

// Checks the list at list_path against the open GAME.DAT g. False when the
// list cannot be opened or read, or GAME.DAT cannot be read (why says so);
// a refused list is a report with its verdict.
bool check_list(const std::string& list_path, game& g, check_report& out, std::string& why);

// The verdict in words, as zelvik-list prints it after the list's name:
// "fits: zelvik-update will change 3 bytes". Where the list is not the one
// zelvik-update reads for this GAME.DAT, or the length cannot tell which
// list that is, the words say so too.
std::string verdict_words(const check_report& r, const std::string& list_path, const std::string& game_path,
                          std::uint64_t length);

// Reports how far a long hash of GAME.DAT has come (done of total bytes);
// null, the default, reports nothing.
using hash_progress = void (*)(std::uint64_t done, std::uint64_t total);
void set_hash_progress(hash_progress p);

// The SHA-256 of a file's bytes, given in blocks from its start to its end,
// with each of one or two overlays put over them (null: none): one pass
// gives both digests. hash_with reads a file through it; a caller that holds
// only part of the file (the page) feeds it the file in slices.
class overlay_hash {
  public:
    overlay_hash(pending* const* overlays, int k);
    overlay_hash(const overlay_hash&) = delete;
    overlay_hash& operator=(const overlay_hash&) = delete;

    // The next n bytes of the file; the last overlay is put over the bytes
    // themselves, which are changed.
    void add(unsigned char* bytes, std::size_t n);
    std::uint64_t length() const { return fed; }
    // The digests, one an overlay; false when the hash failed. Called once.
    bool finish(sha256_hash* out);

  private:
    // One overlay's runs, walked along the blocks in ascending order; held
    // here, so that a hash allocates nothing (an undo's read-back comes
    // after its writes).
    struct walk {
        std::optional<pending::runs> runs;
        pending::run r{0, 0, nullptr};
        bool more = false;
        explicit walk(pending* p);
        // Puts the overlay's bytes that meet the block [lo, lo + n) over it.
        void put(unsigned char* block, std::uint64_t lo, std::size_t n);
    };
    int k;
    std::uint64_t fed = 0;
    std::optional<walk> walks[2];
    sha256 h[2];
    unsigned char block[1 << 16];
};

// Where a check and an undo take the digests of the whole file from:
// natively the file is read; a caller that holds only part of it (the page)
// has hashed it elsewhere, through overlay_hash, and answers from that.
class whole_hashes {
  public:
    virtual ~whole_hashes() = default;
    // The SHA-256 of f as it is now with each of the k overlays put over it
    // (null: none), and its length; false when they are not known.
    virtual bool hash(game_file& f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length) = 0;
    // The bytes of p were written into the file: it now holds them.
    virtual void wrote(pending& p) = 0;
};
// Null, the default: the file is read.
void set_whole_hashes(whole_hashes* h);
// Tells the whole_hashes set, if any, that p was written into GAME.DAT.
void wrote_whole(pending& p);

// The SHA-256 of the open file f with the bytes of overlay put over it (as
// an undo would leave it), read in blocks from its start to its end, and its
// length. False when a read or the hash fails.
bool hash_with(game_file& f, pending* overlay, sha256_hash& out, std::uint64_t& length);
bool hash_with(std::FILE* f, pending* overlay, sha256_hash& out, std::uint64_t& length);

// The same in one pass for two overlays over the same file: the SHA-256 of
// f with a put over it, and of f with b put over it.
bool hash_with_both(game_file& f, pending& a, pending& b, sha256_hash& out_a, sha256_hash& out_b,
                    std::uint64_t& length);
bool hash_with_both(std::FILE* f, pending& a, pending& b, sha256_hash& out_a, sha256_hash& out_b,
                    std::uint64_t& length);

// What check says of a list without records; undo refuses one in the same
// words.
inline constexpr const char* no_records_words = "no records: nothing to do (is it the right file, or was it cut short?)";

// After the lists checked in one run: a line when several fit a GAME.DAT
// whose length cannot tell them apart, "" otherwise.
std::string ambiguity_words(const std::vector<std::string>& fitting, const std::string& game_path);

// The list that an undo named by nobody takes back when the length of
// GAME.DAT is not a known one: the only list beside it that is applied
// whole, or "" when none or several are.
std::string applied_list(game& g);

#endif
