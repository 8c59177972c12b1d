#include "check.h"

#include "game.h"
#include "platform.h"
#include "releases.h"
#include "words.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The hex digits, looked up: three words of every record are tested, and
// their characters are nearly always digits.
struct hex_table {
    unsigned char digit[256] = {};
    constexpr hex_table() {
        for (int c = '0'; c <= '9'; ++c) digit[c] = 1;
        for (int k = 0; k < 6; ++k) digit['a' + k] = digit['A' + k] = 1;
    }
};
constexpr hex_table hex_digits;

bool is_hex(unsigned char c) { return hex_digits.digit[c] != 0; }

bool hex_run(const word& w, std::size_t from, std::size_t n) {
    unsigned all = 1;
    for (std::size_t i = from; i < from + n; ++i) all &= hex_digits.digit[w.text[i]];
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

}  // namespace

bool list_check::read(std::FILE* fi, std::uint64_t length) {
    hlen = 0;
    // An undo also accepts the new value of an earlier record for a
    // position named twice; a check counts it as a conflict.
    new_last.count_differing();
    if (!full && middles) new_last.keep_first_bytes_in(&new_first);
    present_values = &present_first;
    // An undo that restores whatever the records say needs none of them.
    records_given = notes ? given::out_of_form : given::none;
    records_read = 0;
    res = read_changes(fi, length, new_last, this);
    count = records_read;
    if (res.cut_words) note(mistake::cut_short, nullptr);
    if (res.why != refusal::none) {
        present_first.clear();
        new_first.clear();
        return false;
    }
    if (std::uint64_t twice = new_last.differing()) {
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
    count = records_read;
    if (count == 0) first_word_plausible = plausible_offset(off);
    ++count;  // the record it would have been, for the notes
    if (!offset_in_form(off)) note(mistake::offset_form, &off);
    // The words that follow, as the reader would cut them.
    auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    auto next_word = [&](word& w) {
        while (i < n && space(tail[i])) ++i;
        std::size_t start = i;
        while (i < n && !space(tail[i])) ++i;
        w = word{};
        w.length = i - start;
        std::memcpy(w.text, tail + start, w.length < quote_keep ? w.length : quote_keep);
        return w.length != 0;
    };
    word present, nv, after;
    bool got_present = next_word(present), got_nv = got_present && next_word(nv);
    // An end record, 00000000: 00 00 in the first word's form, is the
    // conventional end of a list; a made list's trailer may follow it.
    bool end_record = offset_in_form(off) && got_nv && value_in_form(present) && value_in_form(nv);
    std::size_t from = 0;
    while (from < n && space(tail[from])) ++from;
    if (end_record && !next_word(after) && !more) {
        // nothing after it
    } else if (trailer_fault t = end_record ? parse_trailer(tail + from, n - from, made) : trailer_fault::end_values;
               t == trailer_fault::none && !more) {
        has_trailer = true;
    } else if (end_record && t != trailer_fault::more_text && t != trailer_fault::none && after.length &&
               after.text[0] == ';') {
        note(mistake::trailer_form, &after);
    } else if (got_present || more) {
        note(mistake::words_after_end, nullptr);
    }
    --count;
}

void list_check::ctrl_z(std::uint64_t at, bool more) {
    if (!more) return;  // a Ctrl-Z at the end, as old editors wrote it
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

bool file_bytes::read(std::uint64_t pos, std::uint32_t n, unsigned char* out) {
    if (pos < start || pos + n > end) {
        if (!seek_to(f, pos)) return false;
        std::size_t got = std::fread(win, 1, sizeof win, f);
        start = pos;
        end = pos + got;
        if (got < n) {
            ended = !std::ferror(f);
            return false;
        }
    }
    std::memcpy(out, win + (pos - start), n);
    return true;
}

std::string file_bytes::why() const {
    return ended ? "it is shorter than it was (did another program change it meanwhile?)" : std::strerror(errno);
}

namespace {

// A run is compared a piece at a time: the file's bytes and, where a
// position was given two new values, the first new values of a piece's
// positions, in room of each call's own.
constexpr std::uint32_t piece = std::uint32_t{1} << 16;
struct compare_room {
    unsigned char found[piece];
    unsigned char first[piece];
};

// Eight positions are compared at once, each byte a lane of a 64-bit word,
// the first in the lowest.
constexpr std::uint64_t ones = 0x0101010101010101, highs = ones * 0x80, lows = ones * 0x7F;

inline std::uint64_t lanes_at(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// Bit i set where lane i of a and b hold the same byte. A lane of a ^ b is
// zero when bit 7 of (its low seven bits + 0x7F) and its own bit 7 are both
// clear; no sum carries out of its lane.
inline unsigned equal_lanes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a ^ b;
    std::uint64_t nonzero = (((x & lows) + lows) | x) & highs;
    return static_cast<unsigned>((((nonzero ^ highs) >> 7) * 0x0102040810204080) >> 56);
}

struct bit_counts {
    unsigned char n[256] = {};
    constexpr bit_counts() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) n[b] += (b >> k) & 1;
    }
};
constexpr bit_counts bits_in;

// The counts of the n positions at start (the file's bytes f, the last new
// values nv, the present values pv, the first new values fv) that the mask
// selects: bit i of sel (bit i % 8 of its byte i / 8) set where position i
// is one; every position when sel is null.
void count_piece(const unsigned char* f, const unsigned char* nv, const unsigned char* pv,
                 const unsigned char* fv, const unsigned char* sel, std::uint32_t n, comparison& out) {
    std::uint64_t positions = 0, already = 0, same = 0, change = 0, middle = 0;
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned m = sel ? sel[i / 8] : 0xFF;
        std::uint64_t fl = lanes_at(f + i);
        unsigned al = equal_lanes(fl, lanes_at(nv + i));
        unsigned un = equal_lanes(lanes_at(nv + i), lanes_at(pv + i));  // a record that changes nothing
        unsigned ch = ~al & equal_lanes(fl, lanes_at(pv + i));
        unsigned mid = ~al & ~ch & equal_lanes(fl, lanes_at(fv + i));
        positions += bits_in.n[m];
        already += bits_in.n[al & ~un & m];
        same += bits_in.n[al & un & m];
        change += bits_in.n[ch & 0xFF & m];
        middle += bits_in.n[mid & 0xFF & m];
    }
    for (; i < n; ++i) {
        if (sel && !(sel[i / 8] >> (i % 8) & 1)) continue;
        bool al = f[i] == nv[i];
        bool un = nv[i] == pv[i];
        bool ch = !al && f[i] == pv[i];
        ++positions;
        already += al && !un;
        same += al && un;
        change += ch;
        middle += !al && !ch && f[i] == fv[i];
    }
    out.already += already;
    out.same += same;
    out.change += change;
    out.middle += middle;
    out.conflicts += positions - already - same - change - middle;
}

