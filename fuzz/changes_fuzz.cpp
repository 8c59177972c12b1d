// Fuzz target for reading a change list: arbitrary bytes as the list against
// a GAME.DAT of a length chosen by the first byte, read in blocks of a size
// chosen by the second (small ones put words across block edges). The
// result, read back through the pending writes' runs, must match a plain
// model of the list's rules built on std::string; every write must lie
// inside the file, a later record must win, a refused list must leave
// nothing pending, and the same bytes must give the same result at any
// block size; every read of the list must be of the block size given.
#include "changes.h"
#include "check.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t lengths[] = {0,    1,     2,       17,      497,         4096,
                                     4097, 65536, 1212321, 0xFFFFFFFF, 0x100000001};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "changes_fuzz: %s\n", what);
    std::abort();
}

struct outcome {
    refusal why;
    std::string word;
    std::map<std::uint32_t, unsigned char> writes;
    // The model's alone: the first new and present value of each position.
    std::map<std::uint32_t, unsigned char> first_new, first_present;
};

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
std::string c_text(const std::string& w) { return w.substr(0, w.find('\0')); }

std::string quote(const std::string& w) {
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

outcome model(const std::string& whole, std::uint64_t length) {
    const std::string list = whole.substr(0, whole.find(ctrl_z));
    std::vector<std::string> words;
    for (std::size_t i = 0; i < list.size();) {
        while (i < list.size() && is_space(static_cast<unsigned char>(list[i]))) ++i;
        std::size_t start = i;
        while (i < list.size() && !is_space(static_cast<unsigned char>(list[i]))) ++i;
        if (i > start) words.push_back(list.substr(start, i - start));
    }
    outcome r{refusal::none, {}, {}, {}, {}};
    long width = 0;
    bool width_set = false;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& off = words[i++];
        std::string digits = c_text(off);
        if (!width_set) {
            if (off.size() > 11) return {refusal::offset_word_too_long, quote(off), {}, {}, {}};
            width = static_cast<long>(digits.size()) - 3;
            width_set = true;
        }
        std::uint64_t w = 0;
        if (width > 0 && static_cast<long>(digits.size()) >= 2 + width)
            for (long k = 0; k < width; ++k) w = w * 16 + static_cast<std::uint64_t>(digit(digits[2 + k]));
        if (w == 0) break;
        if (i + 2 > words.size()) break;
        std::string nv = c_text(words[i + 1]);
        i += 2;
        if (w >= length) return {refusal::offset_past_end, quote(off), {}, {}, {}};
        auto byte = [](const std::string& v) {
            int hi = v.empty() ? 0 : digit(v[0]);
            int lo = v.size() < 2 ? 0 : digit(v[1]);
            return static_cast<unsigned char>(hi * 16 + lo);
        };
        auto pos = static_cast<std::uint32_t>(w);
        r.writes[pos] = byte(nv);
        r.first_new.emplace(pos, byte(nv));
        r.first_present.emplace(pos, byte(c_text(words[i - 2])));
    }
    return r;
}

// --- the program's reading ---

// The list as a stream over its bytes, with a buffer of its own.
class list_stream {
  public:
    explicit list_stream(const std::string& bytes) : bytes(bytes) {
        f = fopencookie(this, "r", {read_some, nullptr, nullptr, nullptr});
        if (!f || std::setvbuf(f, buf, _IOFBF, sizeof buf) != 0) fault("fopencookie failed");
    }
    ~list_stream() { std::fclose(f); }
    list_stream(const list_stream&) = delete;
    list_stream& operator=(const list_stream&) = delete;
    std::FILE* file() const { return f; }

  private:
    static ssize_t read_some(void* self, char* to, std::size_t n) {
        auto& s = *static_cast<list_stream*>(self);
        std::size_t k = std::min(n, s.bytes.size() - s.at);
        std::memcpy(to, s.bytes.data() + s.at, k);
        s.at += k;
        return static_cast<ssize_t>(k);
    }

    const std::string& bytes;
    std::size_t at = 0;
    char buf[4096];
    std::FILE* f;
};

// The size of every fread from one stream, seen on its way to the C
// library (the target is linked with fread wrapped): the reader must read
// in blocks of the size it was given, or "the same result at any block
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

