// The model of a change list's rules and the programs' readings of a list,
// checked against it; see list_model.h.
#include "list_model.h"

#include "check.h"
#include "pending.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint64_t lengths[] = {0,    1,     2,       17,      497,         4096,
                                     4097, 65536, 1212321, 0xFFFFFFFF, 0x100000001};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "list fuzz: %s\n", what);
    std::abort();
}

// --- the model ---

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char ctrl_z = 0x1A;

int digit(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A word's text as the program sees it: up to its first NUL.
std::string_view c_text(std::string_view w) { return w.substr(0, w.find('\0')); }

std::string quote(std::string_view w) {
    std::string q;
    char esc[5];
    for (unsigned char c : w.substr(0, 44)) {
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            q += esc;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + (w.size() > 44 ? "..." : "");
}

unsigned char byte(std::string_view v) {
    int hi = v.empty() ? 0 : digit(v[0]);
    int lo = v.size() < 2 ? 0 : digit(v[1]);
    return static_cast<unsigned char>(hi * 16 + lo);
}

void model(std::string_view whole, std::uint64_t length, modelled& r) {
    const std::string_view list = whole.substr(0, whole.find(ctrl_z));
    static std::vector<std::string_view> words;  // kept from input to input, as below
    words.clear();
    bool last_at_end = false;  // the last word ends the list: its bytes end, or a Ctrl-Z comes, right after it
    for (std::size_t i = 0; i < list.size();) {
        while (i < list.size() && is_space(static_cast<unsigned char>(list[i]))) ++i;
        std::size_t start = i;
        while (i < list.size() && !is_space(static_cast<unsigned char>(list[i]))) ++i;
        if (i > start) {
            words.push_back(list.substr(start, i - start));
            last_at_end = i == list.size();
        }
    }
    // The complete records before the end, in list order.
    struct record {
        std::uint32_t pos, order;
        unsigned char present, nv;
    };
    static std::vector<record> records;
    records.clear();
    r.why = refusal::none;
    r.word.clear();
    r.writes.clear();
    r.first_new.clear();
    r.first_present.clear();
    long width = 0;
    bool width_set = false;
    for (std::size_t i = 0; i < words.size();) {
        std::string_view off = words[i++];
        std::string_view digits = c_text(off);
        if (!width_set) {
            if (off.size() > 11) {
                r.why = refusal::offset_word_too_long;
                r.word = quote(off);
                return;
            }
            width = static_cast<long>(digits.size()) - 3;
            width_set = true;
        }
        std::uint64_t w = 0;
        if (width > 0 && static_cast<long>(digits.size()) >= 2 + width)
            for (long k = 0; k < width; ++k) w = w * 16 + static_cast<std::uint64_t>(digit(digits[2 + k]));
        if (w == 0) break;
        if (i + 2 > words.size()) break;
        // A one-character new value that the end of the list cuts off.
        if (i + 2 == words.size() && words[i + 1].size() == 1 && last_at_end) break;
        if (w >= length) {
            r.why = refusal::offset_past_end;
            r.word = quote(off);
            return;
        }
        records.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(records.size()),
                           byte(c_text(words[i])), byte(c_text(words[i + 1]))});
        i += 2;
    }
    // By position, in list order for each: the last new value is written.
    std::sort(records.begin(), records.end(),
              [](const record& a, const record& b) { return a.pos != b.pos ? a.pos < b.pos : a.order < b.order; });
    for (std::size_t j = 0; j < records.size(); ++j) {
        if (j == 0 || records[j - 1].pos != records[j].pos) {
            r.writes.push_back({records[j].pos, records[j].nv});
            r.first_new.push_back(records[j].nv);
            r.first_present.push_back(records[j].present);
        } else {
            r.writes.back().v = records[j].nv;
        }
    }
}

// --- the programs' readings ---