// Whether two masks select the same of n positions.
bool same_mask(const pending::mask& a, const pending::mask& b, std::uint32_t n) {
    if (!a.bits || !b.bits) return !a.bits && !b.bits;
    return a.first == b.first && std::memcmp(a.bits + a.first / 8, b.bits + b.first / 8, (n + 7) / 8) == 0;
}

}  // namespace

bool list_check::compare(byte_source& file, comparison& out) {
    compare_room own;  // 128 KiB of the caller's stack: no block to allocate for each check
    compare_room* room = &own;
    // The first new value of a position is in new_first where it differs
    // from the last one, which stands in for it elsewhere.
    pending::runs last(new_last), present(present_first);
    pending::runs side(new_first);  // after last: walking it settles the side
    pending::run a, p, s{0, 0, nullptr};
    // Where many positions of a part were written, they come as one piece
    // with holes: one read of the file and one pass over it, not a read and
    // a pass for each short run between the holes.
    pending::mask am, pm;
    bool more_side = side.next(s);
    while (last.next_piece(a, am)) {
        // The two name the same positions, so their pieces match.
        if (!present.next_piece(p, pm) || p.start != a.start || p.n != a.n || !same_mask(am, pm, a.n)) return false;
        for (std::uint32_t done = 0; done < a.n;) {
            std::uint32_t n = a.n - done < piece ? a.n - done : piece;
            std::uint64_t start = a.start + done;
            const unsigned char* nv = a.val + done;
            const unsigned char* pv = p.val + done;
            // A piece starts at a multiple of 8 of its mask, and done is one.
            const unsigned char* sel = am.bits ? am.bits + (am.first + done) / 8 : nullptr;
            done += n;
            if (!file.read(start, n, room->found)) return false;
            const unsigned char* fv = nv;
            while (more_side && s.start + s.n <= start) more_side = side.next(s);
            if (more_side && s.start < start + n) {
                std::memcpy(room->first, nv, n);
                fv = room->first;
            }
            while (more_side && s.start < start + n) {
                std::uint64_t lo = s.start > start ? s.start : start;
                std::uint64_t hi = s.start + s.n < start + n ? s.start + s.n : start + n;
                std::memcpy(room->first + (lo - start), s.val + (lo - s.start), static_cast<std::size_t>(hi - lo));
                if (s.start + s.n > start + n) break;  // it goes on into the next piece
                more_side = side.next(s);
            }
            // Counted without a branch on the bytes, which are as good as
            // random; the positions are looked at one by one again only for
            // a conflict still to be shown.
            std::uint64_t before = out.conflicts;
            count_piece(room->found, nv, pv, fv, sel, n, out);
            if (out.conflicts == before || out.shown == comparison::kept) continue;
            for (std::uint32_t i = 0; i < n && out.shown < comparison::kept; ++i) {
                if (sel && !(sel[i / 8] >> (i % 8) & 1)) continue;
                unsigned char f = room->found[i];
                if (f != nv[i] && f != pv[i] && f != fv[i]) out.first[out.shown++] = {start + i, pv[i], nv[i], f};
            }
        }
    }
    return !present.next_piece(p, pm);
}

