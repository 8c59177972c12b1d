#include "check.h"

#include "platform.h"
#include "strng.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hex_run(const word& w, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
        if (!is_hex(w.text[i])) return false;
    return true;
}

// The form the first offset word sets: two characters, hlen hex digits, a
// colon (000001F0: for a width of 6).
bool offset_form(const word& w) {
    if (hlen < 1 || w.length != static_cast<std::uint64_t>(hlen) + 3) return false;
    return hex_run(w, 2, static_cast<std::size_t>(hlen)) && w.text[hlen + 2] == ':';
}

bool value_form(const word& w) { return w.length == 2 && hex_run(w, 0, 2); }

}  // namespace

bool list_check::read(std::FILE* fi, std::uint64_t length) {
    hlen = 0;
    // An undo also accepts the new value of an earlier record for a
    // position named twice; a check counts it as a conflict.
    if (!full && middles) new_last.keep_first_bytes_in(&new_first);
    present_values = &present_first;
    result = read_changes(fi, length, new_last, this);
    if (result.cut_words) note(mistake::cut_short, nullptr);
    if (result.why != refusal::none) {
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
    if (s.times++ == 0 && w) quote(*w, s.quote);
}

void list_check::record(const list_record& r) {
    ++records;
    if (!full) return;
    if (!offset_form(r.off)) note(mistake::offset_form, &r.off);
    if (!value_form(r.present)) note(mistake::present_form, &r.present);
    if (!value_form(r.nv)) note(mistake::new_form, &r.nv);
}

void list_check::ended_at(const word& off, bool more_words) {
    if (!offset_form(off)) note(mistake::offset_form, &off);
    if (more_words) note(mistake::words_after_end, nullptr);
}

bool list_check::any_mistake() const {
    for (const mistake_seen& m : mistakes)
        if (m.times) return true;
    return false;
}

void list_check::sniff(const unsigned char* head, std::size_t n) {
    const char* what = nullptr;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        what = "a UTF-8 byte-order mark";
    else if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        what = "UTF-16 text";
    else if (std::memchr(head, 0, n))
        what = "NUL bytes (UTF-16 text?)";
    if (!what) return;
    mistake_seen& m = mistakes[static_cast<int>(mistake::encoding)];
    m.times = 1;
    std::snprintf(m.quote, sizeof m.quote, "%s", what);
}

bool file_bytes::read(std::uint64_t pos, std::uint32_t n, unsigned char* out) {
    if (pos < start || pos + n > end) {
        if (!seek_to(f, pos)) return false;
        std::size_t got = std::fread(win, 1, sizeof win, f);
        start = pos;
        end = pos + got;
        if (got < n) return false;
    }
    std::memcpy(out, win + (pos - start), n);
    return true;
}

bool compare(list_check& c, byte_source& file, comparison& out,
             void (*each)(void* ctx, std::uint64_t pos, found_as how), void* ctx) {
    // Each call reads the file's bytes into room of its own.
    std::unique_ptr<unsigned char, void (*)(void*)> room(static_cast<unsigned char*>(std::malloc(1 << 16)), std::free);
    if (!room) exitt(1);
    unsigned char* found = room.get();
    // The first new value of a position is in new_first where it differs
    // from the last one, which stands in for it elsewhere.
    pending::runs last(c.new_last), present(c.present_first);
    pending::runs side(c.new_first);  // after last: walking it settles the side
    pending::run a, p, s{0, 0, nullptr};
    bool more_side = side.next(s);
    while (last.next(a)) {
        // The two name the same positions, so their runs match.
        if (!present.next(p) || p.start != a.start || p.n != a.n) return false;
        if (!file.read(a.start, a.n, found)) return false;
        for (std::uint32_t i = 0; i < a.n; ++i) {
            std::uint64_t pos = a.start + i;
            unsigned char f = found[i];
            while (more_side && s.start + s.n <= pos) more_side = side.next(s);
            unsigned char first = more_side && s.start <= pos ? s.val[pos - s.start] : a.val[i];
            found_as how = f == a.val[i] ? found_as::already
                           : f == p.val[i] ? found_as::change
                           : f == first ? found_as::middle
                                           : found_as::conflict;
            switch (how) {
                case found_as::already: ++out.already; break;
                case found_as::change: ++out.change; break;
                case found_as::middle: ++out.middle; break;
                case found_as::conflict: ++out.conflicts; break;
            }
            if (how == found_as::conflict && out.shown < comparison::kept)
                out.first[out.shown++] = {pos, p.val[i], a.val[i], f};
            if (each) each(ctx, pos, how);
        }
    }
    return !present.next(p);
}
