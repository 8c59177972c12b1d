// The record loop of the updater: the forms of a record, words of any
// length, lists that are refused and write nothing, the highest offset, and
// the spans in which the records are written.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ChangeList, RecordForms) {
    const std::string ok = found("1.18") + finished;
    auto list = [&](const char* name, std::string text, std::vector<change> changes) {
        return e2e_case{name, len118, "changes.118", std::move(text), nullptr, ok, 0, std::move(changes)};
    };
    const e2e_case cases[] = {
        list("present value is not compared", "000001F0: 00 5E\n", {{496, 0x5E}}),
        list("several records in order", "00000010: 00 01\n00000020: 00 02\n00127FA0: 00 FF\n",
             {{16, 1}, {32, 2}, {0x127FA0, 0xFF}}),
        list("hex letters of either case", "000001fA: 00 aB\n000001Fb: 00 Cd\n000001EF: 00 eF\n",
             {{0x1FA, 0xAB}, {0x1FB, 0xCD}, {0x1EF, 0xEF}}),
        list("any white space, line structure ignored", "\t000001F0:\r\n4F \f 5E 000001F1:\v00\n\n 7\n",
             {{496, 0x5E}, {497, 0x70}}),
        list("width from the first word: three digits", "@@1F0: 00 11\n##1F1; 00 12\n",
             {{0x1F0, 0x11}, {0x1F1, 0x12}}),
        list("later word of eight characters gives a full offset", "000001F0: 00 11\n000001F1 00 22\n",
             {{0x1F0, 0x11}, {0x1F1, 0x22}}),
        list("later word of seven characters ends the list", "000001F0: 00 11\n00001F1 00 22\n"
             "000001F2: 00 33\n", {{0x1F0, 0x11}}),
        list("later word longer than the width: the rest is unused", "000001F0: 00 11\n000001F1:xyz 00 22\n",
             {{0x1F0, 0x11}, {0x1F1, 0x22}}),
        list("offset 0 ends the list", "00000010: 00 11\n00000000: 00 22\n00000020: 00 33\n", {{16, 0x11}}),
        list("first word of three characters ends the list", "1F: 00 22\n000001F0: 00 33\n", {}),
        list("first word of one character ends the list", "X 00 22\n", {}),
        list("same position twice: the later wins", "000001F0: 00 11\n000001F0: 00 22\n", {{496, 0x22}}),
        list("empty list", "", {}),
        list("white space only", " \n\t\r\n", {}),
        list("foreign characters count 0", "0000G1F0: 00 Z5\n000001F1: 00 5?\n",
             {{0x1F0, 0x05}, {0x1F1, 0x50}}),
        list("one-character new value is the high half", "000001F0: 00 5\n", {{496, 0x50}}),
        // A download cut off in the last word: that record is not applied.
        list("one-character new value at the very end is not applied", "000001F0: 00 11\n00000200: 8F 4",
             {{496, 0x11}}),
        list("record cut short after its present value", "000001F0: 00 11\n000001F1: 00", {{496, 0x11}}),
        list("record cut short after its offset", "000001F0: 00 11\n000001F1:", {{496, 0x11}}),
        list("no newline at the end", "000001F0: 00 11", {{496, 0x11}}),
        list("eight-digit width", "XX00000010: 00 11\nXX00127FA0: 00 22\n", {{16, 0x11}, {0x127FA0, 0x22}}),
        list("last byte of the file", "00127FA0: 00 AA\n", {{len118 - 1, 0xAA}}),
        // Ctrl-Z ends a text file where the lists were written, and ends a
        // list wherever the program runs.
        list("Ctrl-Z ends the list", "00000010: 00 11\n\x1A" "00000020: 00 22\n", {{16, 0x11}}),
        list("Ctrl-Z inside a record ends it unapplied", "00000010: 00 11\n00000020: 00\x1A 22\n", {{16, 0x11}}),
        // The value "1" that the Ctrl-Z ends is a record cut short.
        list("Ctrl-Z ends a word", "00000010: 00 11\n00000011: 00 1\x1A" "1\n", {{16, 0x11}}),
        list("trailing Ctrl-Z is harmless", "00000010: 00 11\r\n\x1A", {{16, 0x11}}),
    };
    for (auto& c : cases) run_case(c);
}

// --- the program never damages game.dat or claims success after a failure ---

TEST(ChangeList, WordsOfAnyLengthAreReadWhole) {
    const std::string ok = found("1.18") + finished;
    std::string present(5000, '4');
    std::string long_value = "5E" + std::string(10000, 'Z');
    std::string long_offset = "000001F1:" + std::string(70000, '9');  // spans two read blocks
    const e2e_case cases[] = {
        {"long present value", len118, "changes.118", "000001F0: " + present + " 5E\n000001F1: 00 11\n",
         nullptr, ok, 0, {{496, 0x5E}, {497, 0x11}}},
        {"long new value", len118, "changes.118", "000001F0: 00 " + long_value + "\n000001F1: 00 11\n",
         nullptr, ok, 0, {{496, 0x5E}, {497, 0x11}}},
        {"long later offset", len118, "changes.118", "000001F0: 00 11\n" + long_offset + " 00 22\n",
         nullptr, ok, 0, {{496, 0x11}, {497, 0x22}}},
    };
    for (auto& c : cases) run_case(c);
}