list_read read_list_file(const std::string& path, std::uint64_t length, list_check& c, std::string& why) {
    if (path == "-") {
        binary_stdin();
        sz1();
        return c.read(stdin, length) ? list_read::read : list_read::refused;
    }
    // Read as bytes: a text stream would end at a Ctrl-Z on Windows, and
    // the check looks past it. The reader ends the list there itself, so
    // the list reads as the updater reads it.
    file fi = file::open(path, "rb");
    if (names_directory(path) || (fi && is_directory(fi.get()))) {
        why = "cannot open " + path + ": Is a directory (name the list, not its folder)";
        return list_read::unopened;
    }
    if (!fi) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return list_read::unopened;
    }
    sz1();
    return c.read(fi.get(), length) ? list_read::read : list_read::refused;
}

std::string hiding_words(list_check& c, const char* header_read) {
    const mistake_seen* hiding = nullptr;
    mistake kind = mistake::offset_form;
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = c.seen(static_cast<mistake>(m));
        bool first = !hiding || s.record < hiding->record ||
                     (s.record == hiding->record && static_cast<mistake>(m) == mistake::header);
        if (s.times && hides_the_original(static_cast<mistake>(m)) && first) {
            hiding = &s;
            kind = static_cast<mistake>(m);
        }
    }
    if (!hiding) return "";
    std::string q = hiding->quote;
    std::string what = kind == mistake::present_form
                           ? "has a present value that is not two hex digits, \"" + q +
                                 "\", so the byte it replaced is not known"
                       : kind == mistake::header
                           ? "is a file-compare header, \"" + q + "\", " + header_read
                           : "has an offset word not of the form the first one sets, \"" + q +
                                 "\", so its columns may be shifted";
    return "record " + grouped(hiding->record) + " " + what;
}

std::string refusal_words(const list_result& r, std::uint64_t length) {
    switch (r.why) {
        case refusal::offset_word_too_long:
            return std::string("its first offset word has more than 11 characters: \"") + r.quote + "\"";
        case refusal::offset_past_end:
            return "an offset lies at or past the end of GAME.DAT (" + grouped(length) + " bytes): \"" + r.quote +
                   "\"";
        default:
            return "it could not be read to its end";
    }
}

