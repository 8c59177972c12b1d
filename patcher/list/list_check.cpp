#include "list_check.h"

#include "file.h"
#include "platform.h"
#include "words.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// The hex digits are looked up in the reader's table of the record's form.
bool is_hex(unsigned char c) { return form::hex.digit[c] != 0; }

bool hex_run(const word& w, std::size_t from, std::size_t n) {
    unsigned all = 1;
    for (std::size_t i = from; i < from + n; ++i) all &= form::hex.digit[w.text[i]];
    return all != 0;
}

// A word that could be a first offset word of some width: two characters,
// 1 to 8 hex digits, then a colon or one more digit.
bool plausible_offset(const word& w) {
    if (w.length < 4 || w.length > first_word_max) return false;
    std::size_t n = static_cast<std::size_t>(w.length);
    return hex_run(w, 2, n - 3) && (w.text[n - 1] == ':' || is_hex(w.text[n - 1]));
}

bool starts_with(const unsigned char* head, std::size_t n, const char* magic) {
    std::size_t k = std::strlen(magic);
    return n >= k && std::memcmp(head, magic, k) == 0;
}

bool starts_with_nocase(const unsigned char* head, std::size_t n, const char* text) {
    std::size_t k = std::strlen(text);
    if (n < k) return false;
    for (std::size_t i = 0; i < k; ++i)
        if (std::tolower(head[i]) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The first bytes of a list up to a line end, at most keep of them, quoted
// as a report quotes a word, with "..." when the line goes on.
void quote_head(const unsigned char* head, std::size_t n, std::size_t keep, char* out) {
    word w{};
    std::size_t k = 0;
    while (k < n && k < keep && head[k] != '\r' && head[k] != '\n') ++k;
    std::memcpy(w.text, head, k);
    w.length = k;
    quote(w, out);
    if (k == keep && k < n && head[k] != '\r' && head[k] != '\n') std::strcat(out, "...");
}

// What is wrong with a damaged proof, in words.
constexpr const char* follows_trailer = "text follows its trailer (the lines after the record that ends the list)";
constexpr const char* follows_end =
    "words follow the record that ends the list, where a made list's trailer stands";

}  // namespace

bool list_check::read(std::FILE* fi, std::uint64_t length) {
    start_list();
    proved = {};
    ended = false;
    // An undo also accepts the new value of an earlier record for a
    // position named twice; a check counts it as a conflict.
    new_last.count_differing();
    if (!full && middles) new_last.keep_first_bytes_in(&new_first);
    // An undo that restores whatever the records say needs none of them.
    records_given = notes ? given::out_of_form : given::none;
    records_read = 0;
    // An undo that restores whatever the records say, and compares with
    // nothing but their present values, keeps no new values at all.
    only_presents = !full && !middles && !notes;
    res = only_presents ? read_presents(fi, length, present_first, this)
                        : read_changes(fi, length, new_last, &present_first, this);
    count = records_read;
    if (res.cut_words) note(mistake::cut_short, nullptr);
    if (res.why != refusal::none) {
        present_first.clear();
        new_first.clear();
        return false;
    }
    std::uint64_t twice = new_last.differing();
    // Every walk of the three is made ready now: none of them allocates
    // later, in a compare, a hash or between an undo's writes.
    bool held = new_last.ready() && present_first.ready() && new_first.ready();
    if (!held) {
        new_last.clear();
        present_first.clear();
        new_first.clear();
        res = {refusal::no_memory, {}, 0};
        return false;
    }
    if (twice) {
        mistake_seen& m = mistakes[static_cast<int>(mistake::twice_differently)];
        m.times = twice;
        std::snprintf(m.quote, sizeof m.quote, "0x%X", static_cast<unsigned>(new_last.first_differing()));
    }
    return true;
}

void list_check::note(mistake m, const word* w) {
    mistake_seen& s = mistakes[static_cast<int>(m)];
    if (s.times++ == 0) {
        if (w) quote(*w, s.quote);
        s.record = count;
    }
}

// Given the first record and those whose words are out of form; the
// reader counts them all.
void list_check::record(const list_record& r) {
    count = r.number;
    if (count == 1) first_word_plausible = plausible_offset(r.off);
    if (!offset_in_form(r.off)) {
        ++ill_formed;
        note(mistake::offset_form, &r.off);
    }
    if (!value_in_form(r.present)) note(mistake::present_form, &r.present);
    if (!value_in_form(r.nv)) note(mistake::new_form, &r.nv);
}

void list_check::ended_at(const word& off, const unsigned char* tail, std::size_t n, bool more) {
    ended = true;
    count = records_read;
    if (count == 0) first_word_plausible = plausible_offset(off);
    ++count;  // the record it would have been, for the notes
    if (!offset_in_form(off)) note(mistake::offset_form, &off);
    // The words that follow, cut as the reader cuts the list.
    std::size_t i = 0;
    word present, nv, after;
    bool got_present = cut_word(tail, n, i, present);
    // Where they start: a trailer is parsed from there.
    std::size_t from = got_present ? i - static_cast<std::size_t>(present.length) : n;
    bool got_nv = got_present && cut_word(tail, n, i, nv);
    // An end record, 00000000: 00 00 in the first word's form, is the
    // conventional end of a list; a made list's trailer may follow it.
    bool end_record = offset_in_form(off) && got_nv && value_in_form(present) && value_in_form(nv);
    bool followed = (end_record ? cut_word(tail, n, i, after) : got_present) || more;
    if (followed) {
        trailer_fault t = end_record ? parse_trailer(tail + from, n - from, proved.trailer) : trailer_fault::end_values;
        if (t == trailer_fault::none && !more) {
            proved.kind = proof_kind::whole;
        } else {
            // Whatever follows claims a trailer: one that does not parse, or
            // one that more text follows, is a trailer out of form; anything
            // else, words after the list's end.
            bool semicolon = end_record && after.length && after.text[0] == ';';
            bool trailer_then_more = t == trailer_fault::none || t == trailer_fault::more_text;
            proved.kind = proof_kind::damaged;
            proved.trailer = {};
            proved.damage = trailer_then_more ? follows_trailer
                            : semicolon       ? "its trailer (the lines after the record that ends the list) does not parse"
                                              : follows_end;
            if (trailer_then_more || semicolon)
                note(mistake::trailer_form, &after);
            else
                note(mistake::words_after_end, nullptr);
        }
    }
    --count;
}

void list_check::ctrl_z(std::uint64_t at, bool more) {
    if (!more) return;  // a Ctrl-Z at the end, as old editors wrote it
    // Text past a Ctrl-Z after the end record is text after the end record.
    if (ended && !proved.damaged()) {
        proved.damage = proved.whole() ? follows_trailer : follows_end;
        proved.kind = proof_kind::damaged;
        proved.trailer = {};
    }
    count = records_read;
    mistake_seen& m = mistakes[static_cast<int>(mistake::ctrl_z_inside)];
    m.times = 1;
    m.record = count + 1;
    std::snprintf(m.quote, sizeof m.quote, "byte %llu", static_cast<unsigned long long>(at));
}

bool list_check::any_mistake() const {
    for (const mistake_seen& m : mistakes)
        if (m.times) return true;
    return false;
}

void list_check::head(const unsigned char* head, std::size_t n) {
    const char* what = nullptr;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        what = "a UTF-8 byte-order mark";
    else if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        what = "UTF-16 text";
    else if (std::memchr(head, 0, n))
        what = "NUL bytes (UTF-16 text?)";
    if (what) {
        mistake_seen& m = mistakes[static_cast<int>(mistake::encoding)];
        m.times = 1;
        m.record = 1;
        std::snprintf(m.quote, sizeof m.quote, "%s", what);
    }
    // The first line of the output of a file-compare program.
    if (starts_with_nocase(head, n, "Comparing files ")) {
        mistake_seen& m = mistakes[static_cast<int>(mistake::header)];
        m.times = 1;
        m.record = 1;
        quote_head(head, n, quote_keep, m.quote);
    }
    // Another kind of file: a web page (a failed download), an archive, a
    // document, a program.
    std::size_t lead = 0;
    while (lead < n && std::isspace(head[lead])) ++lead;
    foreign = (lead < n && head[lead] == '<') ||
              [&] {
                  for (const char* magic : {"PK\x03\x04", "\x1F\x8B", "%PDF", "MZ", "\x7F" "ELF", "Rar!", "7z\xBC\xAF"})
                      if (starts_with(head, n, magic)) return true;
                  return false;
              }();
    quote_head(head + lead, n - lead, 16, starts_with_text);
}

bool list_check::not_a_list(std::string& what) const {
    what = starts_with_text;
    if (foreign) return true;
    if (mistakes[static_cast<int>(mistake::header)].times || mistakes[static_cast<int>(mistake::encoding)].times)
        return false;
    return !first_word_plausible && ill_formed == count;
}

namespace {

failure read_from(list_check& c, std::FILE* fi, std::uint64_t length, const std::string& path) {
    if (c.read(fi, length)) return {};
    if (c.result().why == refusal::read_failed) return {failure::step::read, c.result().error, path};
    if (c.result().why == refusal::no_memory) return {failure::step::memory, ENOMEM, path};
    return {};
}

// The list in the file at path.
failure read_file(const std::string& path, std::uint64_t length, list_check& c) {
    // Read as bytes: a text stream would end at a Ctrl-Z on Windows, and
    // the check looks past it. The reader ends the list there itself, so
    // the list reads as the updater reads it.
    file fi = file::open(path, "rb");
    int e = errno;
    if (names_directory(path, fi.get())) return {failure::step::open, EISDIR, path};
    if (!fi) return {failure::step::open, e, path};
    return read_from(c, fi.get(), length, path);
}

}  // namespace

failure read_list_file(const std::string& path, std::uint64_t length, list_check& c) {
    if (path == "-") {
        binary_stdin();
        return read_from(c, stdin, length, path);
    }
    return read_file(path, length, c);
}
