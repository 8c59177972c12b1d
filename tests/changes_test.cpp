// The reader's rules in process: each case is a list read from memory by
// read_changes, the updater's own reader, against a GAME.DAT of a given
// length, at several block sizes (so that words cross the block edges), and
// the pending writes or the refusal are compared with what the rules say.
// The end-to-end tables show the same rules through the programs; these
// need no 1.2 MB file per case.
#include "changes.h"
#include "pending.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t len118 = 1212321;

struct read_case {
    const char* name;
    std::string list;
    std::map<std::uint32_t, unsigned char> writes;
    refusal why = refusal::none;
    std::string quote = "";
    int cut_words = 0;
    std::uint64_t length = len118;
};

struct read_outcome {
    list_result r;
    std::map<std::uint32_t, unsigned char> writes;
};

// As the updater reads the list, or, with as_checker, as a checker does
// (its present values kept too), which must give the same writes.
read_outcome read_list(const std::string& text, std::uint64_t length, std::size_t block, bool as_checker = false) {
    std::string buf = text.empty() ? std::string(1, '\0') : text;
    std::FILE* f = fmemopen(buf.data(), text.size(), "r");
    EXPECT_NE(f, nullptr);
    read_outcome out{};
    if (!f) return out;
    sz1();
    hlen = 0;
    pending w;
    pending presents(pending::rule::first_wins);
    out.r = read_changes(f, length, w, as_checker ? &presents : nullptr, nullptr, block);
    std::fclose(f);
    pending::runs walk(w);
    for (pending::run run; walk.next(run);)
        for (std::uint32_t i = 0; i < run.n; ++i) out.writes[static_cast<std::uint32_t>(run.start + i)] = run.val[i];
    return out;
}

// The reader's rules, one case each, picked by name: for example
//   changes_test --gtest_filter='Reader.Rules/offset_at_the_end'
class Reader : public testing::TestWithParam<read_case> {};

const std::string long_first = std::string(60, '0') + "1:";