outcome run(const std::string& list, std::uint64_t length, std::size_t block) {
    list_stream in(list);
    sz1();
    hlen = 0;
    pending out;
    list_result res =
        read_in_blocks(in.file(), block, [&] { return read_changes(in.file(), length, out, nullptr, block); });

    outcome r{res.why, res.quote, {}, {}, {}};
    std::uint64_t next = 0;  // runs ascend and do not overlap
    pending::runs walk(out);
    for (pending::run run; walk.next(run);) {
        if (run.n == 0) fault("an empty run");
        if (run.start < next) fault("runs out of order or overlapping");
        if (run.start + run.n > length) fault("a write lies outside the file");
        for (std::uint32_t i = 0; i < run.n; ++i)
            r.writes[static_cast<std::uint32_t>(run.start + i)] = run.val[i];
        next = run.start + run.n;
    }
    if (r.writes.size() != out.count()) fault("count() differs from the runs");
    if (res.why != refusal::none && !out.empty()) fault("a refused list leaves writes pending");
    return r;
}

// --- the checker: the positions it counts as changing are the updater's ---

// A GAME.DAT whose bytes follow from their positions.
struct pattern_bytes : byte_source {
    unsigned char key;
    explicit pattern_bytes(unsigned char k) : key(k) {}
    unsigned char at(std::uint64_t pos) const { return static_cast<unsigned char>((pos * 31 + 7) ^ key); }
    bool read(std::uint64_t pos, std::uint32_t n, unsigned char* out) override {
        for (std::uint32_t i = 0; i < n; ++i) out[i] = at(pos + i);
        return true;
    }
};

// What a checker finds at each position of the list against the file of
// those bytes; false when the checker refuses the list.
// full: a check's reading, else an undo's.
bool classify(const std::string& list, std::uint64_t length, const pattern_bytes& bytes, bool full,
              comparison& cmp, std::map<std::uint32_t, found_as>& seen) {
    list_stream in(list);
    sz1();
    list_check c(full);
    bool read = read_in_blocks(in.file(), 65536, [&] { return c.read(in.file(), length); });  // the default
    if (!read) return false;
    pattern_bytes file = bytes;
    auto note = [](void* ctx, std::uint64_t pos, found_as how) {
        (*static_cast<std::map<std::uint32_t, found_as>*>(ctx))[static_cast<std::uint32_t>(pos)] = how;
    };
    if (!compare(c, file, cmp, note, &seen)) fault("compare failed on a readable file");
    return true;
}

// In an undo's reading, every position is found as the model says: the
// last new value, else the first present value, else the first new value.
void undo_agrees(const std::string& list, std::uint64_t length, unsigned char key, const outcome& modelled) {
    pattern_bytes file(key);
    comparison cmp;
    std::map<std::uint32_t, found_as> seen;
    if (!classify(list, length, file, false, cmp, seen)) return;
    if (seen.size() != modelled.writes.size()) fault("undo names other positions than the model");
    for (auto [pos, v] : modelled.writes) {
        unsigned char got = file.at(pos);
        found_as want = got == v                               ? found_as::already
                        : got == modelled.first_present.at(pos) ? found_as::change
                        : got == modelled.first_new.at(pos)     ? found_as::middle
                                                                : found_as::conflict;
        if (seen[pos] != want) fault("undo finds a position otherwise than the model");
    }
}

// In a check's reading, the positions counted as changing are exactly those
// where the updater's write changes the byte.
void check_agrees(const std::string& list, std::uint64_t length, unsigned char key, const outcome& plain) {
    pattern_bytes file(key);
    comparison cmp;
    std::map<std::uint32_t, found_as> seen;
    bool read = classify(list, length, file, true, cmp, seen);
    if (read != (plain.why == refusal::none)) fault("the checker and the updater differ on refusing");
    if (!read) return;
    if (seen.size() != plain.writes.size()) fault("the checker names other positions than the updater writes");
    for (auto [pos, v] : plain.writes) {
        auto it = seen.find(pos);
        if (it == seen.end()) fault("a position the updater writes is not checked");
        bool changes = file.at(pos) != v;
        if (changes != (it->second != found_as::already)) fault("check counts a position wrongly as changing or not");
    }
    if (cmp.already + cmp.change + cmp.middle + cmp.conflicts != plain.writes.size()) fault("the counts do not add up");
}

bool same(const outcome& a, const outcome& b) {
    return a.why == b.why && a.word == b.word && a.writes == b.writes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint64_t length = lengths[data[0] % (sizeof lengths / sizeof lengths[0])];
    std::size_t block = data[1] < 0xF0 ? std::size_t{data[1]} + 1 : 65536;
    std::string list(reinterpret_cast<const char*>(data + 2), size - 2);
    outcome got = run(list, length, block);
    if (!same(got, run(list, length, 65536))) fault("another block size gave another result");
    outcome modelled = model(list, length);
    if (!same(got, modelled)) fault("the result differs from the model");
    check_agrees(list, length, data[1], got);
    undo_agrees(list, length, data[1], modelled);
    return 0;
}
