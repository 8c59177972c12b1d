// The rule for what a GAME.BAK is, in process: on figures, as the page
// calls it, and on the bytes of a GAME.BAK reached as a game_file.
#include "backup.h"
#include "memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

sha256_hash digest_of(const std::string& b) {
    sha256 h;
    h.update(b.data(), b.size());
    sha256_hash d{};
    EXPECT_TRUE(h.finish(d));
    return d;
}

TEST(BackupRule, VerdictOnBytes) {
    // Longer than one block of the judge's reads, and of a release's length.
    std::string from(1212321, '\0'), to;
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>(i * 31 + 7);
    to = from;
    to[0x1F0] = 0x5E;
    std::string other = from;
    other[from.size() - 1] ^= 1;  // in the last, short block
    list_trailer t;
    t.from_length = t.to_length = from.size();
    t.from_sha = digest_of(from);
    t.to_sha = digest_of(to);
    struct rule_case {
        const char* name;
        std::string bak;
        bool trailer;
        backup_verdict v;
    };
    const rule_case cases[] = {
        {"the file the list was made from", from, true, backup_verdict::list_from},
        {"the file the list makes", to, true, backup_verdict::list_to},
        {"another file of that length", other, true, backup_verdict::not_list_from},
        {"that length, no trailer", other, false, backup_verdict::backup},
        {"another release's length", std::string(1206037, 'x'), true, backup_verdict::other_release},
        {"empty", "", true, backup_verdict::empty},
        {"one byte short", from.substr(1), false, backup_verdict::other_length},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file src(c.bak);
        backup_report r = judge_backup(src, from.size(), c.trailer ? &t : nullptr);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.v, c.v) << backup_verdict_name(r.v);
        EXPECT_EQ(is_backup(r.v), c.v == backup_verdict::list_from || c.v == backup_verdict::backup);
        EXPECT_EQ(r.length, c.bak.size());
    }
    // GAME.DAT cut short: the trailer's digest alone proves GAME.BAK the
    // original (the page asks for it by the same rule); else its length
    // names it, as without a trailer.
    const rule_case cut_cases[] = {
        {"the original, GAME.DAT cut short", from, true, backup_verdict::list_from},
        {"other bytes of the original's length", other, true, backup_verdict::other_release},
        {"the original, no trailer", from, false, backup_verdict::other_release},
        {"the file the list makes", to, true, backup_verdict::other_release},
    };
    for (auto& c : cut_cases) {
        SCOPED_TRACE(c.name);
        memory_file src(c.bak);
        backup_report r = judge_backup(src, 1000, c.trailer ? &t : nullptr);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.v, c.v) << backup_verdict_name(r.v);
        EXPECT_EQ(backup_needs_digest(judge_backup_length(c.bak.size(), 1000, c.trailer ? &t : nullptr),
                                      c.trailer ? &t : nullptr),
                  c.trailer);
    }
    // A GAME.BAK whose read fails in its last block gives no verdict of a
    // backup, but the reason the system gave.
    memory_file cut(from, from.size() - 10);
    backup_report r = judge_backup(cut, from.size(), &t);
    EXPECT_EQ(r.v, backup_verdict::unreadable);
    EXPECT_EQ(r.failed.what, failure::step::read);
    EXPECT_EQ(r.failed.error, EIO);
    EXPECT_FALSE(is_backup(r.v));
}

TEST(BackupRule, TheBackupsNameFollowsTheGameFilesCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"game.dat", "game.bak"},
        {"GAME.DAT", "GAME.BAK"},
        {"C:\\GAMES\\GAME.DAT", "C:\\GAMES\\GAME.BAK"},
        {"some.dir/game", "some.dir/game.bak"},
        {"Game.Dat", "Game.bak"},
    };
    for (auto& [game, bak] : cases) EXPECT_EQ(backup_path_of(game), bak) << game;
}

// Which list judges GAME.BAK: what the page knows of the lists comes
// first (the one run anyway, then the one named, then the one its last
// update ran), and only where it knows none does the rule decide, as for
// the console, which knows only a list named.
TEST(BackupRule, WhichListJudgesIt) {
    std::string folder = testing::TempDir() + "zelvik-judging-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder.data()));
    folder += "/";
    const std::string game = folder + "game.dat";
    std::ofstream(folder + "changes.118") << "000001F0: 4F 5E\r\n";
    std::ofstream(game).close();
    std::filesystem::resize_file(game, 1212321);  // release 1.18
    const release* rel = release_by_length(1212321);
    ASSERT_NE(rel, nullptr);
    struct list_case {
        const char* name;
        known_lists known;
        std::string judging;
    };
    const list_case cases[] = {
        {"none known: the list of GAME.DAT's release", {}, folder + "changes.118"},
        {"the last update's", {"", "", "changes.119"}, "changes.119"},
        {"the named one before the last update's", {"", "changes.107", "changes.119"}, "changes.107"},
        {"the one run anyway before all", {"changes.119", "changes.107", "changes.118"}, "changes.119"},
        {"the one run anyway alone", {"changes.107", "", ""}, "changes.107"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judging_list(game, rel, 0, c.known), c.judging);
    }
    // The console's call: a list named, or none.
    EXPECT_EQ(judging_list(game, folder + "GAME.BAK", ""), folder + "changes.118");
    EXPECT_EQ(judging_list(game, folder + "GAME.BAK", "changes.107"), "changes.107");
    std::filesystem::remove_all(folder);
}

}  // namespace