const read_case reader_rules[] = {
        {"present value is not compared", "000001F0: 00 5E\n", {{496, 0x5E}}},
        {"several records in order", "00000010: 00 01\n00000020: 00 02\n00127FA0: 00 FF\n",
         {{16, 1}, {32, 2}, {0x127FA0, 0xFF}}},
        {"hex letters of either case", "000001fA: 00 aB\n000001Fb: 00 Cd\n000001EF: 00 eF\n",
         {{0x1FA, 0xAB}, {0x1FB, 0xCD}, {0x1EF, 0xEF}}},
        {"any white space, line structure ignored", "\t000001F0:\r\n4F \f 5E 000001F1:\v00\n\n 7\n",
         {{496, 0x5E}, {497, 0x70}}},
        {"width from the first word: three digits", "@@1F0: 00 11\n##1F1; 00 12\n", {{0x1F0, 0x11}, {0x1F1, 0x12}}},
        {"later word of eight characters gives a full offset", "000001F0: 00 11\n000001F1 00 22\n",
         {{0x1F0, 0x11}, {0x1F1, 0x22}}},
        {"later word of seven characters ends the list", "000001F0: 00 11\n00001F1 00 22\n000001F2: 00 33\n",
         {{0x1F0, 0x11}}},
        {"later word longer than the width: the rest is unused", "000001F0: 00 11\n000001F1:xyz 00 22\n",
         {{0x1F0, 0x11}, {0x1F1, 0x22}}},
        {"offset 0 ends the list", "00000010: 00 11\n00000000: 00 22\n00000020: 00 33\n", {{16, 0x11}}},
        {"first word of three characters ends the list", "1F: 00 22\n000001F0: 00 33\n", {}},
        {"first word of one character ends the list", "X 00 22\n", {}},
        {"same position twice: the later wins", "000001F0: 00 11\n000001F0: 00 22\n", {{496, 0x22}}},
        {"empty list", "", {}},
        {"white space only", " \n\t\r\n", {}},
        {"foreign characters count 0", "0000G1F0: 00 Z5\n000001F1: 00 5?\n", {{0x1F0, 0x05}, {0x1F1, 0x50}}},
        {"one-character new value is the high half", "000001F0: 00 5\n", {{496, 0x50}}},
        // A download cut off in the last record's last word.
        {"one-character new value at the very end is cut short", "000001F0: 00 11\n00000200: 8F 4", {{496, 0x11}},
         refusal::none, "", 3},
        {"one-character new value that a Ctrl-Z ends is cut short too", "000001F0: 00 4\x1A", {}, refusal::none,
         "", 3},
        {"record cut short after its present value", "000001F0: 00 11\n000001F1: 00", {{496, 0x11}}, refusal::none,
         "", 2},
        {"record cut short after its offset", "000001F0: 00 11\n000001F1:", {{496, 0x11}}, refusal::none, "", 1},
        {"no newline at the end", "000001F0: 00 11", {{496, 0x11}}},
        {"eight-digit width", "XX00000010: 00 11\nXX00127FA0: 00 22\n", {{16, 0x11}, {0x127FA0, 0x22}}},
        {"last byte of the file", "00127FA0: 00 AA\n", {{len118 - 1, 0xAA}}},
        {"highest eight-digit offset", "00FFFFFFFF: 00 AB\n", {{0xFFFFFFFF, 0xAB}}, refusal::none, "", 0,
         (std::uint64_t{1} << 32) + 1},
        {"a NUL ends a word's text", std::string("000001F0: 00 5\0" "E\n", 17), {{496, 0x50}}},
        // The offset word's text is empty, or one character: too short.
        {"a NUL first in a later offset word ends the list", std::string("000001F0: 00 11\n\0" "00001F1: 00 22\n", 32),
         {{0x1F0, 0x11}}},
        {"a NUL second in a later offset word ends the list", std::string("000001F0: 00 11\n0\0" "0001F1: 00 22\n", 32),
         {{0x1F0, 0x11}}},
        {"Ctrl-Z ends the list", "00000010: 00 11\n\x1A" "00000020: 00 22\n", {{16, 0x11}}},
        {"Ctrl-Z inside a record ends it unapplied", "00000010: 00 11\n00000020: 00\x1A 22\n", {{16, 0x11}},
         refusal::none, "", 2},
        {"Ctrl-Z ends a word", "00000010: 00 11\n00000011: 00 1\x1A" "1\n", {{16, 0x11}}, refusal::none, "", 3},
        {"trailing Ctrl-Z is harmless", "00000010: 00 11\r\n\x1A", {{16, 0x11}}},
        {"long words are read whole", "000001F0: " + std::string(5000, '4') + " 5E" + std::string(70000, 'Z') +
                                          "\n000001F1: 00 11\n",
         {{496, 0x5E}, {497, 0x11}}},
        // Refusals leave nothing pending, whatever came before.
        {"offset at the end", "00127FA1: 00 11\n", {}, refusal::offset_past_end, "00127FA1:"},
        {"offset past the end after good records",
         "00000010: 00 11\n00000020: 00 22\nFFFFFFFF: 00 33\n00000030: 00 44\n", {}, refusal::offset_past_end,
         "FFFFFFFF:"},
        {"a cut record's offset is not checked", "00000010: 00 11\nFFFFFFFF: 00", {{16, 0x11}}, refusal::none, "",
         2},
        {"first offset word of 12 characters", "0000000001F0 00 11\n", {}, refusal::offset_word_too_long,
         "0000000001F0"},
        {"very long first offset word", long_first + " 00 11\n", {}, refusal::offset_word_too_long,
         long_first.substr(0, 44) + "..."},
        {"NUL inside the first 11 bytes", std::string("000001F0:\0xyz 4F 5E\n", 21), {},
         refusal::offset_word_too_long, "000001F0:\\x00xyz"},
        {"byte-order mark", "\xEF\xBB\xBF" "000001F0: 4F 5E\n", {}, refusal::offset_word_too_long,
         "\\xEF\\xBB\\xBF000001F0:"},
        {"control characters and a backslash", "\x01\x7F\\" "000001F0: 4F 5E\n", {}, refusal::offset_word_too_long,
         "\\x01\\x7F\\x5C000001F0:"},
};

// A case printed by its name (in a test's listing and a failure).
void PrintTo(const read_case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// A case's name as a test's: its words joined by underscores.
std::string rule_name(const testing::TestParamInfo<read_case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        bool word = std::isalnum(static_cast<unsigned char>(*p));
        if (word) name += *p;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

TEST_P(Reader, Rules) {
    const read_case& c = GetParam();
    for (bool as_checker : {false, true})
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block) +
                         (as_checker ? ", as a checker reads it" : ""));
            read_outcome got = read_list(c.list, c.length, block, as_checker);
            EXPECT_EQ(got.r.why, c.why);
            EXPECT_EQ(got.r.quote, c.quote);
            EXPECT_EQ(got.r.cut_words, c.cut_words);
            EXPECT_EQ(got.writes, c.writes);
        }
}

INSTANTIATE_TEST_SUITE_P(, Reader, testing::ValuesIn(reader_rules), rule_name);

}  // namespace