// The list as a stream over its bytes: one stream for every reading,
// rewound, with a buffer of its own, so that a reading costs no file
// handle from the heap.
class list_stream {
  public:
    list_stream() {
        f = fopencookie(this, "r", {read_some, nullptr, seek, nullptr});
        if (!f || std::setvbuf(f, buf, _IOFBF, sizeof buf) != 0) fault("fopencookie failed");
    }
    // The stream at the start of bytes, which must outlive the reading.
    std::FILE* over(std::string_view b) {
        bytes = b;
        std::rewind(f);
        return f;
    }

  private:
    static ssize_t read_some(void* self, char* to, std::size_t n) {
        auto& s = *static_cast<list_stream*>(self);
        std::size_t k = std::min(n, s.bytes.size() - s.at);
        std::memcpy(to, s.bytes.data() + s.at, k);
        s.at += k;
        return static_cast<ssize_t>(k);
    }
    static int seek(void* self, off64_t* to, int whence) {
        if (whence != SEEK_SET || *to != 0) return -1;
        static_cast<list_stream*>(self)->at = 0;
        return 0;
    }

    std::string_view bytes;
    std::size_t at = 0;
    char buf[4096];
    std::FILE* f;
};

// The size of every fread from one stream, seen on its way to the C
// library (the fuzz targets are linked with fread wrapped): the reader must
// read in blocks of the size it was given, or "the same result at any block
// size" would compare one size with itself.
std::FILE* watched;
std::size_t reads, read_size_wrong;
std::size_t want_size;

}  // namespace

extern "C" std::size_t __real_fread(void* to, std::size_t size, std::size_t n, std::FILE* f);
extern "C" std::size_t __wrap_fread(void* to, std::size_t size, std::size_t n, std::FILE* f) {
    if (f == watched) {
        ++reads;
        read_size_wrong += size * n != want_size;
    }
    return __real_fread(to, size, n, f);
}

namespace {

// Reads the list through fi by read, and checks that it was read in blocks
// of block bytes.
template <class Read>
auto read_in_blocks(std::FILE* fi, std::size_t block, Read read) {
    watched = fi;
    want_size = block;
    reads = read_size_wrong = 0;
    auto r = read();
    watched = nullptr;
    if (reads == 0) fault("no read of the list was seen");
    if (read_size_wrong) fault("the list was read in blocks of another size than the one given");
    return r;
}

list_stream& stream() {
    static list_stream s;
    return s;
}

// The writes of the pending writes' runs; they must ascend, not overlap and
// lie inside the file.
void writes_of(pending& p, std::uint64_t length, std::vector<list_write>& to) {
    to.clear();
    std::uint64_t next = 0;
    pending::runs walk(p);
    for (pending::run run; walk.next(run);) {
        if (run.n == 0) fault("an empty run");
        if (run.start < next) fault("runs out of order or overlapping");
        if (run.start + run.n > length) fault("a write lies outside the file");
        for (std::uint32_t i = 0; i < run.n; ++i) to.push_back({static_cast<std::uint32_t>(run.start + i), run.val[i]});
        next = run.start + run.n;
    }
    if (to.size() != p.count()) fault("count() differs from the runs");
}

// A GAME.DAT that holds, at each position the list writes, its first
// present value, its last new value, its first new value or a byte of its
// own, as the position and the key choose; so a checker meets each case
// often.
class list_bytes : public byte_source {
  public:
    list_bytes(const modelled& m, unsigned char key) : m(m), key(key) {}
    unsigned char at(std::uint64_t pos) const { return at(pos, first_from(pos)); }
    bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) override {
        for (std::size_t j = first_from(pos); n > 0; ++pos, --n) {
            while (j < m.writes.size() && m.writes[j].pos < pos) ++j;
            *out++ = at(pos, j);
        }
        return true;
    }

