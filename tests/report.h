// What zelvik-list check prints, read back as data: for each list its
// counts, the lines below them (conflicts shown, mistakes) and its verdict
// by name, so that a case whose subject is not the wording compares the
// verdict and the counts, and the words of each verdict are held by one
// table, verdict_table. A line of a report that fits none of its forms is
// a failure of the case that reads it.
#ifndef ZELVIK_TESTS_REPORT_H
#define ZELVIK_TESTS_REPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Each verdict's opening words, as check prints them after the list's name
// (what follows names counts, files and lengths). The first row whose words
// open a verdict line names its verdict: the narrower rows come first.
struct verdict_row {
    const char* verdict;  // as check --verdict names it
    const char* words;
};
inline constexpr verdict_row verdict_table[] = {
    {"header", "does not fit: the list starts with a file-compare header (\""},
    {"has_mistakes", "does not fit: the list has mistakes that zelvik-update would not report; have it corrected"},
    {"other_length", "does not fit: the list's trailer is for files of "},
    {"not_its_trailer", "does not fit: the list's trailer does not belong to its records (the list was changed "
                        "after it was made)"},
    {"trailer_lengths", "does not fit: the list's trailer gives two lengths, "},
    {"does_not_fit", "does not fit: "},
    {"refused", "refused: zelvik-update would stop and change nothing, since "},
    {"not_a_list", "not a change list: it starts with \""},
    {"already_applied", "already applied: "},
    {"partly_applied", "partly applied or partly undone"},
    {"fits", "fits: zelvik-update will change "},
    {"differs_elsewhere", "the positions hold the new values, but GAME.DAT differs elsewhere"},
    {"differs_elsewhere", "the positions fit, but GAME.DAT differs elsewhere"},
    {"no_records", "no records: nothing to do (is it the right file, or was it cut short?)"},
};

// What a verdict line says of the whole of GAME.DAT, where a made list's
// trailer lets the check compare it.
inline constexpr verdict_row whole_table[] = {
    {"is_from", "GAME.DAT is byte for byte the file this list was made from"},
    {"is_to", "GAME.DAT is byte for byte the file this list makes"},
};

struct list_report {
    std::string list;
    // The counts; none for a list refused, a header or not a list.
    std::uint64_t records = 0, positions = 0, change = 0, already = 0, conflicts = 0, same = 0;
    std::string verdict;             // a name of verdict_table
    std::string whole;               // a name of whole_table, or ""
    std::vector<std::string> notes;  // the indented lines, as printed
    bool operator==(const list_report&) const = default;
};

inline void PrintTo(const list_report& r, std::ostream* os) {
    *os << "{" << r.list << ": " << r.records << " records, " << r.positions << " positions, change " << r.change
        << ", already " << r.already << ", conflicts " << r.conflicts << ", same " << r.same << ", " << r.verdict;
    if (!r.whole.empty()) *os << " " << r.whole;
    for (auto& n : r.notes) *os << "\n    " << n;
    *os << "}";
}

struct check_output {
    std::string game;                // the first line: the game's file, its length and release
    std::vector<list_report> lists;  // in the order printed
    std::vector<std::string> after;  // the lines after the reports (which lists fit)
};

// 1,212,321 as 1212321.
inline std::uint64_t ungrouped(const std::string& s) {
    std::string digits;
    for (char c : s)
        if (c != ',') digits += c;
    return std::stoull(digits);
}

// The report check printed (standard output, LF line ends), as data.
inline check_output check_output_of(const std::string& out) {
    static const std::regex head(R"((.+): ([0-9,]+) records? for ([0-9,]+) positions?)");
    static const std::regex change(R"(  ([0-9,]+) will change \(.+ holds the present value\))");
    static const std::regex already(R"(  ([0-9,]+) already holds? the new value)");
    static const std::regex conflicts(R"(  ([0-9,]+) conflicts? \(.+ holds neither\))");
    static const std::regex same(R"(  ([0-9,]+) records? gives? the same present and new value \(nothing to change\))");
    check_output got;
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (!out.empty() && out.back() != '\n') ADD_FAILURE() << "the report does not end its last line:\n" << out;
    std::size_t i = 0;
    if (i < lines.size()) got.game = lines[i++];
    // The report of one list: its counts when it has them, then the lines
    // below them, then its verdict.
    while (i < lines.size()) {
        std::smatch m;
        list_report r;
        bool counted = std::regex_match(lines[i], m, head);
        if (counted) {
            r.list = m[1];
            r.records = ungrouped(m[2]);
            r.positions = ungrouped(m[3]);
            std::uint64_t* field[] = {&r.change, &r.already, &r.conflicts};
            const std::regex* form[] = {&change, &already, &conflicts};
            for (int k = 0; k < 3; ++k) {
                if (++i >= lines.size() || !std::regex_match(lines[i], m, *form[k])) {
                    ADD_FAILURE() << "a count line of " << r.list << " is missing or out of form:\n" << out;
                    return got;
                }
                *field[k] = ungrouped(m[1]);
            }
            if (++i < lines.size() && std::regex_match(lines[i], m, same)) {
                r.same = ungrouped(m[1]);
                ++i;
            }
            while (i < lines.size() && lines[i].starts_with("  ")) r.notes.push_back(lines[i++]);
        }
        // The verdict line: the list's name, then a verdict's words.
        if (i >= lines.size()) {
            ADD_FAILURE() << "no verdict for " << r.list << ":\n" << out;
            return got;
        }
        const std::string& line = lines[i];
        std::size_t colon = line.find(": ");
        std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
        std::string words = colon == std::string::npos ? "" : line.substr(colon + 2);
        for (const verdict_row& row : verdict_table)
            if (words.starts_with(row.words)) {
                r.verdict = row.verdict;
                break;
            }
        if (r.verdict.empty() || (counted && name != r.list)) {
            if (counted) {
                ADD_FAILURE() << "a verdict line of " << r.list << " that no verdict's words open: " << line << "\n"
                              << out;
                return got;
            }
            break;  // the lines after the reports
        }
        r.list = name;
        for (const verdict_row& row : whole_table)
            if (words.find(row.words) != std::string::npos) r.whole = row.verdict;
        ++i;
        if (!counted)
            while (i < lines.size() && lines[i].starts_with("  ")) r.notes.push_back(lines[i++]);
        got.lists.push_back(r);
    }
    for (; i < lines.size(); ++i) got.after.push_back(lines[i]);
    return got;
}

// A report of counts and a verdict, as a case expects it.
inline list_report counted(const std::string& list, std::uint64_t records, std::uint64_t positions,
                           std::uint64_t change, std::uint64_t already, std::uint64_t conflicts,
                           const std::string& verdict, const std::string& whole = "") {
    list_report r;
    r.list = list;
    r.records = records;
    r.positions = positions;
    r.change = change;
    r.already = already;
    r.conflicts = conflicts;
    r.verdict = verdict;
    r.whole = whole;
    return r;
}

#endif