TEST(ChangeList, BadListWritesNothing) {
    const std::string past = "Offset at or past the end of GAME.DAT (1212321 bytes): ";
    const std::string wide = "The first offset word has more than 11 characters: ";
    auto bad = [&](const char* name, std::string text, const std::string& why) {
        return e2e_case{name,    len118, "changes.118", std::move(text), nullptr,
                        found("1.18") + bad_list("changes.118", why), 1, {}};
    };
    std::string long_first = std::string(60, '0') + "1:";
    const e2e_case cases[] = {
        bad("offset at the end", "00127FA1: 00 11\n", past + "\"00127FA1:\""),
        bad("offset past the end after good records",
            "00000010: 00 11\n00000020: 00 22\nFFFFFFFF: 00 33\n00000030: 00 44\n", past + "\"FFFFFFFF:\""),
        bad("first offset word of 12 characters", "0000000001F0 00 11\n", wide + "\"0000000001F0\""),
        bad("very long first offset word", long_first + " 00 11\n",
            wide + "\"" + long_first.substr(0, 44) + "...\""),
        // Bytes that do not print are quoted as \xNN, so a quote is never
        // shorter than the word it names.
        bad("NUL inside the first 11 bytes", std::string("000001F0:\0xyz 4F 5E\n", 21),
            wide + "\"000001F0:\\x00xyz\""),
        bad("NUL after the first 11 bytes", std::string("0000000001F0\0 4F 5E\n", 21),
            wide + "\"0000000001F0\\x00\""),
        bad("byte-order mark", "\xEF\xBB\xBF" "000001F0: 4F 5E\n", wide + "\"\\xEF\\xBB\\xBF000001F0:\""),
        bad("control characters and a backslash", "\x01\x7F\\" "000001F0: 4F 5E\n",
            wide + "\"\\x01\\x7F\\x5C000001F0:\""),
    };
    for (auto& c : cases) run_case(c);
}

TEST(ChangeList, EndlessFirstWordIsRefusedAtOnce) {
    // A list that is an endless stream without white space: the first word
    // is refused as soon as it is too long, and nothing more is read (a
    // program that read on would never end; bench/run.sh times the refusal).
    if (windows_program()) GTEST_SKIP() << "a link to /dev/zero is no file on Windows";
    sandbox box;
    box.make_dat(len118);
    fs::create_symlink("/dev/zero", box.game / "changes.118");
    std::string nuls;
    for (int i = 0; i < 44; ++i) nuls += "\\x00";
    outcome r = box.run(nullptr);
    EXPECT_EQ(r.out, found("1.18") + bad_list("changes.118", "The first offset word has more than 11 characters: \"" +
                                                               nuls + "...\""));
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

TEST(ChangeList, UnreadableListWritesNothing) {
    sandbox box;
    box.make_dat(len118);
    fs::create_directory(box.game / "changes.118");
    outcome r = box.run(nullptr);
    // Windows does not open a directory as a file at all.
    EXPECT_EQ(r.out, found("1.18") + (windows_program() ? no_list("changes.118")
                                                        : bad_list("changes.118",
                                                                   "The file could not be read to its end.")));
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
}

TEST(ChangeList, HighestEightDigitOffsetIsWritten) {
    // A sparse game.dat just over 4 GiB: the release is chosen in the menu.
    sandbox box;
    const std::uint64_t len = (std::uint64_t{1} << 32) + 1;
    {
        std::ofstream(box.game / "game.dat", std::ios::binary);
        fs::resize_file(box.game / "game.dat", len);
    }
    box.write("changes.118", "00FFFFFFFF: 00 AB\n0080000000: 00 CD\n");
    outcome r = box.run("2\n");
    EXPECT_EQ(r.out, hmm + menu + finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(box.game / "game.dat"), len);
    std::ifstream f(box.game / "game.dat", std::ios::binary);
    char at[2] = {};
    f.seekg(0xFFFFFFFFll).read(at, 1);
    f.seekg(0x80000000ll).read(at + 1, 1);
    EXPECT_EQ(static_cast<unsigned char>(at[0]), 0xAB);
    EXPECT_EQ(static_cast<unsigned char>(at[1]), 0xCD);
}

TEST(ChangeList, RunsCloseTogetherAreWrittenAsOneSpanUpToItsLimits) {
    // The bytes tell that every record is written and the bytes between the
    // runs of a span are written back as they were; the shim's log (with this
    // build's program) tells how many spans the runs made.
    for (const layout& l : span_cases) {
        SCOPED_TRACE(l.name);
        sandbox box;
        box.make_dat(len118);
        box.write("changes.118", list_for(l));
        fs::path log = box.root / "io.log";
        std::vector<std::pair<std::string, std::string>> env;
        if (shim_fits()) env = {{"LD_PRELOAD", ZELVIK_FAULT_SHIM}, {"ZELVIK_IO_LOG", log.string()}};
        outcome r = box.run(nullptr, {}, false, env);
        EXPECT_EQ(r.out, found("1.18") + finished);
        EXPECT_EQ(r.status, 0);
        expect_dat(box, len118, changes_for(l));
        // Each span is one positioned read and one positioned write.
        if (shim_fits()) {
            EXPECT_EQ(spans_in(log_lines(log), '2'), l.spans.size());
        }
    }
}

}  // namespace
