// The updater's menu: asked when no release has the length of game.dat,
// and what each answer chooses.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A null input gives the program an empty standard input, so the menu is printed but gets no
// answer: status 2, with game.dat unchanged.
TEST(Run, LengthOneByteOffAsksAndEmptyAnswerAborts) {
    for (std::int64_t len : {len107, len118, len119})
        for (std::int64_t off : {-1, 1}) {
            e2e_case c{"one byte off", len + off, "changes.118", one_record, nullptr,
                       hmm + menu + no_release, 2, {}};
            run_case(c);
        }
    // Length 0 still means a file that exists, so the menu is expected here; a missing game.dat
    // would be length -1.
    run_case({"empty game.dat", 0, nullptr, "", nullptr, hmm + menu + no_release, 2, {}});
}

TEST(Run, MenuAnswers) {
    // It must also exceed 496, the offset in one_record (0x1F0), or the list would be refused.
    const std::int64_t len = 5000;  // no release has this length
    const std::string asked = hmm + menu;
    // The cases keep only a pointer to this text, so it must outlive them.
    const std::string long_answer = std::string("2").append(300, 'x').append("\n");
    // Only the named list is in the directory, so a wrong choice ends in the missing-list report.
    auto chosen = [&](const char* name, const char* input, const char* list_name) {
        return e2e_case{name, len, list_name, one_record, input, asked + finished, 0, {{496, 0x5E}}};
    };
    auto refused = [&](const char* name, const char* input) {
        return e2e_case{name, len, "changes.118", one_record, input, asked + no_release, 2, {}};
    };
    const e2e_case cases[] = {
        chosen("1", "1\n", "changes.107"),
        chosen("2", "2\n", "changes.118"),
        chosen("3", "3\n", "changes.119"),
        chosen("3x", "3x\n", "changes.119"),
        chosen("leading spaces", "   \t 2\n", "changes.118"),
        chosen("no newline", "2", "changes.118"),
        chosen("only the first word", "1 3\n", "changes.107"),
        chosen("long answer", long_answer.c_str(), "changes.118"),
        refused("0", "0\n"),
        refused("abc", "abc\n"),
        refused("4", "4\n"),
        refused("-1", "-1\n"),
        refused("end of input", nullptr),
        refused("blank lines only", "\n\n  \n"),
    };
    for (auto& c : cases) run_case(c);
}

}  // namespace