namespace {

// The reader takes a short word from the bitmap of the 64 bytes from where
// it stands, and anything else the long way: words and their white space
// at every place around those 64 bytes and the blocks' edges, of lengths
// around the longest short word, in a list that ends right after its last
// word or not, all read alike.
TEST_F(Reader, WordsAtEveryPlaceAroundTheBytesLookedAtTogether) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
        for (std::size_t extra = 0; extra <= 10; ++extra) {
            // A white space run of its own length before the records.
            std::string lead;
            for (std::size_t k = 0; k < pad; ++k) lead += " \t\n\r"[k % 4];
            std::string word2 = "000001F1" + std::string(extra, ':');      // 8 to 18 characters
            std::string present = std::string(extra + 6, '4');             // 6 to 16
            std::string head = lead + "000001F0: 00 11\n" + word2 + " " + present + " ";
            struct {
                std::string list;
                std::map<std::uint32_t, unsigned char> writes;
                int cut;
            } ends[] = {
                {head + "22\n", {{0x1F0, 0x11}, {0x1F1, 0x22}}, 0},
                {head + "22", {{0x1F0, 0x11}, {0x1F1, 0x22}}, 0},
                {head + "2", {{0x1F0, 0x11}}, 3},
                {head + "2\n", {{0x1F0, 0x11}, {0x1F1, 0x20}}, 0},
                {head + "2\x1A", {{0x1F0, 0x11}}, 3},
                {head, {{0x1F0, 0x11}}, 2},
            };
            for (const auto& e : ends) {
                for (std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65536}}) {
                    SCOPED_TRACE("pad " + std::to_string(pad) + ", extra " + std::to_string(extra) + ", blocks of " +
                                 std::to_string(block) + ", list ends " + std::to_string(e.cut));
                    read_outcome got = read_list(e.list, len118, block);
                    ASSERT_EQ(got.r.why, refusal::none);
                    ASSERT_EQ(got.r.cut_words, e.cut);
                    ASSERT_EQ(got.writes, e.writes);
                }
            }
        }
    }
}

// Each byte value parts two words exactly when the C library's isspace
// says it is white space, wherever it stands among the bytes classified
// together; a Ctrl-Z ends the list there.
TEST_F(Reader, WhiteSpaceIsWhatTheCLibrarySaysAtEveryPlace) {
    for (int c = 0; c < 256; ++c) {
        bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
        for (std::size_t lead = 0; lead < 64; ++lead) {
            std::string list = std::string(lead, ' ') + "000001F0: 00 11\n000001F1:" + static_cast<char>(c) + "00 22\n";
            std::map<std::uint32_t, unsigned char> writes{{0x1F0, 0x11}};
            int cut = c == 0x1A ? 1 : 2;  // the later word, or the end, is taken for the offset
            if (space) {
                writes[0x1F1] = 0x22;
                cut = 0;
            }
            for (std::size_t block : {std::size_t{7}, std::size_t{65536}}) {
                SCOPED_TRACE("byte " + std::to_string(c) + " after " + std::to_string(lead) + ", blocks of " +
                             std::to_string(block));
                read_outcome got = read_list(list, len118, block);
                ASSERT_EQ(got.r.why, refusal::none);
                ASSERT_EQ(got.r.cut_words, cut);
                ASSERT_EQ(got.writes, writes);
            }
        }
    }
}

// A record laid out as the first one is (its words of the same lengths,
// one white space byte after each) is taken whole from the bytes at hand;
// any other, one word at a time. Long lists of records laid out either
// way, at random, mean what their words say wherever they stand among the
// bytes and the blocks: at every width, read by the updater and by a
// checker, and with a record that ends the list, or lies past GAME.DAT's
// end, among them.
TEST_F(Reader, RecordsTakenWholeMeanWhatTheirWordsSay) {
    std::mt19937 rng(11);
    auto hex = [&](std::uint32_t v, int digits) {
        std::string t;
        for (int k = digits - 1; k >= 0; --k) {
            char c = "0123456789ABCDEF"[v >> (4 * k) & 15];
            t += rng() % 3 == 0 ? static_cast<char>(std::tolower(c)) : c;
        }
        return t;
    };
    auto pick = [&](std::initializer_list<const char*> of) {
        return std::string(of.begin()[rng() % of.size()]);
    };
    for (int width : {6, 1, 3, 8}) {
        // GAME.DAT ends below the highest offset of the width.
        const std::uint64_t length = width < 6 ? (std::uint64_t{1} << (4 * width)) - 1 : len118;
        for (int trial = 0; trial < 12; ++trial) {
            std::string list;
            std::map<std::uint32_t, unsigned char> writes;
            // A record: two characters not used, the digits, a colon, and
            // two values; its words parted as the first record parts them
            // (which sets the width, and so the layout), mostly.
            auto record = [&](std::uint32_t pos, unsigned char v) {
                std::string off = pick({"00", "XX", "#7"}) + hex(pos, width) + ":";
                std::string present = hex(rng() % 256, 2), nv = hex(v, 2);
                int odd = list.empty() ? 7 : static_cast<int>(rng() % 8);
                if (odd == 0) off += pick({"z", "zz", "zzz"});  // the rest is not used
                if (odd == 1) present += "4";         // read and not used
                if (odd == 2) nv += "7";              // further characters not used
                std::string gap1 = odd == 3 ? "\t" : " ", gap2 = odd == 4 ? "  " : " ";
                std::string end = odd == 5 ? "\r\n" : odd == 6 ? " \n\n " : "\n";
                return off + gap1 + present + gap2 + nv + end;
            };
            for (int k = 0; k < 600; ++k) {
                auto pos = static_cast<std::uint32_t>(1 + rng() % (length - 1));
                auto v = static_cast<unsigned char>(rng());
                list += record(pos, v);
                writes[pos] = v;
            }
            // The end, then records that are not read; or a record past the
            // end of GAME.DAT, which refuses the list.
            const bool refused = trial % 4 == 3;
            std::string past = "00" + std::string(static_cast<std::size_t>(width), 'F') + ":";
            if (refused) {
                list += past + " 00 11\n" + record(1, 1);
            } else if (trial % 2) {
                list += "00" + std::string(static_cast<std::size_t>(width), '0') + ": 00 11\n" + record(2, 2);
            }
            for (std::size_t block : {std::size_t{65536}, std::size_t{4096}, std::size_t{100}, std::size_t{17}})
                for (bool as_checker : {false, true}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", trial " + std::to_string(trial) +
                                 ", blocks of " + std::to_string(block) + (as_checker ? ", as a checker" : ""));
                    read_outcome got = read_list(list, length, block, as_checker);
                    if (refused) {
                        ASSERT_EQ(got.r.why, refusal::offset_past_end);
                        ASSERT_EQ(got.r.quote, past);
                        ASSERT_TRUE(got.writes.empty());
                    } else {
                        ASSERT_EQ(got.r.why, refusal::none);
                        ASSERT_EQ(got.r.cut_words, 0);
                        ASSERT_EQ(got.writes, writes);
                    }
                }
        }
    }
}

