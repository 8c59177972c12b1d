// Property test of the library: for random pairs of files, the list that
// make writes, read and written by the updater's reader and writer, turns
// OLD into NEW, and the undo (the list's first present values, by the same
// writer) turns it back into OLD.
#include "changes.h"
#include "check.h"
#include "failure_words.h"
#include "make.h"
#include "platform.h"
#include "strng.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::FILE* file_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) return nullptr;
    std::rewind(f);
    return f;
}

// The pending writes put into the stream f by the writer, through the
// game_file over it; false when the writer failed.
bool written(std::FILE* f, pending& w) {
    platform_file p(f);
    return !write_pending(p, w);
}

std::string bytes_of(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    return s;
}

TEST(RoundTrip, MakeThenUpdateGivesNewAndUndoGivesOld) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Lengths from a few bytes to past two 64 KiB chunks; differences
        // from one byte to dense runs, never at byte 0.
        std::size_t len = 2 + rng() % (trial % 3 == 0 ? 200000 : 3000);
        std::string old_bytes(len, '\0');
        for (auto& c : old_bytes) c = static_cast<char>(rng());
        std::string new_bytes = old_bytes;
        int changes = 1 + static_cast<int>(rng() % (trial % 5 == 0 ? 20000 : 40));
        for (int k = 0; k < changes; ++k) {
            std::size_t at = 1 + rng() % (len - 1);
            std::size_t run = 1 + rng() % 8;
            for (std::size_t i = at; i < at + run && i < len; ++i) new_bytes[i] = static_cast<char>(rng());
        }

        std::FILE* o = file_of(old_bytes);
        std::FILE* n = file_of(new_bytes);
        std::FILE* l = std::tmpfile();
        ASSERT_TRUE(o && n && l);
        make_result made = make_list(o, n, l, "roundtrip_test");
        ASSERT_EQ(made.what, make_outcome::written);

        // The update, as the updater does it.
        std::FILE* game = file_of(old_bytes);
        ASSERT_TRUE(game);
        std::rewind(l);
        sz1();
        hlen = 0;
        pending w;
        list_result r = read_changes(l, len, w);
        ASSERT_EQ(r.why, refusal::none);
        EXPECT_EQ(w.count(), made.records);
        ASSERT_TRUE(written(game, w));
        EXPECT_TRUE(bytes_of(game) == new_bytes) << "the update did not give NEW";

        // The undo: the first present value of every position.
        std::rewind(l);
        list_check c;
        ASSERT_TRUE(c.read(l, len));
        EXPECT_FALSE(c.any_mistake());
        ASSERT_TRUE(written(game, c.restore()));
        EXPECT_TRUE(bytes_of(game) == old_bytes) << "the undo did not give OLD";

        for (std::FILE* f : {o, n, l, game}) std::fclose(f);
        if (testing::Test::HasFailure()) return;
    }
}

