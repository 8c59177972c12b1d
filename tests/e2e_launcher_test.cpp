// The Windows launcher update.cmd under Wine, as a double-click starts it.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// --- the Windows launcher, as a double-click starts it ---

// ZELVIK_LAUNCHER names update.cmd; the Windows legs set it, and the .exe
// files of ZELVIK_UPDATE and ZELVIK_LIST are copied beside it into the
// game's folder. The check's report is zelvik-list's own, as it prints it
// in that folder; the launcher's words around it are its own.
TEST(Launcher, ChecksFirstBacksUpWholeUpdatesExplainsAndWaits) {
    const char* launcher = std::getenv("ZELVIK_LAUNCHER");
    if (!launcher || !windows_program() || !windows_command(list_command()))
        GTEST_SKIP() << "needs ZELVIK_LAUNCHER and a Windows build";
    std::vector<std::string> wine = program_command();
    fs::path exe = wine.back(), list_exe = list_command().back();
    wine.pop_back();
    const std::string wait = "\nPress any key to continue... ";
    const std::string fits = "000001F0: 17 5E\n000001F1: 36 5F\n";  // the pattern's bytes there
    const std::string original = dat_with(len118, {});
    const std::vector<change> both = {{496, 0x5E}, {497, 0x5F}};
    const std::string made = "made GAME.BAK, a whole copy of GAME.DAT (1,212,321 bytes)\n";
    const std::string done =
        "\nDone: GAME.DAT is updated. To go back, run zelvik-list undo, or zelvik-list restore to put GAME.BAK "
        "back.\n";
    const std::string ask =
        "The change list does not fit this GAME.DAT, or has mistakes (see above):\n"
        "updating may write bytes where the game does not expect them.\n"
        "Type yes and press Enter to update anyway, or just press Enter to stop: ";
    const std::string stop_list =
        "Not updated: the change list is missing, or zelvik-update would refuse it (see above). GAME.DAT is "
        "unchanged. Get the change list for your release and put it in this folder.\n";
    // A made list's trailer whose two lengths differ, which no list can do.
    const std::string zeros(64, '0');
    const std::string two_lengths = fits + "00000000: 00 00\r\n; from 1212321 bytes sha256 " + zeros +
                                    "\r\n; to 1212322 bytes sha256 " + zeros + "\r\n; made by a test\r\n";
    const std::string damaged = fits + "00000000: 00 00\r\nhello\r\n";
    struct launch_case {
        const char* name;
        std::vector<change> dat;  // game.dat: the pattern with these
        const char* list;         // changes.118; null: none
        const char* bak;          // GAME.BAK there already: "original" or its text; null: none
        // The answer and the key press; Wine's set /p takes the whole of a
        // standard input that is a file, so an answer comes alone (pause
        // goes on at its end).
        const char* input;
        std::string out;          // after the check's report
        int status;
        std::vector<change> after;
        bool backup_made;
        std::uint64_t len = len118;        // of GAME.DAT
        const char* list119 = nullptr;     // changes.119 too; null: none
    };
    const std::string made_unknown = "made GAME.BAK, a whole copy of GAME.DAT (1,000,000 bytes)\n";
    const char* no_fit = "000001F0: 4F 5E\n";
    const launch_case cases[] = {
        {"fits: backed up and updated", {}, fits.c_str(), nullptr, "x\n",
         made + found("1.18") + finished + done + wait, 0, both, true},
        {"partly applied: updated at once", {{496, 0x5E}}, fits.c_str(), nullptr, "x\n",
         made + found("1.18") + finished + done + wait, 0, both, true},
        {"a whole backup there is kept", {}, fits.c_str(), "original", "x\n",
         "GAME.BAK is a backup of GAME.DAT: it has its length (1,212,321 bytes); it is kept as the backup\n" +
             found("1.18") + finished + done + wait,
         0, both, false},
        {"a GAME.BAK that is no backup stops it", {}, fits.c_str(), "an older backup", "x\n",
         "Not updated: the GAME.BAK in this folder is not a backup of this GAME.DAT (see above), and it is kept. "
         "Move it out of the folder or rename it, then run update.cmd again.\n" + wait,
         3, {}, false},
        {"already applied: nothing to do", both, fits.c_str(), nullptr, "x\n",
         "Nothing to do: GAME.DAT already holds every byte of the change list.\n" + wait, 0, both, false},
        {"does not fit, not confirmed", {}, "000001F0: 4F 5E\n", nullptr, "\n",
         ask + "Not updated: GAME.DAT is unchanged.\n" + wait, 3, {}, false},
        {"does not fit, confirmed", {}, "000001F0: 4F 5E\n", nullptr, "yes\n",
         ask + made + found("1.18") + finished +
             "\nWritten anyway: GAME.DAT holds the list's bytes, but the list did not fit it. If the game does not "
             "run, run zelvik-list restore to put GAME.BAK back.\n" + wait,
         0, {{496, 0x5E}}, true},
        // Confirmed beside a damaged trailer, the backup is made by its
        // length alone, and says that nothing was compared.
        {"a damaged trailer, confirmed", {}, damaged.c_str(), nullptr, "yes\n",
         ask +
             "made GAME.BAK, a whole copy of GAME.DAT (1,212,321 bytes); nothing was compared with changes.118: "
             "words follow the record that ends the list, where a made list's trailer stands\n" +
             found("1.18") + finished +
             "\nWritten anyway: GAME.DAT holds the list's bytes, but the list did not fit it. If the game does not "
             "run, run zelvik-list restore to put GAME.BAK back.\n" + wait,
         0, both, true},
        {"no records: nothing to do", {}, "", nullptr, "x\n",
         "Nothing to do: the change list holds no change.\n" + wait, 0, {}, false},
        // A verdict the launcher has no word of its own for is asked about,
        // never taken for "nothing to do".
        {"a trailer of two lengths, not confirmed", {}, two_lengths.c_str(), nullptr, "\n",
         ask + "Not updated: GAME.DAT is unchanged.\n" + wait, 3, {}, false},
        // A length no release has: the updater asks, and the launcher answers
        // with the one list that fits, never leaving a slip to write another.
        {"unknown length, one of two lists fits: its answer given", {}, fits.c_str(), nullptr, "x\n",
         made_unknown +
             "GAME.DAT's length is not one that zelvik-update knows: the launcher answers 2 in its menu, the "
             "release whose change list fits.\n" +
             hmm + menu + finished + done + wait,
         0, both, true, 1'000'000, no_fit},
        {"unknown length, two lists fit: stops", {}, fits.c_str(), nullptr, "x\n",
         "Not updated: more than one change list here fits this GAME.DAT (see above), so the launcher cannot "
         "tell which release you have. GAME.DAT is unchanged. Keep only the change list of your release in this "
         "folder and start update.cmd again.\n" + wait,
         3, {}, false, 1'000'000, fits.c_str()},
        {"missing list", {}, nullptr, nullptr, "x\n", stop_list + wait, 1, {}, false},
        {"refused list", {}, "01280000: 00 01\n", nullptr, "yes\nx\n", stop_list + wait, 1, {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("GAME.DAT", dat_with(c.len, c.dat));
        if (c.list) box.write("changes.118", c.list);
        if (c.list119) box.write("changes.119", c.list119);
        std::string bak = c.bak && std::string(c.bak) == "original" ? original : c.bak ? c.bak : "";
        if (c.bak) box.write("GAME.BAK", bak);
        fs::copy_file(launcher, box.game / "update.cmd");
        fs::copy_file(exe, box.game / "zelvik-update.exe");
        fs::copy_file(list_exe, box.game / "zelvik-list.exe");
        std::vector<std::string> check = wine;
        check.push_back(list_exe.string());
        std::string report = box.run_program(check, nullptr, {"check", "-g", "GAME.DAT"}).out + "\n";
        // Started from elsewhere, as Explorer may: it changes to its folder.
        box.cwd = box.root;
        std::vector<std::string> cmd = wine;
        cmd.insert(cmd.end(), {"cmd", "/c", "Z:" + (box.game / "update.cmd").string()});
        outcome r = box.run_program(cmd, c.input);
        EXPECT_EQ(r.out, report + c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(box.read("GAME.DAT") == dat_with(c.len, c.after)) << "GAME.DAT holds other bytes";
        if (c.backup_made)
            EXPECT_TRUE(box.read("GAME.BAK") == dat_with(c.len, c.dat)) << "GAME.BAK is not the file before";
        else if (c.bak)
            EXPECT_TRUE(box.read("GAME.BAK") == bak) << "GAME.BAK was changed";
        else
            EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
        EXPECT_FALSE(fs::exists(box.game / "GAME.BAK.tmp"));
    }
}

TEST(Launcher, WithoutGameDatOrZelvikListItSaysWhatToCopy) {
    const char* launcher = std::getenv("ZELVIK_LAUNCHER");
    if (!launcher || !windows_program()) GTEST_SKIP() << "needs ZELVIK_LAUNCHER and a Windows build";
    std::vector<std::string> cmd = program_command();
    cmd.pop_back();
    sandbox box;
    fs::copy_file(launcher, box.game / "update.cmd");
    box.cwd = box.root;
    cmd.insert(cmd.end(), {"cmd", "/c", "Z:" + (box.game / "update.cmd").string()});
    outcome r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "GAME.DAT is not in this folder. Copy update.cmd, zelvik-update.exe, zelvik-list.exe and the change "
              "list into the game folder, and start update.cmd there.\n\nPress any key to continue... ");
    EXPECT_EQ(r.status, 1);
    // Beside GAME.DAT, but without zelvik-list.exe: nothing is written.
    box.make_dat(len118);
    box.write("changes.118", one_record);
    fs::copy_file(program_command().back(), box.game / "zelvik-update.exe");
    r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "zelvik-list.exe is not in this folder, and update.cmd needs it to check the list and make the "
              "backup. Copy it here from the zip, beside update.cmd and zelvik-update.exe, and start update.cmd "
              "again.\n\nPress any key to continue... ");
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
    EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
    // With zelvik-list.exe but without zelvik-update.exe: no backup is made
    // for an update that cannot run.
    fs::remove(box.game / "zelvik-update.exe");
    if (windows_command(list_command())) fs::copy_file(list_command().back(), box.game / "zelvik-list.exe");
    r = box.run_program(cmd, "x\n");
    EXPECT_EQ(r.out,
              "zelvik-update.exe is not in this folder. Copy it here from the zip, beside update.cmd and "
              "zelvik-list.exe, and start update.cmd again. GAME.DAT is unchanged.\n\nPress any key to "
              "continue... ");
    EXPECT_EQ(r.status, 1);
    expect_dat(box, len118, {});
    EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
}

}  // namespace