  private:
    // The index of the first write at pos or after it.
    std::size_t first_from(std::uint64_t pos) const {
        auto it = std::lower_bound(m.writes.begin(), m.writes.end(), pos,
                                   [](const list_write& w, std::uint64_t p) { return w.pos < p; });
        return static_cast<std::size_t>(it - m.writes.begin());
    }
    // The byte at pos, where j is first_from(pos).
    unsigned char at(std::uint64_t pos, std::size_t j) const {
        unsigned char own = static_cast<unsigned char>((pos * 31 + 7) ^ key);
        if (j == m.writes.size() || m.writes[j].pos != pos) return own;
        switch ((pos ^ (pos >> 3) ^ key) & 3) {
            case 0: return m.first_present[j];
            case 1: return m.writes[j].v;
            case 2: return m.first_new[j];
            default: return own;
        }
    }

    const modelled& m;
    unsigned char key;
};

// How a checker finds the byte at a position.
enum class found_as { already, change, middle, conflict, same };

// The counts a model finds, and its first conflicts, in the checker's form.
struct tally {
    std::uint64_t already = 0, change = 0, middle = 0, conflicts = 0, same = 0;
    conflict first[comparison::kept];
    int shown = 0;
    void count(found_as how, std::uint32_t pos, unsigned char present, unsigned char nv, unsigned char got) {
        switch (how) {
            case found_as::already: ++already; break;
            case found_as::change: ++change; break;
            case found_as::middle: ++middle; break;
            case found_as::same: ++same; break;
            case found_as::conflict:
                ++conflicts;
                if (shown < comparison::kept) first[shown++] = {pos, present, nv, got};
                break;
        }
    }
    void expect(const comparison& c, const char* who) const {
        if (c.already != already || c.change != change || c.middle != middle || c.conflicts != conflicts ||
            c.same != same || c.shown != shown)
            fault(who);
        for (int i = 0; i < shown; ++i)
            if (c.first[i].pos != first[i].pos || c.first[i].present != first[i].present ||
                c.first[i].nv != first[i].nv || c.first[i].found != first[i].found)
                fault(who);
    }
};

// A checker's reading of the list (full: a check's, else an undo's; middles:
// an undo's that tells middle values from conflicts), which must refuse what
// the model refuses and read its writes; its counts against the file in cmp.
// False when the list is refused.
bool classify(const list_input& in, const modelled& m, list_bytes& file, bool full, comparison& cmp,
              bool middles = true) {
    std::FILE* f = stream().over(in.list);
    sz1();
    list_check c(full);
    c.middles = middles;
    bool read = read_in_blocks(f, 65536, [&] { return c.read(f, in.length); });  // the default
    if (read != (m.why == refusal::none)) fault("a checker and the updater differ on refusing");
    if (!read) return false;
    static std::vector<list_write> writes;
    writes_of(c.writes(), in.length, writes);
    if (writes != m.writes) fault("a checker reads other writes than the updater");
    if (!c.compare(file, cmp)) fault("compare failed on a readable file");
    if (cmp.already + cmp.change + cmp.middle + cmp.conflicts + cmp.same != m.writes.size())
        fault("the counts do not add up");
    return true;
}

}  // namespace

void updater_agrees(const list_input& in, const modelled& m) {
    std::FILE* f = stream().over(in.list);
    sz1();
    hlen = 0;
    pending out;
    list_result res = read_in_blocks(f, in.block, [&] { return read_changes(f, in.length, out, nullptr, in.block); });
    if (res.why != refusal::none && !out.empty()) fault("a refused list leaves writes pending");
    static std::vector<list_write> writes;
    writes_of(out, in.length, writes);
    if (res.why != m.why || res.quote != m.word || writes != m.writes) fault("the result differs from the model");
}

// How the model finds the byte got at write j of the list: the same
// present and new value, the new value, the present value, the first new
// value (an undo tells it apart, a check does not) or a conflict.
found_as modelled_how(const modelled& m, std::size_t j, unsigned char got, bool middles) {
    unsigned char v = m.writes[j].v, present = m.first_present[j];
    return got == v && v == present              ? found_as::same
           : got == v                            ? found_as::already
           : got == present                      ? found_as::change
           : middles && got == m.first_new[j]    ? found_as::middle
                                                 : found_as::conflict;
}