// The list made from two files given in parts of any length is make_list's
// list of the same files, byte for byte, and a refusal is its refusal, in
// the same words.
TEST(RoundTrip, ListMakerGivenPartsWritesWhatMakeListWrites) {
    std::mt19937 rng(2027);
    auto made_in_parts = [&](const std::string& a, const std::string& b, std::string& list, make_outcome unread) {
        list_maker m(a.size(), b.size());
        for (std::size_t at = 0; m.wants_bytes() && at < a.size();) {
            std::size_t n = std::min<std::size_t>(a.size() - at, 1 + rng() % 200000);
            m.add(reinterpret_cast<const unsigned char*>(a.data() + at),
                  reinterpret_cast<const unsigned char*>(b.data() + at), n);
            at += n;
        }
        std::FILE* l = std::tmpfile();
        make_result r = m.finish(l, "roundtrip_test", unread, EIO);
        list = bytes_of(l);
        std::fclose(l);
        return r;
    };
    std::string base(3000, '\0');
    for (auto& c : base) c = static_cast<char>(rng());
    std::string wide(17 << 20, 'w');
    std::string wide_changed = wide;
    wide_changed[5] = 'x';
    wide_changed[0x1000010] = 'y';
    std::vector<std::pair<std::string, std::string>> pairs = {
        {base, base.substr(0, 2999)},  // two lengths
        {base, base},                  // the same bytes
        {base, std::string(1, static_cast<char>(base[0] ^ 1)) + base.substr(1)},  // at byte 0
        {wide, wide_changed},          // the wide offsets
    };
    for (int trial = 0; trial < 20; ++trial) {
        std::string b = base;
        for (int k = 1 + static_cast<int>(rng() % 300); k-- > 0;) b[1 + rng() % 2999] = static_cast<char>(rng());
        pairs.push_back({base, b});
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        const auto& [a, b] = pairs[i];
        std::FILE* o = file_of(a);
        std::FILE* n = file_of(b);
        std::FILE* l = std::tmpfile();
        ASSERT_TRUE(o && n && l);
        make_result want = make_list(o, n, l, "roundtrip_test");
        std::string want_list = bytes_of(l);
        for (std::FILE* f : {o, n, l}) std::fclose(f);
        std::string list;
        make_result got = made_in_parts(a, b, list, make_outcome::written);
        EXPECT_EQ(got.what, want.what);
        EXPECT_EQ(got.records, want.records);
        EXPECT_TRUE(list == want_list) << "another list than make_list's";
        EXPECT_EQ(make_words(got, "OLD", "NEW"), make_words(want, "OLD", "NEW"));
    }
    // A file not read to its end is named, and nothing written.
    std::string list;
    make_result r = made_in_parts(base, base, list, make_outcome::new_unreadable);
    EXPECT_EQ(r.what, make_outcome::new_unreadable);
    EXPECT_EQ(list, "");
    EXPECT_EQ(make_words(r, "OLD", "NEW"), failure_words({failure::step::read, EIO, "NEW"}));
}

// The trailer's digests cover the whole of both files, past the 4 GiB that
// a list's offsets reach: OLD and NEW are sparse, equal but at byte 100,
// and both end with a 01 byte at 0x100000001.
TEST(RoundTrip, TrailerDigestsCoverFilesPastFourGigabytes) {
    const std::uint64_t length = (std::uint64_t{1} << 32) + 2;
    std::FILE* f[2];
    for (std::FILE*& x : f) {
        x = std::tmpfile();
        ASSERT_TRUE(x && seek_to(x, length - 1) && std::fputc(1, x) == 1 && std::fflush(x) == 0);
    }
    ASSERT_TRUE(seek_to(f[1], 100) && std::fputc(0x78, f[1]) == 0x78 && std::fflush(f[1]) == 0);
    std::FILE* l = std::tmpfile();
    ASSERT_TRUE(l);
    make_result made = make_list(f[0], f[1], l, "roundtrip_test");
    ASSERT_EQ(made.what, make_outcome::written);
    EXPECT_EQ(bytes_of(l),
              "00000064: 00 78\r\n00000000: 00 00\r\n"
              "; from 4294967298 bytes sha256 159246e5d5883d60863a7d2935676a88a43514bec74437be52087f94af09bed7\r\n"
              "; to 4294967298 bytes sha256 11406720d5e77af7c63988c4f0f546d68f30b8f389126b1354bfdb2ab7b8c9a9\r\n"
              "; made by roundtrip_test\r\n");
    for (std::FILE* x : {f[0], f[1], l}) std::fclose(x);
}

// get as the list's rules describe it: the text's val when that is
// nonzero, else the first of a, A, b, B, ... f, F that it equals, else 0.
int described_get(const strng& h1) {
    if (int v = h1.val()) return v;
    const char* letters[] = {"a", "A", "b", "B", "c", "C", "d", "D", "e", "E", "f", "F"};
    for (int k = 0; k < 12; ++k)
        if (h1 == letters[k]) return 10 + k / 2;
    return 0;
}

