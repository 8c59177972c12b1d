// The rule for what a GAME.BAK is, in process: on figures, as the page
// calls it, and on the bytes of a GAME.BAK reached as a game_file.
#include "backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A GAME.BAK in memory; a read that reaches fail_at fails (EIO).
class memory_bytes : public game_file {
  public:
    explicit memory_bytes(std::string b, std::uint64_t fail_at = ~std::uint64_t{0})
        : bytes(std::move(b)), fail_at(fail_at) {}
    long long read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) override {
        if (pos >= bytes.size()) return 0;
        std::size_t m = std::min<std::size_t>(n, bytes.size() - static_cast<std::size_t>(pos));
        if (pos + m > fail_at) {
            errno = EIO;
            return -1;
        }
        std::memcpy(buf, bytes.data() + pos, m);
        return static_cast<long long>(m);
    }
    long long write_some(std::uint64_t, const unsigned char*, std::size_t) override {
        errno = EBADF;
        return -1;
    }
    bool force() override { return true; }
    bool length(std::uint64_t& n) override {
        n = bytes.size();
        return true;
    }
    bool still_named(const char*, std::uint64_t) override { return true; }
    bool lock(bool) override { return true; }

  private:
    std::string bytes;
    std::uint64_t fail_at;
};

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
        memory_bytes src(c.bak);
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
        memory_bytes src(c.bak);
        backup_report r = judge_backup(src, 1000, c.trailer ? &t : nullptr);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.v, c.v) << backup_verdict_name(r.v);
        EXPECT_EQ(backup_needs_digest(judge_backup_length(c.bak.size(), 1000, c.trailer ? &t : nullptr),
                                      c.trailer ? &t : nullptr),
                  c.trailer);
    }
    // A GAME.BAK whose read fails in its last block gives no verdict of a
    // backup, but the reason the system gave.
    memory_bytes cut(from, from.size() - 10);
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

}  // namespace