// A check counts as changing exactly the positions where the updater's
// write changes the byte, and a position whose present and new value are
// the byte it holds as neither.
void check_agrees(const list_input& in, const modelled& m) {
    list_bytes file(m, in.key);
    comparison cmp;
    if (!classify(in, m, file, true, cmp)) return;
    tally want;
    for (std::size_t j = 0; j < m.writes.size(); ++j) {
        unsigned char got = file.at(m.writes[j].pos);
        want.count(modelled_how(m, j, got, false), m.writes[j].pos, m.first_present[j], m.writes[j].v, got);
    }
    want.expect(cmp, "check counts the positions otherwise than the model");
}

// An undo finds each position as the model says: the last new value, else
// the first present value, else the first new value; a forced one tells no
// middle value from a conflict, and nothing else apart otherwise.
void undo_agrees(const list_input& in, const modelled& m) {
    list_bytes file(m, in.key);
    comparison cmp;
    if (!classify(in, m, file, false, cmp)) return;
    tally want;
    for (std::size_t j = 0; j < m.writes.size(); ++j) {
        unsigned char got = file.at(m.writes[j].pos);
        want.count(modelled_how(m, j, got, true), m.writes[j].pos, m.first_present[j], m.writes[j].v, got);
    }
    want.expect(cmp, "undo finds the positions otherwise than the model");
    comparison forced;
    if (!classify(in, m, file, false, forced, false)) fault("a forced undo refuses the list");
    if (forced.already != cmp.already || forced.change != cmp.change || forced.middle != 0 ||
        forced.conflicts != cmp.middle + cmp.conflicts || forced.same != cmp.same)
        fault("a forced undo counts otherwise");
    // An undo that restores whatever the records say keeps their present
    // values alone: read at the input's block size, the first present value
    // of each position the updater writes.
    std::FILE* f = stream().over(in.list);
    sz1();
    hlen = 0;
    pending presents(pending::rule::first_wins);
    list_result res =
        read_in_blocks(f, in.block, [&] { return read_presents(f, in.length, presents, nullptr, in.block); });
    if (res.why != m.why || res.quote != m.word) fault("reading the present values alone refuses otherwise");
    static std::vector<list_write> got, want_presents;
    writes_of(presents, in.length, got);
    want_presents.clear();
    for (std::size_t j = 0; j < m.writes.size(); ++j) want_presents.push_back({m.writes[j].pos, m.first_present[j]});
    if (got != want_presents) fault("the present values read alone differ from the model");
    // The same through the checker, as the forced undo runs: a position
    // holds its present value or it does not.
    f = stream().over(in.list);
    sz1();
    list_check c(false);
    c.middles = false;
    c.notes = false;
    if (!read_in_blocks(f, 65536, [&] { return c.read(f, in.length); })) fault("a forced undo refuses the list");
    if (!c.writes().empty()) fault("a forced undo keeps new values");
    comparison alone;
    if (!c.compare(file, alone)) fault("compare failed on a readable file");
    if (alone.change != cmp.change + cmp.same || alone.conflicts != cmp.already + cmp.middle + cmp.conflicts ||
        alone.already || alone.middle || alone.same)
        fault("a forced undo without new values counts otherwise");
}

int fuzz_list(const std::uint8_t* data, std::size_t size, list_reading reading) {
    if (size < 2) return 0;
    list_input in{lengths[data[0] % (sizeof lengths / sizeof lengths[0])],
                  data[1] < 0xF0 ? std::size_t{data[1]} + 1 : 65536, data[1],
                  {reinterpret_cast<const char*>(data + 2), size - 2}};
    static modelled m;  // its room kept from input to input
    model(in.list, in.length, m);
    reading(in, m);
    return 0;
}