TEST(Digits, GetGivesTheDescribedValueOfEveryText) {
    strng h1;
    for (int c = 0; c < 256; ++c) {
        h1 = static_cast<unsigned char>(c);  // NUL gives the empty text
        EXPECT_EQ(get(h1), described_get(h1)) << "character " << c;
        EXPECT_EQ(getl(h1), static_cast<std::uint32_t>(described_get(h1))) << "character " << c;
    }
    for (const char* t : {"", "0", "00", "12", "a1", "1a", "fF", "-7", " 9", "A "}) {
        h1 = t;
        EXPECT_EQ(get(h1), described_get(h1)) << '"' << t << '"';
    }
}

// The bytes a list of "pos: byte" pairs gives as pending writes.
void put_all(pending& w, const std::vector<std::pair<std::uint32_t, unsigned char>>& writes) {
    for (auto [pos, v] : writes) w.put(pos, v);
}

TEST(Writer, SpanPastTheEndOfTheFileIsRefusedAndNotWritten) {
    // The bytes under a span are read back before it is written: a file
    // shorter than the span (cut since it was measured) gives a failure,
    // not a span written over its end with bytes never read.
    const std::string bytes(100, 'x');
    for (std::uint32_t past : {100u, 101u, 5000u}) {
        SCOPED_TRACE(past);
        std::FILE* game = file_of(bytes);
        ASSERT_TRUE(game);
        pending w;
        put_all(w, {{10, 'a'}, {past, 'b'}});
        EXPECT_FALSE(written(game, w));
        std::string after = bytes_of(game);
        EXPECT_EQ(after.size(), bytes.size());
        EXPECT_EQ(after.substr(11), bytes.substr(11));
        std::fclose(game);
    }
}

TEST(Writer, PartsWithManyWritesPutOnlyTheirWritesOverTheFile) {
    // Parts of 64 KiB with many writes are written as one piece with holes:
    // the file's bytes stay in the holes, before the first write (a piece
    // starts at a multiple of 8) and after the last, which may be the
    // file's last byte; a part with few writes between them goes by runs.
    constexpr std::uint32_t part = 1 << 16;
    const std::uint32_t len = 3 * part + 1000;
    std::mt19937 rng(2027);
    for (std::uint32_t first : {1u, 3u, 8u, 13u}) {
        SCOPED_TRACE("first write at " + std::to_string(first));
        std::string bytes(len, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::string want = bytes;
        pending w;
        auto put = [&](std::uint32_t pos) {
            // Never the byte the file holds, so that a hole written over shows.
            auto v = static_cast<unsigned char>(static_cast<unsigned char>(bytes[pos]) ^ (1 + rng() % 255));
            w.put(pos, v);
            want[pos] = static_cast<char>(v);
        };
        put(first);
        for (int k = 0; k < 30000; ++k) put(first + 1 + rng() % (part - 100));  // a map, holes in it
        for (int k = 0; k < 50; ++k) put(part + rng() % part);                 // a log
        for (int k = 0; k < 30000; ++k) put(2 * part + 5000 + rng() % (part + 999 - 5000));  // a map
        put(len - 1);
        std::FILE* game = file_of(bytes);
        ASSERT_TRUE(game);
        ASSERT_TRUE(written(game, w));
        EXPECT_TRUE(bytes_of(game) == want);
        std::fclose(game);
    }
}

TEST(Writer, TwoCallersAtOnceEachWriteTheirOwnBytes) {
    // Each call builds its spans in a buffer of its own.
    constexpr std::size_t len = 1 << 20;
    auto one = [&](unsigned seed, bool& ok) {
        std::mt19937 rng(seed);
        std::string bytes(len, static_cast<char>(seed));
        std::string want = bytes;
        pending w;
        for (int k = 0; k < 20000; ++k) {
            std::uint32_t pos = 1 + rng() % (len - 1);
            auto v = static_cast<unsigned char>(rng());
            w.put(pos, v);
            want[pos] = static_cast<char>(v);
        }
        std::FILE* game = file_of(bytes);
        ok = game && written(game, w) && bytes_of(game) == want;
        if (game) std::fclose(game);
    };
    for (int round = 0; round < 5; ++round) {
        bool ok_a = false, ok_b = false;
        std::thread a(one, 2 * round + 1, std::ref(ok_a)), b(one, 2 * round + 2, std::ref(ok_b));
        a.join();
        b.join();
        EXPECT_TRUE(ok_a && ok_b) << "round " << round;
    }
}

TEST(Compare, TwoCallersAtOnceEachFindTheirOwnFile) {
    // Each call reads the file's bytes into room of its own. One caller
    // compares a list with the file it was made from (every position will
    // change), the other with the file it makes (every position is done).
    constexpr std::size_t len = 1 << 20;
    std::mt19937 rng(21);
    std::string old_bytes(len, '\0'), new_bytes;
    for (auto& c : old_bytes) c = static_cast<char>(rng());
    new_bytes = old_bytes;
    for (int k = 0; k < 30000; ++k) {
        std::size_t at = 1 + rng() % (len - 1);
        new_bytes[at] = static_cast<char>(new_bytes[at] ^ (1 + rng() % 255));
    }
    std::FILE* o = file_of(old_bytes);
    std::FILE* n = file_of(new_bytes);
    std::FILE* l = std::tmpfile();
    ASSERT_TRUE(o && n && l);
    make_result made = make_list(o, n, l, "roundtrip_test");
    ASSERT_EQ(made.what, make_outcome::written);
    sz1();
    for (int round = 0; round < 5; ++round) {
        comparison before, after;
        bool ok_before = false, ok_after = false;
        // Both read the list before either compares: hlen is the run's.
        list_check c_before, c_after;
        std::rewind(l);
        ASSERT_TRUE(c_before.read(l, len));
        std::rewind(l);
        ASSERT_TRUE(c_after.read(l, len));
        platform_file po(o), pn(n);
        file_bytes f_before(po), f_after(pn);
        std::thread a([&] { ok_before = c_before.compare(f_before, before); });
        std::thread b([&] { ok_after = c_after.compare(f_after, after); });
        a.join();
        b.join();
        ASSERT_TRUE(ok_before && ok_after);
        EXPECT_EQ(before.change, made.records) << "round " << round;
        EXPECT_EQ(before.already + before.conflicts, 0u) << "round " << round;
        EXPECT_EQ(after.already, made.records) << "round " << round;
        EXPECT_EQ(after.change + after.conflicts, 0u) << "round " << round;
    }
    for (std::FILE* f : {o, n, l}) std::fclose(f);
}

}  // namespace

