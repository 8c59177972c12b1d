// Fuzz target for reading a change list: arbitrary bytes as the list against
// a GAME.DAT of a length chosen by the first byte. The result must match a
// plain model of the list's rules built on std::string, every write must lie
// inside the file, a refused list must yield no write, and the same bytes
// must always give the same result.
#include "changes.h"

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
};

// --- the model ---

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A word's text as the program sees it: up to its first NUL.
std::string c_text(const std::string& w) { return w.substr(0, w.find('\0')); }

std::string quote(const std::string& w) {
    return c_text(w.substr(0, 44)) + (w.size() > 44 ? "..." : "");
}

outcome model(const std::string& list, std::uint64_t length) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < list.size();) {
        while (i < list.size() && is_space(static_cast<unsigned char>(list[i]))) ++i;
        std::size_t start = i;
        while (i < list.size() && !is_space(static_cast<unsigned char>(list[i]))) ++i;
        if (i > start) words.push_back(list.substr(start, i - start));
    }
    outcome r{refusal::none, {}, {}};
    long width = 0;
    bool width_set = false;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& off = words[i++];
        std::string digits = c_text(off);
        if (!width_set) {
            if (off.size() > 11) return {refusal::offset_word_too_long, quote(off), {}};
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
        if (w >= length) return {refusal::offset_past_end, quote(off), {}};
        int hi = nv.empty() ? 0 : digit(nv[0]);
        int lo = nv.size() < 2 ? 0 : digit(nv[1]);
        r.writes[static_cast<std::uint32_t>(w)] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return r;
}

// --- the program's reading ---

outcome run(const std::string& list, std::uint64_t length) {
    // fmemopen wants at least one byte of buffer.
    std::string buf = list.empty() ? std::string(1, '\0') : list;
    std::FILE* f = fmemopen(buf.data(), list.size(), "r");
    if (!f) fault("fmemopen failed");
    sz1();
    hlen = 0;
    writes out(length);
    list_result res = read_changes(f, length, out);
    std::fclose(f);

    outcome r{res.why, res.word, {}};
    for (std::uint32_t k = out.first_page(); k < out.end_page(); ++k) {
        const writes::page* p = out.at(k);
        if (!p) continue;
        for (std::uint32_t i = 0; i < writes::page_size; ++i) {
            if (!p->set[i]) continue;
            std::uint64_t pos = std::uint64_t{k} * writes::page_size + i;
            if (pos >= length) fault("a write lies outside the file");
            if (i < p->lo || i > p->hi) fault("a write lies outside its page's span");
            r.writes[static_cast<std::uint32_t>(pos)] = p->val[i];
        }
    }
    if (r.writes.size() != out.count()) fault("count() differs from the writes, or a page lies outside the page range");
    if (res.why != refusal::none && !r.writes.empty()) fault("a refused list yields writes");
    return r;
}

bool same(const outcome& a, const outcome& b) {
    return a.why == b.why && a.word == b.word && a.writes == b.writes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint64_t length = lengths[data[0] % (sizeof lengths / sizeof lengths[0])];
    std::string list(reinterpret_cast<const char*>(data + 1), size - 1);
    outcome got = run(list, length);
    if (!same(got, run(list, length))) fault("the same list gave another result");
    if (!same(got, model(list, length))) fault("the result differs from the model");
    return 0;
}
