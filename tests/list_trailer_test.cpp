// The end of a list that zelvik-list make writes: the end record and the
// trailer, byte for byte the same text from every build of the program
// (the digests here are fixed, so a build whose SHA-256 differs fails), and
// the updater writing exactly the same bytes with and without the trailer.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

const std::vector<change> three = {{0x1F0, 0x5E}, {0x12345, 0x00}, {0x127FA0, 0xFF}};

// The SHA-256 of a fresh game.dat of release 1.18, and of it with the three
// changes above.
const std::string pattern_sha = "89d710e9b8d701f12920e049704fbd78cbdf48790f4c037251414fa86d036729";
const std::string three_sha = "c5ca1de1f25476c25683aaa740590d5a5bf900ac08dd288e3d222a5ee73936b4";

TEST(ListTrailer, MadeListIsTheSameTextFromEveryBuild) {
    const std::string made_by = std::string("; made by zelvik-list ") + ZELVIK_VERSION + "\r\n";
    struct made_case {
        const char* name;
        std::vector<change> changes;
        std::string text;
    };
    const made_case cases[] = {
        {"three changes", three,
         "000001F0: 17 5E\r\n00012345: 62 00\r\n00127FA0: 67 FF\r\n00000000: 00 00\r\n"
         "; from 1212321 bytes sha256 " + pattern_sha + "\r\n; to 1212321 bytes sha256 " + three_sha + "\r\n" +
             made_by},
        {"no change: the end record and the trailer alone", {},
         "00000000: 00 00\r\n; from 1212321 bytes sha256 " + pattern_sha + "\r\n; to 1212321 bytes sha256 " +
             pattern_sha + "\r\n" + made_by},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("old.dat", dat_with(len118, {}));
        box.write("new.dat", dat_with(len118, c.changes));
        outcome m = box.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false);
        EXPECT_EQ(m.out, c.text);
        EXPECT_EQ(m.status, 0) << m.err;
    }
}

TEST(ListTrailer, UpdaterWritesTheSameBytesWithAndWithoutIt) {
    sandbox maker;
    maker.write("old.dat", dat_with(len118, {}));
    maker.write("new.dat", dat_with(len118, three));
    outcome m = maker.run_program(list_command(), nullptr, {"make", "old.dat", "new.dat"}, false, {}, false);
    ASSERT_EQ(m.status, 0) << m.err;
    const std::string made = m.out;
    const std::size_t end = made.find("00000000: "), lines = made.find("; from");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(lines, std::string::npos);
    std::string lf;
    for (char c : made)
        if (c != '\r') lf += c;
    struct list_case {
        const char* name;
        std::string list;
    };
    const list_case cases[] = {
        {"as made", made},
        {"records alone", made.substr(0, end)},
        {"records and the end record", made.substr(0, lines)},
        {"the trailer's lines without the end record", made.substr(0, end) + made.substr(lines)},
        {"line ends LF alone", lf},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", c.list);
        outcome u = box.run(nullptr);
        EXPECT_EQ(u.out, "Checking your Zelvik-Version:\nVersion 1.18 found.\nUpdate finished.\n");
        EXPECT_EQ(u.status, 0);
        expect_dat(box, len118, three);
    }
}

}  // namespace
