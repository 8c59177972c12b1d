// The trailer after a list's end record: written and parsed back, the
// forms a person or an editor may leave, what does not parse, and the
// checker hearing of words after the end only when they are not exactly a
// trailer.
#include "changes.h"
#include "check.h"
#include "trailer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Exercises the trailer text from both sides: trailer_text writes it, parse_trailer reads it, and
// list_check meets it at the end of a whole list. The tests start from the one value built by
// sample() and spoil its written text with replaced(), substr() or additions, so a case differs
// from a good trailer only where its name says. The parser cases go through parse() and compare
// fields or the fault returned. The checker cases go through words_after_end(), which puts the
// list in a temporary file and asks for two mistake counts.
list_trailer sample() {
    list_trailer t;
    t.from_length = 1212321;
    // The largest 64-bit value, so writing and parsing are tried at the top of the range; one
    // more, 18446744073709551616, is a from_line fault below.
    t.to_length = 18446744073709551615u;
    for (std::size_t i = 0; i < sha256_bytes; ++i) {
        t.from_sha[i] = static_cast<unsigned char>(i * 7 + 1);
        // The cast keeps the low 8 bits, so the values wrap: i = 15 gives ff, i = 16 gives 00 and
        // i = 31 gives 0f. The digest thus holds both zero and ff bytes.
        t.to_sha[i] = static_cast<unsigned char>(0xF0 + i);
    }
    std::snprintf(t.made_by, sizeof t.made_by, "zelvik-list 1.0.0");
    return t;
}

// The text goes in with its size, so a case may be empty or cut off anywhere.
trailer_fault parse(const std::string& text, list_trailer& t) {
    return parse_trailer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), t);
}

