// Fuzz target for reading a change list: arbitrary bytes as the list against
// a GAME.DAT of a length chosen by the first byte, read in blocks of a size
// chosen by the second (small ones put words across block edges). The
// result, read back through the pending writes' runs, must match a plain
// model of the list's rules built on std::string; every write must lie
// inside the file, a later record must win, a refused list must leave
// nothing pending, and the same bytes must give the same result at any
// block size.
#include "changes.h"
#include "check.h"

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

// How a checker finds the byte at a position.
enum class found_as { already, change, middle, conflict, same };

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
        // A one-character new value that the end of the list cuts off.
        if (i + 2 == words.size() && words[i + 1].size() == 1 && last_at_end) break;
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

outcome run(const std::string& list, std::uint64_t length, std::size_t block) {
    // fmemopen wants at least one byte of buffer.
    std::string buf = list.empty() ? std::string(1, '\0') : list;
    std::FILE* f = fmemopen(buf.data(), list.size(), "r");
    if (!f) fault("fmemopen failed");
    sz1();
    hlen = 0;
    pending out;
    list_result res = read_changes(f, length, out, nullptr, block);
    std::fclose(f);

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

// The counts that a checker gives for the list against the file of those
// bytes; false when the checker refuses the list. full: a check's reading,
// else an undo's.
bool classify(const std::string& list, std::uint64_t length, const pattern_bytes& bytes, bool full,
              comparison& cmp, bool middles = true) {
    std::string buf = list.empty() ? std::string(1, '\0') : list;
    std::FILE* f = fmemopen(buf.data(), list.size(), "r");
    if (!f) fault("fmemopen failed");
    sz1();
    list_check c(full);
    c.middles = middles;
    bool read = c.read(f, length);
    std::fclose(f);
    if (!read) return false;
    pattern_bytes file = bytes;
    if (!c.compare(file, cmp)) fault("compare failed on a readable file");
    return true;
}

// The counts a model finds, and its first conflicts, in the checker's form.
struct tally {
    std::uint64_t already = 0, change = 0, middle = 0, conflicts = 0, same = 0;
    std::vector<conflict> first;
    void count(found_as how, std::uint32_t pos, unsigned char present, unsigned char nv, unsigned char found) {
        switch (how) {
            case found_as::already: ++already; break;
            case found_as::change: ++change; break;
            case found_as::middle: ++middle; break;
            case found_as::same: ++same; break;
            case found_as::conflict:
                ++conflicts;
                if (first.size() < comparison::kept) first.push_back({pos, present, nv, found});
                break;
        }
    }
    void expect(const comparison& c, const char* who) const {
        if (c.already != already || c.change != change || c.middle != middle || c.conflicts != conflicts ||
            c.same != same)
            fault(who);
        if (c.shown != static_cast<int>(first.size())) fault(who);
        for (std::size_t i = 0; i < first.size(); ++i)
            if (c.first[i].pos != first[i].pos || c.first[i].present != first[i].present ||
                c.first[i].nv != first[i].nv || c.first[i].found != first[i].found)
                fault(who);
    }
};

// In an undo's reading, every position is found as the model says: the
// last new value, else the first present value, else the first new value.
void undo_agrees(const std::string& list, std::uint64_t length, unsigned char key, const outcome& modelled) {
    pattern_bytes file(key);
    comparison cmp;
    if (!classify(list, length, file, false, cmp)) return;
    tally want;
    for (auto [pos, v] : modelled.writes) {
        unsigned char got = file.at(pos), present = modelled.first_present.at(pos);
        // A position whose present and new value are the byte it holds
        // changes nothing either way.
        want.count(got == v && v == present               ? found_as::same
                   : got == v                             ? found_as::already
                   : got == present                       ? found_as::change
                   : got == modelled.first_new.at(pos)    ? found_as::middle
                                                          : found_as::conflict,
                   pos, present, v, got);
    }
    want.expect(cmp, "undo finds the positions otherwise than the model");
    // A forced undo tells no middle value from a conflict, and nothing else
    // apart otherwise.
    comparison forced;
    if (!classify(list, length, file, false, forced, false)) fault("a forced undo refuses the list");
    if (forced.already != cmp.already || forced.change != cmp.change || forced.middle != 0 ||
        forced.conflicts != cmp.middle + cmp.conflicts)
        fault("a forced undo counts otherwise");
}

// In a check's reading, the positions counted as changing are exactly those
// where the updater's write changes the byte, and no byte is a middle value.
void check_agrees(const std::string& list, std::uint64_t length, unsigned char key, const outcome& plain,
                  const outcome& modelled) {
    pattern_bytes file(key);
    comparison cmp;
    bool read = classify(list, length, file, true, cmp);
    if (read != (plain.why == refusal::none)) fault("the checker and the updater differ on refusing");
    if (!read) return;
    tally want;
    for (auto [pos, v] : plain.writes) {
        unsigned char got = file.at(pos), present = modelled.first_present.at(pos);
        want.count(got == v && v == present ? found_as::same
                   : got == v               ? found_as::already
                   : got == present         ? found_as::change
                                            : found_as::conflict,
                   pos, present, v, got);
    }
    want.expect(cmp, "check counts the positions otherwise than the updater writes them");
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
    check_agrees(list, length, data[1], got, modelled);
    undo_agrees(list, length, data[1], modelled);
    return 0;
}
