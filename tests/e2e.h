// What the end-to-end suites of the programs share: the updater's texts, a
// case of one run of it, the command of zelvik-list, the fault shim's log,
// and the layouts of records whose spans the writer makes.
//
// The programs are started with the commands in ZELVIK_UPDATE and
// ZELVIK_LIST (words split at spaces, for example "wine
// /path/zelvik-update.exe"), or else with the ones that this build made.
#ifndef ZELVIK_TESTS_E2E_H
#define ZELVIK_TESTS_E2E_H

#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// --- the updater's texts, and one run of it checked ---

inline const std::string checking = "Checking your Zelvik-Version:\n";
inline const std::string hmm = checking + "Hmm... compatible version not found...\n";
inline const std::string menu =
    "\nWhich Zelvik-Version do you have?\n"
    "1.. Version 1.07 engl.\n"
    "2.. Version 1.18 engl.\n"
    "3.. Version 1.19 engl.\n"
    "0.. none of that.. abort.\n"
    "\nYour choice: ";
inline const std::string finished = "Update finished.\n";
inline const std::string no_release = "\nInstallation aborted.\n\n";
inline const std::string no_dat = "\nERROR in finding GAME.DAT\nInstallation aborted.\n\n";
inline const std::string unwritten = "\nERROR in writing GAME.DAT\nInstallation aborted.\n\n";

inline std::string found(const char* release) { return checking + "Version " + release + " found.\n"; }
inline std::string no_list(const char* name) {
    return std::string("\nERROR in finding DAT-file: ") + name + "\nInstallation aborted.\n\n";
}
inline std::string bad_list(const char* name, const std::string& why) {
    return std::string("\nERROR in reading DAT-file: ") + name + "\n" + why +
           "\nInstallation aborted.\n\n";
}

struct e2e_case {
    const char* name;
    std::int64_t dat;             // length of game.dat; -1: no game.dat
    const char* list_name;        // null: no change list
    std::string list;             // its text
    const char* input;            // standard input; null: empty
    std::string out;              // expected standard output
    int status;                   // expected exit status
    std::vector<change> changes;  // expected changes to game.dat
};

inline void run_case(const e2e_case& c) {
    SCOPED_TRACE(c.name);
    sandbox box;
    if (c.dat >= 0) box.make_dat(c.dat);
    if (c.list_name) box.write(c.list_name, c.list);
    outcome r = box.run(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    if (c.dat >= 0) expect_dat(box, c.dat, c.changes);
}

inline const std::string one_record = "000001F0: 4F 5E\n";

// --- zelvik-list, and the fault shim ---

// The fault shim is preloaded into this build's programs; it fits neither
// another command nor the sanitizer runtime.
inline bool shim_fits() { return !std::getenv("ZELVIK_UPDATE") && !std::getenv("ZELVIK_LIST") && !sanitized; }

#define skip_unless_shim_fits()                                                                      \
    do {                                                                                             \
        if (std::getenv("ZELVIK_UPDATE") || std::getenv("ZELVIK_LIST"))                            \
            GTEST_SKIP() << "the shim fits this build only";                                         \
        if (sanitized) GTEST_SKIP() << "the shim does not combine with the sanitizers";               \
    } while (0)

inline std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }
inline std::string game_118_line() { return "game.dat: 1,212,321 bytes, release 1.18\n"; }

// The lines of the shim's log of a run.
inline std::vector<std::string> log_lines(const fs::path& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// The number of spans the writer wrote on stream s of a log: each span is
// one positioned read of its bytes and one positioned write.
inline std::size_t spans_in(const std::vector<std::string>& log, char s) {
    std::size_t writes = 0;
    for (auto& l : log)
        if (l.size() >= 2 && l[0] == s && l.substr(1) == " write") ++writes;
    return writes;
}

// zelvik-list's command with its arguments.
inline std::vector<std::string> zelvik_list(const std::vector<std::string>& args) {
    std::vector<std::string> cmd = list_command();
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

// --- layouts of records ---

// Where a list's records lie, and the spans the writer makes of them (the
// reads of each span): runs join the span before them across at most 4,096
// untouched bytes, and a span holds at most 65,536 bytes.
struct layout {
    const char* name;
    std::vector<std::uint64_t> at;
    std::vector<int> spans;
};

// Sixteen records 4,097 bytes apart from p = 0x20010, the last at p + 61455,
// then more at offsets from p: one at p + 65535 fills a span of exactly
// 65,536 bytes; one at p + 65536 would make it 65,537.
inline std::vector<std::uint64_t> from_p(const std::vector<std::uint64_t>& more) {
    const std::uint64_t p = 0x20010;
    std::vector<std::uint64_t> at;
    for (std::uint64_t i = 0; i < 16; ++i) at.push_back(p + i * 4097);
    for (auto m : more) at.push_back(p + m);
    return at;
}

inline const layout far_apart{"far apart", {0x10, 0x1F00, 0x100000}, {1, 1, 1}};
// Two adjacent positions (one run), one 0x7FE past them, one exactly 4,096
// past that; then two adjacent positions on either side of a 64 KiB edge
// (two runs, joined); then one alone.
inline const layout close_together{
    "close together", {0x1000, 0x1001, 0x1800, 0x2801, 0xFFFF, 0x10000, 0x100000}, {3, 2, 1}};
inline const layout at_span_limit{"at the span's size limit", from_p({65535, 65540}), {17, 1}};

inline const layout span_cases[] = {
    far_apart,
    close_together,
    at_span_limit,
    {"adjacent positions: one run", {0x1000, 0x1001}, {1}},
    {"4,096 bytes between: joined", {0x1000, 0x2001}, {2}},
    {"4,097 bytes between: two spans", {0x1000, 0x2002}, {1, 1}},
    {"a span of exactly 65,536 bytes", from_p({65535}), {17}},
    {"a record that would make it 65,537 bytes starts a span", from_p({65536}), {16, 1}},
    {"a run across the limit starts a span", from_p({65535, 65536}), {16, 1}},
};

// The new byte of a layout at pos (the pattern holds another one), and the
// list, with the file's true present values (which zelvik-list compares).
inline unsigned char new_at(std::uint64_t pos) { return static_cast<unsigned char>(~pattern(pos)); }

inline std::string list_for(const layout& l) {
    std::string text;
    char rec[32];
    for (auto pos : l.at) {
        std::snprintf(rec, sizeof rec, "%08X: %02X %02X\n", static_cast<unsigned>(pos), pattern(pos), new_at(pos));
        text += rec;
    }
    return text;
}

inline std::vector<change> changes_for(const layout& l) {
    std::vector<change> c;
    for (auto pos : l.at) c.push_back({pos, new_at(pos)});
    return c;
}

#endif