namespace {

// Whether two paths name the same file (false when either is missing).
bool same_path(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

namespace {
hash_progress progress = nullptr;
}

void set_hash_progress(hash_progress p) { progress = p; }

overlay_hash::walk::walk(pending* p) {
    if (p) runs.emplace(*p);
    more = runs && runs->next(r);
}

void overlay_hash::walk::put(unsigned char* block, std::uint64_t lo, std::size_t n) {
    std::uint64_t hi = lo + n;
    while (more && r.start < hi) {
        std::uint64_t a = r.start > lo ? r.start : lo, b = r.start + r.n < hi ? r.start + r.n : hi;
        if (a < b) std::memcpy(block + (a - lo), r.val + (a - r.start), static_cast<std::size_t>(b - a));
        if (r.start + r.n > hi) break;
        more = runs->next(r);
    }
}

overlay_hash::overlay_hash(pending* const* overlays, int k) : k(k) {
    for (int i = 0; i < k; ++i) walks[i].emplace(overlays[i]);
}

void overlay_hash::add(unsigned char* bytes, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
        std::size_t m = n - at < sizeof block ? n - at : sizeof block;
        unsigned char* piece = bytes + at;
        for (int i = 0; i < k; ++i) {
            // The last overlay is put over the bytes given themselves.
            unsigned char* b = i + 1 == k ? piece : block;
            if (b != piece) std::memcpy(b, piece, m);
            walks[i]->put(b, fed, m);
            h[i].update(b, m);
        }
        fed += m;
        at += m;
    }
}

bool overlay_hash::finish(sha256_hash* out) {
    bool ok = true;
    for (int i = 0; i < k; ++i) ok = h[i].finish(out[i]) && ok;
    return ok;
}

namespace {

whole_hashes* elsewhere = nullptr;

// The SHA-256 of f with each of the k overlays put over it (null: none),
// all from one read of the file.
bool hash_overlays(std::FILE* f, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& length) {
    if (elsewhere) return elsewhere->hash(f, overlays, out, k, length);
    std::uint64_t total = 0;
    if (!file_length(f, total) || !seek_to(f, 0)) return false;
    constexpr std::size_t block_size = 1 << 16;
    unsigned char read[block_size];
    overlay_hash h(overlays, k);
    length = 0;
    for (std::size_t n; (n = std::fread(read, 1, sizeof read, f)) > 0;) {
        h.add(read, n);
        length += n;
        if (progress && total > (std::uint64_t{1} << 26) && (length & ((std::uint64_t{1} << 24) - 1)) < n)
            progress(length, total);
    }
    if (progress && total > (std::uint64_t{1} << 26)) progress(total, total);
    if (std::ferror(f)) return false;
    return h.finish(out);
}

}  // namespace

void set_whole_hashes(whole_hashes* h) { elsewhere = h; }

void wrote_whole(pending& p) {
    if (elsewhere) elsewhere->wrote(p);
}

bool hash_with(std::FILE* f, pending* overlay, sha256_hash& out, std::uint64_t& length) {
    return hash_overlays(f, &overlay, &out, 1, length);
}

bool hash_with_both(std::FILE* f, pending& a, pending& b, sha256_hash& out_a, sha256_hash& out_b,
                    std::uint64_t& length) {
    pending* overlays[2] = {&a, &b};
    sha256_hash out[2];
    if (!hash_overlays(f, overlays, out, 2, length)) return false;
    out_a = out[0];
    out_b = out[1];
    return true;
}

namespace {

// A made list's trailer, where the positions fit: the whole of GAME.DAT as
// the update would leave it must be the file the list makes, and as an undo
// would leave it the file it was made from. Only then does the verdict of
// the positions hold byte for byte; the digests never turn it into another.
// Where one of the two matches and the other does not, or one matches the
// other file's digest, the records are not the ones the trailer was made
// with; where neither matches anything, GAME.DAT differs where the list
// names no position. False when GAME.DAT cannot be read (why says so).
bool whole_file(list_check& c, const list_trailer& t, game& g, check_report& out, std::string& why) {
    out.trailer = t;
    if (t.from_length != t.to_length) {
        out.v = verdict::trailer_lengths;
        return true;
    }
    if (t.from_length != g.length()) {
        out.v = verdict::other_length;
        return true;
    }
    sha256_hash undone, updated;
    std::uint64_t length = 0;
    if (!hash_with_both(g.stream(), c.restore(), c.writes(), undone, updated, length)) {
        why = "cannot read " + g.path() + ": " + std::strerror(errno);
        return false;
    }
    const comparison& k = out.counts;
    bool from = length == t.from_length && undone == t.from_sha;
    bool to = length == t.to_length && updated == t.to_sha;
    if (from && to) {
        out.file = k.already == 0   ? check_report::whole::is_from
                   : k.change == 0 ? check_report::whole::is_to
                                   : check_report::whole::between;
    } else if (from || to || undone == t.to_sha || updated == t.from_sha) {
        out.file = check_report::whole::not_its_records;
        out.v = verdict::not_its_trailer;
    } else {
        out.file = check_report::whole::differs;
        out.v = verdict::differs_elsewhere;
    }
    return true;
}

}  // namespace

bool check_list(const std::string& list_path, game& g, check_report& out, std::string& why) {
    out = check_report{};
    out.ver = g.rel() ? g.rel()->ver : 0;
    // The list zelvik-update reads for this file, or, when the length does
    // not tell, the menu's answer that makes it read this one.
    if (g.rel()) {
        if (!same_path(list_path, g.list_path(*g.rel()))) out.updater_list = g.rel()->list;
    } else {
        for (const release& r : releases)
            if (same_path(list_path, g.list_path(r))) out.menu_answer = r.choice;
    }
    list_check c;
    list_read how = read_list_file(list_path, g.length(), c, why);
    if (how == list_read::unopened || how == list_read::unreadable) return false;
    for (int m = 0; m < mistake_kinds; ++m) out.mistakes[m] = c.seen(static_cast<mistake>(m));
    out.records = c.records();
    bool foreign = c.not_a_list(out.starts_with);
    if (how == list_read::refused) {
        out.refusal = c.result();
        out.v = verdict::refused;
        if (!foreign) out.starts_with.clear();
        return true;
    }
    file_bytes bytes(g.stream());
    if (!c.compare(bytes, out.counts)) {
        why = "cannot read " + g.path() + ": " + bytes.why();
        return false;
    }
    // Without first new values a check finds no middle values: an earlier
    // record's new value is a conflict like any other byte.
    const comparison& k = out.counts;
    out.positions = k.already + k.change + k.conflicts + k.same;
    if (out.mistakes[static_cast<int>(mistake::header)].times)
        out.v = verdict::header;
    else if (foreign)
        out.v = verdict::not_a_list;
    else if (out.records == 0)
        out.v = verdict::no_records;
    else if (k.conflicts)
        out.v = verdict::does_not_fit;
    else if (c.any_mistake())
        out.v = verdict::has_mistakes;
    else if (k.change == 0 && k.already > 0)
        out.v = verdict::already_applied;
    else if (k.change > 0 && k.already > 0)
        out.v = verdict::partly_applied;
    else
        out.v = verdict::fits;
    if (out.v != verdict::not_a_list) out.starts_with.clear();
    if (const list_trailer* t = c.trailer(); t && is_fit(out.v)) return whole_file(c, *t, g, out, why);
    return true;
}

std::string verdict_words(const check_report& r, const std::string& list_path, const std::string& game_path,
                          std::uint64_t length) {
    std::string w;
    bool release_named = false;
    switch (r.v) {
        case verdict::refused:
            w = "refused: zelvik-update would stop and change nothing, since " + refusal_words(r.refusal, length);
            break;
        case verdict::header:
            w = "does not fit: the list starts with a file-compare header (\"" +
                std::string(r.mistakes[static_cast<int>(mistake::header)].quote) +
                "\"), which zelvik-update would read as records; remove that line and check again";
            break;
        case verdict::not_a_list:
            w = "not a change list: it starts with \"" + r.starts_with +
                "\"; get the change list for your release again";
            break;
        case verdict::no_records:
            w = no_records_words;
            break;
        case verdict::does_not_fit: {
            w = "does not fit: " + plural(r.counts.conflicts, "position holds", "positions hold") +
                " neither the present nor the new value, so " + game_path + " is not the file this list was made for";
            // A list named for another release than the file's.
            std::string code = std::to_string(r.ver);
            if (const release* rel = release_by_ver(r.ver);
                rel && list_path.size() >= 3 && list_path.compare(list_path.size() - 3, 3, code) != 0) {
                w += " (" + game_path + " is release " + rel->name + ")";
                release_named = true;
            }
            w += "; zelvik-update would write wrong bytes";
            break;
        }
        case verdict::has_mistakes:
            w = "does not fit: the list has mistakes that zelvik-update would not report; have it corrected";
            break;
        case verdict::already_applied: w = "already applied: nothing to do"; break;
        case verdict::partly_applied:
            w = r.file == check_report::whole::between
                    ? "partly applied or partly undone, byte for byte: zelvik-update finishes it to the file this "
                      "list makes, zelvik-list undo takes it back to the file it was made from"
                    : "partly applied or partly undone: zelvik-update finishes the update, zelvik-list undo takes it "
                      "back";
            break;
        case verdict::fits: w = "fits: zelvik-update will change " + plural(r.counts.change, "byte", "bytes"); break;
        case verdict::differs_elsewhere:
            w = r.counts.change == 0 && r.counts.already > 0
                    ? "the positions hold the new values, but GAME.DAT differs elsewhere from the file this list "
                      "makes: it is not the file that the update would have given"
                    : "the positions fit, but GAME.DAT differs elsewhere from the file this list was made from: the "
                      "result will not be the file it makes";
            break;
        case verdict::other_length:
            w = "does not fit: the list's trailer is for files of " + plural(r.trailer.from_length, "byte", "bytes") +
                ", not " + grouped(length) + "; it was made for another file";
            break;
        case verdict::not_its_trailer:
            w = "does not fit: the list's trailer does not belong to its records (the list was changed after it was "
                "made): the records would not turn the file its trailer was made from into the one it makes; get "
                "the list again";
            break;
        case verdict::trailer_lengths:
            w = "does not fit: the list's trailer gives two lengths, " + grouped(r.trailer.from_length) + " and " +
                plural(r.trailer.to_length, "byte", "bytes") +
                ", but a list cannot change a file's length (the list was changed after it was made); get the list "
                "again";
            break;
    }
    if (r.file == check_report::whole::is_from) w += "; GAME.DAT is byte for byte the file this list was made from";
    if (r.file == check_report::whole::is_to) w = "already applied: GAME.DAT is byte for byte the file this list makes";
    if (!r.updater_list.empty() && !release_named)
        w += " (zelvik-update reads " + r.updater_list + " for this GAME.DAT)";
    if (r.menu_answer && (r.v == verdict::fits || r.v == verdict::partly_applied))
        w += "; answer " + std::to_string(r.menu_answer) + " in zelvik-update's menu";
    return w;
}

std::string ambiguity_words(const std::vector<std::string>& fitting, const std::string& game_path) {
    if (fitting.size() < 2) return "";
    std::string names;
    for (std::size_t i = 0; i < fitting.size(); ++i)
        names += (i == 0 ? "" : i + 1 == fitting.size() ? " and " : ", ") + fitting[i];
    return "the length of " + game_path + " cannot tell " + names +
           " apart: answer zelvik-update's menu with the release you have";
}

std::string applied_list(game& g) {
    std::string only;
    for (const std::string& l : g.lists_beside()) {
        check_report r;
        std::string why;
        if (!check_list(l, g, r, why) || r.v != verdict::already_applied) continue;
        if (!only.empty()) return "";
        only = l;
    }
    return only;
}