// The writes walked back, by next or by next_piece (a piece's holes left
// out), as position and byte.
std::map<std::uint32_t, unsigned char> walked(pending& w, bool pieces) {
    std::map<std::uint32_t, unsigned char> got;
    pending::runs walk(w);
    pending::run r;
    pending::mask m;
    std::uint64_t after = 0;
    while (pieces ? walk.next_piece(r, m) : walk.next(r)) {
        EXPECT_GE(r.start, after) << "runs ascend and do not overlap";
        after = r.start + r.n;
        for (std::uint32_t i = 0; i < r.n; ++i) {
            std::uint32_t b = m.first + i;
            if (!pieces || !m.bits || (m.bits[b / 8] >> (b % 8) & 1))
                got[static_cast<std::uint32_t>(r.start + i)] = r.val[i];
        }
        if (!pieces) m = {};
    }
    return got;
}

// Told beforehand of the puts into a part, the pending writes keep and
// count what they keep and count without being told; the walk in pieces
// gives the same writes as the walk in runs.
TEST(Pending, ToldOfPutsKeepsTheSameAndPiecesGiveTheSameWrites) {
    std::mt19937 rng(27);
    for (pending::rule rule : {pending::rule::last_wins, pending::rule::first_wins}) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            // Dense parts, sparse ones, and one position put very often.
            std::vector<std::pair<std::uint32_t, unsigned char>> puts;
            std::uint32_t base = static_cast<std::uint32_t>(trial) << 16;
            int n = trial % 2 ? 40000 : 3000;
            for (int k = 0; k < n; ++k) {
                std::uint32_t pos = base + 3 + static_cast<std::uint32_t>(rng() % (trial % 3 ? 200000 : 70));
                puts.push_back({pos, static_cast<unsigned char>(rng())});
            }
            for (int k = 0; k < 20000; ++k) puts.push_back({base + 70000, static_cast<unsigned char>(k)});
            std::map<std::uint32_t, unsigned char> want;
            for (auto [pos, v] : puts)
                if (rule == pending::rule::last_wins || !want.count(pos)) want[pos] = v;

            pending told(rule), untold(rule);
            for (std::size_t i = 0, j; i < puts.size(); i = j) {
                // In batches of one part each, as the reader hands them on.
                for (j = i + 1; j < puts.size() && puts[j].first >> 16 == puts[i].first >> 16;) ++j;
                told.expect(puts[i].first, static_cast<std::uint32_t>(j - i));
                for (std::size_t k = i; k < j; ++k) told.put(puts[k].first, puts[k].second);
            }
            for (auto [pos, v] : puts) untold.put(pos, v);
            EXPECT_EQ(told.count(), want.size());
            EXPECT_EQ(untold.count(), want.size());
            EXPECT_EQ(walked(told, false), want);
            EXPECT_EQ(walked(told, true), want);
            EXPECT_EQ(walked(untold, true), want);
        }
    }
}

}  // namespace
