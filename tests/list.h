// What the end-to-end suites of zelvik-list share: its command (the built
// program, or the command in ZELVIK_LIST, for example "wine
// /path/zelvik-list.exe"), run in a fresh game directory, and the lists,
// files and reports the cases are made of.
#ifndef ZELVIK_TESTS_LIST_H
#define ZELVIK_TESTS_LIST_H

#include "sandbox.h"

#include "digest.h"
#include "trailer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

inline outcome list(const sandbox& box, const std::vector<std::string>& args, bool as_nobody = false) {
    return box.run_program(list_command(), nullptr, args, as_nobody, {}, true);
}

// make's output is a file: kept byte for byte, CR LF included.
inline outcome make(const sandbox& box, const std::string& old_name, const std::string& new_name) {
    return box.run_program(list_command(), nullptr, {"make", old_name, new_name}, false, {}, false);
}

inline std::string record(std::uint64_t pos, unsigned present, unsigned nv, int digits = 8) {
    char b[40];
    std::snprintf(b, sizeof b, "%0*llX: %02X %02X\r\n", digits, static_cast<unsigned long long>(pos), present, nv);
    return b;
}

// The new bytes for n distinct positions scattered over a file of length len.
inline std::map<std::uint64_t, unsigned char> scattered(int n, std::int64_t len, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<std::uint64_t, unsigned char> d;
    while (static_cast<int>(d.size()) < n) {
        std::uint64_t pos = 1 + rng() % static_cast<std::uint64_t>(len - 1);
        d[pos] = static_cast<unsigned char>(pattern(pos) + 1 + rng() % 255);
    }
    return d;
}

inline std::vector<change> as_changes(const std::map<std::uint64_t, unsigned char>& d) {
    std::vector<change> c;
    for (auto [pos, v] : d) c.push_back({pos, v});
    return c;
}

inline std::string list_of(const std::map<std::uint64_t, unsigned char>& d) {
    std::string l;
    for (auto [pos, v] : d) l += record(pos, pattern(pos), v);
    return l;
}

// What make ends a list with: the end record in the list's width, then the
// trailer with both files' digests as this build's library computes them.
inline std::string end_of_list(const std::string& old_bytes, const std::string& new_bytes, int digits = 8) {
    list_trailer t;
    t.from_length = old_bytes.size();
    t.to_length = new_bytes.size();
    for (auto [bytes, out] : {std::pair{&old_bytes, &t.from_sha}, std::pair{&new_bytes, &t.to_sha}}) {
        sha256 h;
        h.update(bytes->data(), bytes->size());
        EXPECT_TRUE(h.finish(*out));
    }
    std::snprintf(t.made_by, sizeof t.made_by, "zelvik-list %s", ZELVIK_VERSION);
    return std::string(static_cast<std::size_t>(digits), '0') + ": " + trailer_text(t);
}

inline std::string game_118 = "game.dat: 1,212,321 bytes, release 1.18\n";

// 10000 as 10,000.
inline std::string grouped(std::uint64_t n) {
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

inline std::string counts(const char* name, std::uint64_t records, std::uint64_t change, std::uint64_t already,
                   std::uint64_t conflicts) {
    auto g = grouped;
    std::uint64_t positions = change + already + conflicts;
    return std::string(name) + ": " + g(records) + (records == 1 ? " record" : " records") + " for " +
           g(positions) + (positions == 1 ? " position" : " positions") + "\n  " + g(change) +
           " will change (game.dat holds the present value)\n  " + g(already) +
           (already == 1 ? " already holds" : " already hold") + " the new value\n  " + g(conflicts) +
           (conflicts == 1 ? " conflict" : " conflicts") + " (game.dat holds neither)\n";
}

#endif
