// zelvik-update: updates GAME.DAT of an installed game in place.
//
// One straight pass, started in the game's directory:
//   get_version    the release from the length of game.dat
//   input_version  the menu, only when the length is not a known one
//   upgrade_game   reads changes.<version code>, checks it whole, then
//                  writes its bytes into game.dat
// A stage that fails writes its report on standard output, closes its files
// and ends the process itself; the library returns every failure to it.
// Exit statuses: 0 done, 1 a file or memory problem, 2 no valid release
// chosen.
#include "changes.h"
#include "failure.h"
#include "file.h"
#include "game_file.h"
#include "list_words.h"
#include "menu_answer.h"
#include "releases.h"
#include "strng.h"
#include "writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

constexpr int status_file = 1;
constexpr int status_no_release = 2;

// The menu's row for the answer i (1, 2 or 3).
const char* row(int i) { return release_by_choice(i)->row; }

// Every failure report ends with this text and the process.
[[noreturn]] void aborted(const char* lead, int status) {
    std::cout << lead << "Installation aborted.\n" << std::endl;
    std::exit(status);
}

[[noreturn]] void game_dat_missing() {
    std::cout << "\nERROR in finding GAME.DAT" << std::endl;
    aborted("", status_file);
}

[[noreturn]] void game_dat_unwritten() {
    std::cout << "\nERROR in writing GAME.DAT" << std::endl;
    aborted("", status_file);
}

[[noreturn]] void list_refused(const strng& name, const list_result& r, std::uint64_t length) {
    std::cout << "\nERROR in reading DAT-file: " << name << std::endl;
    refusal_report(std::cout, r, length);
    std::cout << std::endl;
    aborted("", status_file);
}

}  // namespace

// The version code of the installed release: 107, 118 or 119; 0 while
// not known.
int ver;

int get_version() {
    std::cout << "Checking your Zelvik-Version:\n";
    // Opened for writing too, although only measured here: a GAME.DAT that
    // cannot be written counts as not found.
    opened_file f;
    if (f.open(game_dat, true, file_role::game)) game_dat_missing();
    std::uint64_t length = 0;
    if (!f.io().length(length)) {
        f.close();
        game_dat_missing();
    }
    if (const release* r = release_by_length(length)) ver = r->ver;
    if (ver == 0) std::cout << "Hmm... compatible version not found...\n";
    if (!f.close()) game_dat_missing();
    if (ver == 0) return 1;
    std::cout << "Version " << ver * 1.0 / 100.0f << " found." << std::endl;
    return 0;
}

void input_version() {
    std::cout << "\nWhich Zelvik-Version do you have?\n"
              << row(1) << row(2) << row(3) << menu_abort_row;
    std::cout << "\nYour choice: ";
    const release* r = read_menu_answer(std::cin);
    ver = r ? r->ver : 0;
    if (ver == 0) aborted("\n", status_no_release);
}

void upgrade_game() {
    strng h, h1;
    h1 = ver;
    h = list_prefix;
    h += h1;

    file fi = file::open(h.print(), "rt");
    if (!fi) {
        std::cout << "\nERROR in finding DAT-file: " << h << std::endl;
        aborted("", status_file);
    }
    opened_file gd;
    const bool opened = !gd.open(game_dat, true, file_role::game);
    // Both files are closed before a report ends the process.
    auto close_both = [&] {
        gd.close();
        fi = file();
    };
    if (!opened) {
        close_both();
        game_dat_missing();
    }
    // Another program that changes GAME.DAT (an undo, a second update)
    // finishes first; one that starts now waits for this one (on Windows it
    // cannot open the file for writing while this one holds it). A file
    // system without locks leaves the update as it always was.
    game_file& io = gd.io();
    io.lock(true);
    std::uint64_t length = 0;
    if (!io.length(length)) {
        close_both();
        game_dat_missing();
    }

    // The whole list is read and checked before the first byte is written.
    pending w;
    list_result r = read_changes(fi.get(), length, w);
    if (r.why == refusal::no_memory) {
        close_both();
        exitt(1);
    }
    if (r.why != refusal::none) {
        close_both();
        list_refused(h, r, length);
    }

    failure f = write_pending(io, w);
    bool ok = !f;
    if (f.no_memory()) {
        // Refused before the first write: GAME.DAT is as it was.
        close_both();
        exitt(1);
    }
    // The bytes must be in the file that game.dat names, whole: not in one
    // that another program renamed away or cut short meanwhile.
    ok = ok && io.still_named(game_dat, length);
    ok = gd.close() && ok;
    fi = file();
    if (!ok) game_dat_unwritten();
    std::cout << "Update finished." << std::endl;
}

int main() {
    if (get_version() != 0) input_version();
    sz1();
    hlen = 0;
    upgrade_game();
    return 0;
}
