// What a list proves, asked by every command that trusts it: a made list
// whose trailer is damaged (a line that does not parse, text after it,
// line ends other than LF or CR LF) is never taken for a list without one.
// check names the mistake, undo, backup and restore write nothing unless
// told to go on without the proof (and then say that nothing was compared),
// and join refuses it.
#include "list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<change> three = {{0x1F0, 0x5E}, {0x12345, 0x00}, {0x127FA0, 0xFF}};
const std::string original = dat_with(len118, {}), updated = dat_with(len118, three);
// GAME.DAT updated, and changed at one more place the list does not name:
// with its trailer whole, the list proves that an undo would not give back
// the file it was made from.
const std::vector<change> elsewhere = {{0x1F0, 0x5E}, {0x500, 0x77}, {0x12345, 0x00}, {0x127FA0, 0xFF}};
// A GAME.BAK of GAME.DAT's length that is no copy of it.
const std::string foreign_bak = dat_with(len118, {{0x9000, 0x42}});

std::string records() {
    std::string l;
    for (auto& c : three) l += record(c.pos, pattern(c.pos), c.val);
    return l;
}

std::string made_list() { return records() + end_of_list(original, updated); }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

std::string without_made_by(std::string s) {
    std::size_t at = s.find("; made by ");
    return s.substr(0, at);
}

struct damage {
    const char* name;
    std::string list;
    std::string words;    // what is wrong with the proof
    std::string mistake;  // the mistake check and join name
};

const std::string does_not_parse = "its trailer (the lines after the record that ends the list) does not parse";
const std::string text_follows = "text follows its trailer (the lines after the record that ends the list)";
const std::string trailer_mistake = "a trailer (the lines after the record that ends the list) that does not parse";

std::vector<damage> damages() {
    return {
        {"a doubled space", replaced(made_list(), "; from", ";  from"), does_not_parse, trailer_mistake},
        {"the made-by line deleted", without_made_by(made_list()), does_not_parse, trailer_mistake},
        {"line ends of CR alone", replaced(made_list(), "\r\n", "\r"), does_not_parse, trailer_mistake},
        {"a line after the trailer", made_list() + "hello\r\n", text_follows, trailer_mistake},
        {"two lists one after the other", made_list() + made_list(), text_follows, trailer_mistake},
        {"text past a Ctrl-Z after the trailer", made_list() + "\x1A" + "hello\r\n", text_follows,
         "a Ctrl-Z (the old end-of-text mark) ends the list: what follows it is not read"},
        {"words after an end record without a trailer", records() + "00000000: 00 00\r\nhello\r\n",
         "words follow the record that ends the list, where a made list's trailer stands",
         "words after the record that ends the list (an offset of 0, or an offset word too short)"},
    };
}

// One command beside one damaged list, and what it must leave.
struct command_case {
    std::vector<std::string> args;
    std::vector<change> dat_before;
    bool bak_before;  // a GAME.BAK that is no copy of GAME.DAT
    int status;
    std::string out, err;
    std::vector<change> dat_after;
    bool bak_after;  // game.bak is then a copy of GAME.DAT as it was
};

TEST(ListProof, ADamagedTrailerIsNeverTakenForNoTrailer) {
    for (const damage& d : damages()) {
        SCOPED_TRACE(d.name);
        const std::string refused_undo = "zelvik-list: changes.118: refused, nothing written: " + d.words +
                                         ", so the result cannot be compared with the file the list was made from; "
                                         "get the list again, or --force restores the records' present values "
                                         "without that proof\n";
        const std::string nothing = "; nothing was compared with changes.118: " + d.words;
        const command_case cases[] = {
            {{"check"}, three, false, 3, "", "", three, false},
            {{"undo"}, elsewhere, false, 3, "", refused_undo, elsewhere, false},
            {{"undo", "--force"}, elsewhere, false, 0,
             "game.dat: restored 3 bytes from changes.118; forced: the result was not compared with a digest\n", "",
             {{0x500, 0x77}}, false},
            {{"backup"}, three, true, 3, "",
             "zelvik-list: changes.118 proves nothing: " + d.words +
                 "; no backup is made and nothing is changed (get the list again, or backup --anyway makes or "
                 "keeps game.bak by its length alone)\n",
             three, false},
            {{"backup"}, three, false, 3, "",
             "zelvik-list: changes.118 proves nothing: " + d.words +
                 "; no backup is made and nothing is changed (get the list again, or backup --anyway makes or "
                 "keeps game.bak by its length alone)\n",
             three, false},
            {{"backup", "--anyway"}, three, false, 0,
             "made game.bak, a whole copy of game.dat (1,212,321 bytes)" + nothing + "\n", "", three, true},
            {{"restore"}, three, true, 3, "",
             "zelvik-list: changes.118 proves nothing: " + d.words +
                 "; nothing is restored and game.dat is unchanged (get the list again, or restore --anyway puts "
                 "game.bak back without that proof)\n",
             three, false},
            {{"join", "changes.118"}, three, false, 3, "",
             "zelvik-list: changes.118: refused: it has a mistake that zelvik-update would not report: " +
                 d.mistake + "\nzelvik-list: no list written\n",
             three, false},
        };
        for (const command_case& c : cases) {
            std::string shown;
            for (auto& a : c.args) shown += a + " ";
            SCOPED_TRACE(shown);
            sandbox box;
            box.write("game.dat", dat_with(len118, c.dat_before));
            box.write("changes.118", d.list);
            if (c.bak_before) box.write("game.bak", foreign_bak);
            outcome r = list(box, c.args);
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.args[0] == "check") {
                // The mistake, then the verdict that the list cannot be trusted.
                EXPECT_NE(r.out.find("  mistake: " + d.mistake), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("changes.118: does not fit: the list has mistakes that zelvik-update would "
                                     "not report; have it corrected\n"),
                          std::string::npos)
                    << r.out;
            } else {
                EXPECT_EQ(r.out, c.out);
            }
            EXPECT_EQ(r.err, c.err);
            expect_dat(box, len118, c.dat_after);
            if (c.bak_before)
                EXPECT_EQ(box.read("game.bak"), foreign_bak);
            else if (c.bak_after)
                EXPECT_EQ(box.read("game.bak"), dat_with(len118, c.dat_before));
            else
                EXPECT_FALSE(fs::exists(box.game / "game.bak"));
        }
    }
}

// Told to go on without the proof, restore puts GAME.BAK back and says
// that nothing was compared.
TEST(ListProof, RestoreAnywayBesideADamagedTrailerSaysNothingWasCompared) {
    sandbox box;
    box.write("game.dat", updated);
    box.write("changes.118", made_list() + "hello\r\n");
    box.write("game.bak", foreign_bak);
    outcome r = list(box, {"restore", "--anyway"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "game.dat is restored from game.bak: game.bak is a backup of game.dat: it has its length "
                     "(1,212,321 bytes); nothing was compared with changes.118: " +
                         text_follows + "\n");
    EXPECT_EQ(box.read("game.dat"), foreign_bak);
}

}  // namespace