TEST(Compare, CountsEveryPositionOfPartsWithManyWritesAndOfFewAsAPlainWalkDoes) {
    // A part of 64 KiB with many records is compared as one piece with
    // holes, eight positions at a time, a part with few by runs: either way
    // each position named is counted once, by its first present value, its
    // first and last new value and the file's byte, and no hole is counted;
    // the first conflicts are the lowest ones. Positions are named twice
    // with the same and with other values, records change nothing, and the
    // file holds every kind of byte.
    constexpr std::uint32_t part = 1 << 16;
    const std::uint32_t len = 3 * part + 77;
    std::mt19937 rng(1527);
    std::string bytes(len, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    struct rec {
        std::uint32_t pos;
        unsigned char present, nv;
    };
    std::vector<rec> recs;
    auto add = [&](std::uint32_t pos) {
        auto f = static_cast<unsigned char>(bytes[pos]);
        auto other = [&] { return static_cast<unsigned char>(f ^ (1 + rng() % 255)); };
        switch (rng() % 6) {
            case 0: recs.push_back({pos, f, other()}); break;         // will change
            case 1: recs.push_back({pos, other(), f}); break;         // already
            case 2: recs.push_back({pos, f, f}); break;               // changes nothing
            case 3: recs.push_back({pos, other(), other()}); break;  // a conflict, or a middle when named again
            default: recs.push_back({pos, other(), other()}); recs.push_back({pos, f, other()}); break;
        }
    };
    for (int k = 0; k < 30000; ++k) add(5 + rng() % (part - 200));      // a map with holes
    for (int k = 0; k < 40; ++k) add(part + 3 + rng() % 300);            // a log
    for (int k = 0; k < 25000; ++k) add(2 * part + rng() % (part + 77)); // a map to the file's last byte
    add(len - 1);
    std::string text;
    char line[32];
    for (const rec& r : recs) {
        std::snprintf(line, sizeof line, "%08X: %02X %02X\n", r.pos, r.present, r.nv);
        text += line;
    }
    // The plain walk: each position's first present, first and last new value.
    std::map<std::uint32_t, rec> first;
    std::map<std::uint32_t, unsigned char> last;
    for (const rec& r : recs) {
        first.emplace(r.pos, r);
        last[r.pos] = r.nv;
    }
    for (bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "check");
        comparison want;
        for (auto [pos, r] : first) {
            auto f = static_cast<unsigned char>(bytes[pos]);
            unsigned char nv = last[pos], pv = r.present;
            if (f == nv && nv == pv) ++want.same;
            else if (f == nv) ++want.already;
            else if (f == pv) ++want.change;
            else if (undo && f == r.nv) ++want.middle;
            else {
                ++want.conflicts;
                if (want.shown < comparison::kept) want.first[want.shown++] = {pos, pv, nv, f};
            }
        }
        std::FILE* game = file_of(bytes);
        std::FILE* l = file_of(text);
        ASSERT_TRUE(game && l);
        sz1();
        list_check c(!undo);
        ASSERT_TRUE(c.read(l, len));
        EXPECT_EQ(c.records(), recs.size());
        comparison got;
        platform_file pg(game);
        file_bytes fb(pg);
        ASSERT_TRUE(c.compare(fb, got));
        EXPECT_EQ(got.already, want.already);
        EXPECT_EQ(got.same, want.same);
        EXPECT_EQ(got.change, want.change);
        EXPECT_EQ(got.middle, want.middle);
        EXPECT_EQ(got.conflicts, want.conflicts);
        ASSERT_EQ(got.shown, want.shown);
        for (int i = 0; i < got.shown; ++i) {
            EXPECT_EQ(got.first[i].pos, want.first[i].pos);
            EXPECT_EQ(got.first[i].present, want.first[i].present);
            EXPECT_EQ(got.first[i].nv, want.first[i].nv);
            EXPECT_EQ(got.first[i].found, want.first[i].found);
        }
        std::fclose(game);
        std::fclose(l);
    }
}