std::string without_cr(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// Changes only the first occurrence. When the text to replace is absent the test fails at once,
// since an unchanged trailer would leave the case testing nothing.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The expected text is spelled out rather than built, so a change made alike in writer and parser
// still shows here.
TEST(Trailer, WrittenAsOneReadsIt) {
    EXPECT_EQ(trailer_text(sample()),
              "00 00\r\n"
              "; from 1212321 bytes sha256 01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da\r\n"
              "; to 18446744073709551615 bytes sha256 f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f\r\n"
              "; made by zelvik-list 1.0.0\r\n");
}

TEST(Trailer, ParsedBackInTheFormsItMayTake) {
    const std::string made = trailer_text(sample());
    std::string upper = made;
    // The search runs over made while upper is changed; both have the same length, so an offset
    // found in one holds in the other. The 7 skips "sha256 " and the 64 are the digits of one
    // digest.
    for (std::size_t at = made.find("sha256 "); at != std::string::npos; at = made.find("sha256 ", at + 1))
        for (std::size_t i = at + 7; i < at + 7 + 64; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    struct form_case {
        const char* name;
        std::string text;
    };
    const form_case cases[] = {
        {"as made", made},
        {"line ends LF alone", without_cr(made)},
        {"hex digits upper case", upper},
        {"no line end after the last line", made.substr(0, made.size() - 2)},
        // What an editor or a mail program may add after the last line.
        {"an empty line after it", made + "\r\n"},
        {"a tab after it", made + "\t"},
        {"LF LF after it", made + "\n\n"},
        {"spaces then CR LF after it", made + "   \r\n"},
        {"spaces and a tab ending the made-by line", replaced(made, "1.0.0\r\n", "1.0.0  \t\r\n")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_trailer t;
        // A parse that fails ends the whole test here, because the fields compared below would
        // mean nothing; later cases are then not run.
        ASSERT_EQ(parse(c.text, t), trailer_fault::none);
        list_trailer want = sample();
        EXPECT_EQ(t.from_length, want.from_length);
        EXPECT_EQ(t.to_length, want.to_length);
        EXPECT_TRUE(t.from_sha == want.from_sha);
        EXPECT_TRUE(t.to_sha == want.to_sha);
        EXPECT_STREQ(t.made_by, want.made_by);
    }
}

// The fault names the part where parsing stopped. With the to line taken out, the made-by line
// stands where the to line is due, so the answer is to_line.
TEST(Trailer, WhatDoesNotParseIsNamed) {
    const std::string made = trailer_text(sample());
    // Must equal the from digest that sample() gives, or replaced() will not find it.
    const std::string from_hex = "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da";
    struct fault_case {
        const char* name;
        std::string text;
        trailer_fault fault;
    };
    const fault_case cases[] = {
        {"nothing", "", trailer_fault::end_values},
        {"end values 00 01", replaced(made, "00 00", "00 01"), trailer_fault::end_values},
        {"end values without their line end", replaced(made, "00 00\r\n", "00 00 "), trailer_fault::end_values},
        {"length with a leading zero", replaced(made, "from 1212321", "from 01212321"), trailer_fault::from_line},
        {"length past 64 bits", replaced(made, "from 1212321", "from 18446744073709551616"), trailer_fault::from_line},
        {"digest of 63 digits", replaced(made, from_hex, from_hex.substr(1)), trailer_fault::from_line},
        {"digest with a letter that is no hex digit", replaced(made, "sha256 01", "sha256 g1"),
         trailer_fault::from_line},
        {"digest of 65 digits", replaced(made, from_hex, from_hex + "0"), trailer_fault::from_line},
        {"two spaces", replaced(made, "; from ", ";  from "), trailer_fault::from_line},
        {"lines swapped", replaced(replaced(made, "; from", "; tmp"), "; to", "; from"), trailer_fault::from_line},
        {"no to line", made.substr(0, made.find("; to")) + made.substr(made.find("; made")),
         trailer_fault::to_line},
        {"CR alone ends a line", replaced(made, "0e0f\r\n", "0e0f\r"), trailer_fault::to_line},
        {"no made-by line", made.substr(0, made.find("; made")), trailer_fault::made_by_line},
        {"made by nobody", replaced(made, "zelvik-list 1.0.0", ""), trailer_fault::made_by_line},
        {"made-by name too long", replaced(made, "zelvik-list 1.0.0", std::string(65, 'z')),
         trailer_fault::made_by_line},
        {"made-by name with a tab", replaced(made, "list 1.0.0", "list\t1.0.0"), trailer_fault::made_by_line},
        {"a word after the trailer", made + "0000: 00 00\r\n", trailer_fault::more_text},
        {"white space, then a word", made + "\r\n\t x", trailer_fault::more_text},
        {"a tab, then more of the made-by name", replaced(made, "1.0.0\r\n", "1.0.0\tx\r\n"),
         trailer_fault::made_by_line},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_trailer t;
        EXPECT_EQ(parse(c.text, t), c.fault);
    }
    // The accepted side of the length limit: 64 characters pass here, 65 are refused in the table
    // above.
    list_trailer t;
    EXPECT_EQ(parse(replaced(made, "zelvik-list 1.0.0", std::string(64, 'z')), t), trailer_fault::none)
        << "a name of made_by_max characters";
}

// Whether the checker, reading the list as the updater does, hears of words
// after the record that ends it.
bool words_after_end(const std::string& list) {
    // tmpfile opens in binary mode, so the CR LF pairs reach the checker as written, and the file
    // is gone once closed.
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(f && std::fwrite(list.data(), 1, list.size(), f) == list.size());
    std::rewind(f);
    // Called before each read, as the updater's main calls it before upgrade_game.
    sz1();
    list_check c;
    EXPECT_TRUE(c.read(f, 1000));
    std::fclose(f);
    // Either count is enough, so a flagged case does not tell which of the two mistakes was heard.
    return c.seen(mistake::words_after_end).times != 0 || c.seen(mistake::trailer_form).times != 0;
}

TEST(Trailer, CheckerAcceptsTheTrailerAfterTheEndAndOnlyIt) {
    const std::string body = "000001F0: 4F 5E\r\n";
    // Only the offset word: the trailer's own first line, "00 00", supplies the values that
    // complete the end record. That is why trailer.substr(7), which drops those five characters
    // and CR LF, leaves the record without values.
    const std::string end = "00000000: ";
    const std::string trailer = trailer_text(sample());
    struct tail_case {
        const char* name;
        std::string list;
        bool flagged;
    };
    const tail_case cases[] = {
        {"the trailer as made", body + end + trailer, false},
        {"the trailer with LF line ends", body + end + without_cr(trailer), false},
        {"an end offset word and white space past the longest trailer", body + end + std::string(600, ' '), false},
        {"the end record without a trailer", body + end + "00 00\r\n", false},
        {"the trailer, then a Ctrl-Z and anything", body + end + trailer + "\x1A" "garbage", false},
        {"the trailer, then an empty line", body + end + trailer + "\r\n", false},
        {"the trailer, then blank lines past the longest trailer", body + end + trailer + std::string(600, '\n'),
         false},
        {"the trailer, then a word", body + end + trailer + "x", true},
        {"a trailer that does not parse", body + end + replaced(trailer, "; to", "; into"), true},
        {"the end offset word, white space past the longest trailer, then a word",
         body + end + std::string(trailer_max + 10, '\n') + "x", true},
        {"a record, then the trailer", body + end + "00 00\r\n" + body + end + trailer, true},
        {"the trailer lines without the end record's values", body + end + trailer.substr(7), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words_after_end(c.list), c.flagged);
    }
}

}  // namespace
