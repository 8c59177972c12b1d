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
// The list zelvik-list make writes from one file to the other, in a folder
// of its own.
std::string make_list(const std::string& from, const std::string& to) {
    sandbox box;
    box.write("from.dat", from);
    box.write("to.dat", to);
    return box.run_program(list_command(), nullptr, {"make", "from.dat", "to.dat"}, false, {}, false).out;
}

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
        "\nDone: GAME.DAT is updated. To go back, run zelvik-list undo, or start restore.cmd to put GAME.BAK "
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
    const std::string written_anyway =
        "\nWritten anyway: GAME.DAT holds the list's bytes, but the list did not fit it. If the game does not run, "
        "start restore.cmd to put GAME.BAK back.\n";
    const std::string declined = ask + "Not updated: GAME.DAT is unchanged.\n" + wait;
    // Made lists, by this build's zelvik-list make: one for this GAME.DAT, one
    // for a file of release 1.07's length, and the first with its from and
    // to digests swapped (changed after it was made).
    const std::string made_here = make_list(dat_with(len118, {}), dat_with(len118, both));
    const std::string made_107 = make_list(dat_with(len107, {}), dat_with(len107, both));
    // Its two digests swapped: a trailer that parses but is not its records'.
    auto swap = [](std::string l) {
        std::size_t a = l.find("sha256 ", l.find("; from ")) + 7, b = l.find("sha256 ", l.find("; to ")) + 7;
        std::string da = l.substr(a, 64), db = l.substr(b, 64);
        l.replace(a, 64, db);
        l.replace(b, 64, da);
        return l;
    };
    const std::string swapped = swap(made_here);
    // The same for a GAME.DAT of no release's length, beside a list with
    // no records: the verdict that asks is never outweighed by it.
    const std::string made_unknown_length = make_list(dat_with(1'000'000, {}), dat_with(1'000'000, both));
    const std::string swapped_unknown_length = swap(made_unknown_length);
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
        {"does not fit, confirmed in capitals", {}, "000001F0: 4F 5E\n", nullptr, "YES\n",
         ask + made + found("1.18") + finished + written_anyway + wait, 0, {{496, 0x5E}}, true},
        // Verdicts of a made list's trailer: asked about, never "nothing to do".
        {"differs elsewhere, not confirmed", {{0x500, 0x77}}, made_here.c_str(), nullptr, "\n", declined, 3,
         {{0x500, 0x77}}, false},
        {"a trailer of another file's length, not confirmed", {}, made_107.c_str(), nullptr, "\n", declined, 3, {},
         false},
        {"a trailer that is not its records', not confirmed", {}, swapped.c_str(), nullptr, "\n", declined, 3, {},
         false},
        {"differs elsewhere beside a list without records, not confirmed", {{0x500, 0x77}},
         made_unknown_length.c_str(), nullptr, "\n", declined, 3, {{0x500, 0x77}}, false, 1'000'000, ""},
        {"another file's length beside a list without records, not confirmed", {}, made_here.c_str(), nullptr, "\n",
         declined, 3, {}, false, 1'000'000, ""},
        {"not its records' trailer beside a list without records, not confirmed", {}, swapped_unknown_length.c_str(),
         nullptr, "\n", declined, 3, {}, false, 1'000'000, ""},
        {"two lengths beside a list without records, not confirmed", {}, two_lengths.c_str(), nullptr, "\n", declined,
         3, {}, false, 1'000'000, ""},
        // A GAME.BAK that is a folder: no backup can be made, and nothing is
        // written.
        {"a GAME.BAK that is a folder stops it", {}, fits.c_str(), "folder", "x\n",
         "Could not make the backup GAME.BAK, so nothing was changed: mend what the message above names, and run "
         "update.cmd again.\n" + wait,
         1, {}, false},
        // GAME.DAT cut short, and GAME.BAK proven by the list to be the file
        // it was made from: the way back is named.
        {"GAME.DAT cut short, no GAME.BAK, confirmed", {}, made_here.c_str(), nullptr, "yes\n",
         ask + "Not updated: GAME.DAT is not the file the change list was made from (see above), so a copy of it "
               "would be no backup, and none is made. GAME.DAT is unchanged.\n" + wait,
         3, {}, false, 700'000},
        {"GAME.DAT cut short, GAME.BAK its proven original", {}, made_here.c_str(), "original", "x\n",
         "Not updated: GAME.DAT is not the file the change list was made from, and GAME.BAK is byte for byte that "
         "file (see above): GAME.DAT was cut short or changed. Start restore.cmd to put GAME.BAK back, then start "
         "update.cmd again.\n" + wait,
         1, {}, false, 700'000},
        {"does not fit, confirmed", {}, "000001F0: 4F 5E\n", nullptr, "yes\n",
         ask + made + found("1.18") + finished +
             written_anyway + wait,
         0, {{496, 0x5E}}, true},
        // Confirmed beside a damaged trailer, the backup is made by its
        // length alone, and says that nothing was compared.
        {"a damaged trailer, confirmed", {}, damaged.c_str(), nullptr, "yes\n",
         ask +
             "made GAME.BAK, a whole copy of GAME.DAT (1,212,321 bytes); nothing was compared with changes.118: "
             "words follow the record that ends the list, where a made list's trailer stands\n" +
             found("1.18") + finished +
             written_anyway + wait,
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
        const bool folder = c.bak && std::string(c.bak) == "folder";
        std::string bak = c.bak && std::string(c.bak) == "original" ? original : c.bak && !folder ? c.bak : "";
        if (folder)
            fs::create_directory(box.game / "GAME.BAK");
        else if (c.bak)
            box.write("GAME.BAK", bak);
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
        else if (folder)
            EXPECT_TRUE(fs::is_directory(box.game / "GAME.BAK"));
        else if (c.bak)
            EXPECT_TRUE(box.read("GAME.BAK") == bak) << "GAME.BAK was changed";
        else
            EXPECT_FALSE(fs::exists(box.game / "GAME.BAK"));
        for (const auto& e : fs::directory_iterator(box.game)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// restore.cmd beside update.cmd: a backup goes back at once; anything else
// only once the player types yes; a copy of nothing never.
TEST(Launcher, RestoreCmdPutsABackupBackAndAsksBeforeAnythingElse) {
    const char* launcher = std::getenv("ZELVIK_LAUNCHER");
    if (!launcher || !windows_command(list_command())) GTEST_SKIP() << "needs ZELVIK_LAUNCHER and a Windows build";
    const fs::path restore_cmd = fs::path(launcher).parent_path() / "restore.cmd";
    std::vector<std::string> wine = list_command();
    fs::path list_exe = wine.back();
    wine.pop_back();
    const std::string wait = "\nPress any key to continue... ";
    const std::string done = "\nDone: GAME.DAT is GAME.BAK again, byte for byte. GAME.BAK is kept.\n";
    const std::string ask =
        "\nGAME.BAK is not known to be a backup of this GAME.DAT (see above): putting it back may give the game a "
        "file it does not expect.\nType yes and press Enter to put it back anyway, or just press Enter to stop: ";
    const std::string original = dat_with(len118, {}), updated = dat_with(len118, {{496, 0x5E}});
    const std::string other(1000, 'x');
    struct restore_case {
        const char* name;
        const std::string* bak;  // null: none
        const char* input;
        std::string out;
        int status;
        const std::string* after;  // GAME.DAT
    };
    const std::string empty;
    const restore_case cases[] = {
        {"a backup goes back", &original, "x\n",
         "GAME.DAT is restored from GAME.BAK: GAME.BAK is a backup of GAME.DAT: it has its length (1,212,321 "
         "bytes)\n" + done + wait,
         0, &original},
        {"another length, confirmed", &other, "yes\n",
         ask + "GAME.DAT is restored from GAME.BAK anyway: GAME.BAK is not a backup of GAME.DAT: it has another "
               "length, 1,000 bytes, and GAME.DAT 1,212,321 bytes\n" + done + wait,
         0, &other},
        {"another length, not confirmed", &other, "\n", ask + "Not restored: GAME.DAT is unchanged.\n" + wait, 3,
         &updated},
        {"an empty GAME.BAK, never", &empty, "yes\n",
         "\nNot restored: GAME.BAK is no copy of GAME.DAT to put back (see above). GAME.DAT is unchanged.\n" + wait, 3,
         &updated},
        {"no GAME.BAK", nullptr, "x\n",
         "There is no GAME.BAK in this folder to put back. GAME.DAT is unchanged.\n" + wait, 1, &updated},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        box.write("GAME.DAT", updated);
        if (c.bak) box.write("GAME.BAK", *c.bak);
        fs::copy_file(restore_cmd, box.game / "restore.cmd");
        fs::copy_file(list_exe, box.game / "zelvik-list.exe");
        box.cwd = box.root;
        std::vector<std::string> cmd = wine;
        cmd.insert(cmd.end(), {"cmd", "/c", "Z:" + (box.game / "restore.cmd").string()});
        outcome r = box.run_program(cmd, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(box.read("GAME.DAT") == *c.after) << "GAME.DAT holds other bytes";
        if (c.bak) {
            EXPECT_TRUE(box.read("GAME.BAK") == *c.bak) << "GAME.BAK was changed";
        }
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
