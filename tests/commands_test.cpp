// zelvik-list's commands as the library runs them, in process: the words a
// command says come in the order said, each told before the command goes
// on, so that a program that prints them as told shows a check's reports
// as they are done, its diagnostics among them where they fell.
#include "list_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class folder {
  public:
    folder() {
        std::string tmpl = (fs::temp_directory_path() / "zelvik-commands-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        root = tmpl;
    }
    ~folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    fs::path root;
};

// A game.dat of 4096 bytes, each its position's low byte, and a list that
// fits it at one position.
std::string fitting_list(std::uint64_t pos) {
    char rec[40];
    std::snprintf(rec, sizeof rec, "%08llX: %02X %02X\r\n", static_cast<unsigned long long>(pos),
                  static_cast<unsigned>(pos & 0xFF), static_cast<unsigned>(~pos & 0xFF));
    return rec;
}

TEST(Commands, CheckTellsEachReportBeforeItReadsTheNextList) {
    folder f;
    std::string dat(4096, '\0');
    for (std::size_t i = 0; i < dat.size(); ++i) dat[i] = static_cast<char>(i);
    command_args a;
    a.game = f.write("game.dat", dat);
    const std::string first = f.write("first", fitting_list(0x10));
    const std::string second = f.write("second", fitting_list(0x20));
    const std::string third = f.write("third", fitting_list(0x30));
    a.operands = {first, second, third};
    std::vector<said> heard;
    a.tell = [&](const said& s) {
        heard.push_back(s);
        // The first report's last line: the second list goes before it is read.
        if (s.line.starts_with(first + ": fits")) fs::remove(second);
    };
    command_result r = check_command(a);

    ASSERT_EQ(heard.size(), r.words.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].diagnostic, r.words[i].diagnostic) << i;
        EXPECT_EQ(heard[i].line, r.words[i].line) << i;
    }
    // What was said, where: the game's line, the first report, the second
    // list's diagnostic, the third report, the lists that fit, which a
    // length of no release cannot tell apart.
    std::vector<std::pair<bool, std::string>> starts;
    for (const said& s : r.words)
        if (s.diagnostic || !s.line.starts_with("  ")) starts.push_back({s.diagnostic, s.line});
    ASSERT_EQ(starts.size(), 9u) << r.words.size();
    EXPECT_TRUE(starts[0].second.starts_with(a.game + ": 4,096 bytes")) << starts[0].second;
    EXPECT_EQ(starts[1], std::pair(false, first + ": 1 record for 1 position"));
    EXPECT_EQ(starts[2], std::pair(false, first + ": fits: zelvik-update will change 1 byte"));
    EXPECT_TRUE(starts[3].first);
    EXPECT_TRUE(starts[3].second.starts_with("cannot open " + second)) << starts[3].second;
    EXPECT_EQ(starts[4], std::pair(false, third + ": 1 record for 1 position"));
    EXPECT_TRUE(starts[5].second.starts_with(third + ": fits")) << starts[5].second;
    EXPECT_EQ(starts[6], std::pair(false, first + " fits " + a.game));
    EXPECT_EQ(starts[7], std::pair(false, third + " fits " + a.game));
    EXPECT_TRUE(starts[8].second.starts_with("the length of " + a.game + " cannot tell")) << starts[8].second;
    EXPECT_EQ(r.end, command_end::done);
}

}  // namespace