TEST(Check, EachWordOutOfFormIsNotedAtItsRecord) {
    // One word out of form among records in form, in every place a record
    // has: noted once, at its record, quoted; the records are all counted.
    struct form_case {
        const char* second;  // the second of three records
        mistake m;
        const char* quote;
    };
    const form_case cases[] = {
        {"0000G1F0: 4F 5E", mistake::offset_form, "0000G1F0:"},
        {"000001F0; 4F 5E", mistake::offset_form, "000001F0;"},
        {"00001F0: 4F 5E", mistake::offset_form, "00001F0:"},
        {"000001F0: 4G 5E", mistake::present_form, "4G"},
        {"000001F0: 4F5 5E", mistake::present_form, "4F5"},
        {"000001F0: 4F G5", mistake::new_form, "G5"},
        {"000001F0: 4F 5", mistake::new_form, "5"},
        {"000001F0: 4F \xB5" "E", mistake::new_form, "\\xB5E"},
    };
    std::string game(1 << 16, '\0');
    for (const form_case& fc : cases) {
        SCOPED_TRACE(fc.second);
        std::string text = std::string("00000010: 00 01\n") + fc.second + "\n00000020: 00 02\n";
        std::FILE* l = file_of(text);
        ASSERT_TRUE(l);
        sz1();
        for (bool full : {true, false}) {
            std::rewind(l);
            list_check c(full);
            ASSERT_TRUE(c.read(l, game.size()));
            EXPECT_EQ(c.records(), 3u);
            for (int k = 0; k < mistake_kinds; ++k) {
                const mistake_seen& s = c.seen(static_cast<mistake>(k));
                if (static_cast<mistake>(k) != fc.m) {
                    EXPECT_EQ(s.times, 0u) << "mistake " << k;
                    continue;
                }
                EXPECT_EQ(s.times, 1u);
                EXPECT_EQ(s.record, 2u);
                EXPECT_STREQ(s.quote, fc.quote);
            }
        }
        std::fclose(l);
    }
}
