// A change list compared with GAME.DAT: the report of a check, its verdict
// and the verdict's words, and finding the list an undo takes back.
#ifndef ZELVIK_CHECK_H
#define ZELVIK_CHECK_H

#include "failure.h"
#include "file_bytes.h"
#include "hash.h"
#include "list_check.h"
#include "list_words.h"
#include "trailer.h"

#include <cstdint>
#include <string>
#include <vector>

class game;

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
    failure failed;  // where the check itself failed: the list or GAME.DAT unread, memory refused
};

// Checks the list at list_path against the open GAME.DAT g, which is
// hashed whole as how says where the list has a trailer. Its failed says
// where the check itself failed: the list cannot be opened or read, GAME.DAT
// cannot be read, or memory is refused (list_failure_words says it); a
// refused list is a report with its verdict.
check_report check_list(const std::string& list_path, game& g, const hash_options& how);

// The verdict in words, as zelvik-list prints it after the list's name:
// "fits: zelvik-update will change 3 bytes". Where the list is not the one
// zelvik-update reads for this GAME.DAT, or the length cannot tell which
// list that is, the words say so too.
std::string verdict_words(const check_report& r, const std::string& list_path, const std::string& game_path,
                          std::uint64_t length);

// The whole report of one list, a line each (without its end), as
// zelvik-list check prints it: the counts, the first conflicts and the
// mistakes, then the list's name and its verdict's words. A list that the
// updater would not apply as a list gets that last line alone, without
// counts that would mean nothing, and a hint where one helps.
std::vector<std::string> report_lines(const check_report& r, const std::string& list_path,
                                      const std::string& game_path, std::uint64_t length);


// After the lists checked in one run: a line when several fit a GAME.DAT
// whose length cannot tell them apart, "" otherwise.
std::string ambiguity_words(const std::vector<std::string>& fitting, const std::string& game_path);

// The list that an undo named by nobody takes back when the length of
// GAME.DAT is not a known one: the only list beside it that is applied
// whole, or "" when none or several are, or when memory is refused (failed
// says so).
struct applied_found {
    std::string list;
    failure failed;
};
applied_found applied_list(game& g, const hash_options& how);

#endif
