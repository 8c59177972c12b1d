// zelvik-list: the change-list companion of zelvik-update.
//
//   check  reads a list as the updater does and compares it with GAME.DAT:
//          what would change, what is already done, what does not fit, and
//          the list's mistakes that the updater would not report
//   undo   puts back the present value of every position a list names
//   make   writes the list that turns one file into another
//   join   writes the one list that several lists, applied in turn, make
//   backup makes GAME.BAK, a whole copy of GAME.DAT, unless a backup is there
//   restore
//          puts GAME.BAK back as GAME.DAT, when it is a backup of it
//
// Results go to standard output, diagnostics to standard error. Exit
// statuses: 0 done (the list fits), 1 a file problem or a list the updater
// refuses, 2 a usage error, 3 a list that does not fit, a difference that
// no list can express, lists that cannot be joined, or a GAME.BAK that is
// not a backup of GAME.DAT.
#include "hash.h"
#include "list_commands.h"
#include "platform.h"
#include "step_stops.h"
#include "strng.h"
#ifdef ZELVIK_PAGE
#include "page_hashes.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#ifndef ZELVIK_VERSION
#define ZELVIK_VERSION "unknown"
#endif

namespace {

constexpr int status_ok = 0;
constexpr int status_file = 1;
constexpr int status_usage = 2;
constexpr int status_no_fit = 3;

const char* const synopsis =
    "usage: zelvik-list check [-g FILE] [--verdict] [LIST...]\n"
    "       zelvik-list undo  [-g FILE] [--force] [LIST]\n"
    "       zelvik-list make  OLD NEW\n"
    "       zelvik-list join  [-g FILE] LIST...\n"
    "       zelvik-list backup [-g FILE] [--anyway] [LIST]\n"
    "       zelvik-list restore [-g FILE] [--anyway] [LIST]\n"
    "       zelvik-list --help | --version\n";

const char* const help =
    "\n"
    "  check  compares each LIST with GAME.DAT without changing it, and says\n"
    "         whether zelvik-update would fit: what it would change, what is\n"
    "         already done, what does not fit, and the list's mistakes\n"
    "  undo   puts back the present value of every position LIST names\n"
    "  make   writes to standard output the list that turns OLD into NEW\n"
    "  join   writes to standard output the one list that the LISTs, applied in\n"
    "         turn to GAME.DAT, make; or names the byte where two collide\n"
    "  backup makes GAME.BAK beside GAME.DAT: a whole copy, written under\n"
    "         another name, forced to disk and only then renamed; a GAME.BAK\n"
    "         there already is kept when it is a backup of GAME.DAT (its\n"
    "         length and, when LIST has a trailer, the file LIST was made\n"
    "         from), and otherwise left as it is, with no backup made (a link\n"
    "         to GAME.DAT is no backup)\n"
    "  restore puts GAME.BAK back as GAME.DAT, whole, when it is a backup\n"
    "         (or, by LIST's trailer, the file LIST was made from: then also\n"
    "         over a GAME.DAT cut short, or where GAME.DAT is missing)\n"
    "\n"
    "  -g, --game FILE  GAME.DAT (default: game.dat in the current folder);\n"
    "                   its backup is the same name ending in .bak\n"
    "  --verdict        check prints one line a list: its verdict's name\n"
    "                   (fits, partly_applied, already_applied, does_not_fit,\n"
    "                   has_mistakes, refused, missing, ...) and the list\n"
    "  --force          undo even where GAME.DAT holds neither value, or where\n"
    "                   the list cannot prove the result (nothing is compared)\n"
    "  --anyway         restore GAME.BAK even when it is not a backup; backup or\n"
    "                   restore beside a list whose trailer is damaged (nothing\n"
    "                   is compared with it)\n"
    "\n"
    "Without LIST, the list is the one zelvik-update would use for the release\n"
    "that the length of GAME.DAT identifies (changes.107, changes.118 or\n"
    "changes.119 beside it); for restore, where GAME.DAT's length identifies\n"
    "none, the one that the length of GAME.BAK identifies.\n"
    "\n"
    "Exit status: 0 done (the list fits), 1 a file problem or a list that\n"
    "zelvik-update refuses, 2 a usage error, 3 the list does not fit (or the\n"
    "difference cannot be written as a list, the lists cannot be joined, or\n"
    "GAME.BAK is not a backup of GAME.DAT).\n";

void diag(const std::string& text) { std::fprintf(stderr, "zelvik-list: %s\n", text.c_str()); }

// How far a long hash of GAME.DAT has come, for a person watching.
void show_progress(std::uint64_t done, std::uint64_t total) {
    std::fprintf(stderr, "\rzelvik-list: comparing the whole file: %3d%%", static_cast<int>(done * 100 / total));
    if (done == total) std::fputs("\n", stderr);
    std::fflush(stderr);
}

// Written without a text of its own, which would need the memory refused.
void say_no_memory() { std::fputs("zelvik-list: ERROR in allocating MEMORY!\n", stderr); }

// A block refused to an operator new, which has no failure to return: said,
// and the process ends here.
[[noreturn]] void memory_refused_here() {
    say_no_memory();
    std::exit(status_file);
}

[[noreturn]] void usage(const std::string& why) {
    if (!why.empty()) diag(why);
    std::fputs(synopsis, stderr);
    std::exit(status_usage);
}

int status_of(command_end e) {
    switch (e) {
        case command_end::done: return status_ok;
        case command_end::usage: return status_usage;
        case command_end::no_fit: return status_no_fit;
        case command_end::file_problem:
        case command_end::no_memory: break;
    }
    return status_file;
}

const struct {
    const char* name;
    command_result (*run)(const command_args&);
} commands[] = {{"check", check_command}, {"undo", undo_command},       {"make", make_command},
                {"join", join_command},   {"backup", backup_command}, {"restore", restore_command}};

// --- the command line ---

command_args parse(const std::string& cmd, int argc, char** argv) {
    command_args o;
    bool takes_game = cmd != "make";
    bool only_operands = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (only_operands || a == "-" || a.empty() || a[0] != '-') {
            o.operands.push_back(a);
        } else if (a == "--") {
            only_operands = true;
        } else if (takes_game && (a == "-g" || a == "--game")) {
            if (i + 1 >= argc) usage("option " + a + " needs a file");
            o.game = argv[++i];
        } else if (takes_game && a.rfind("--game=", 0) == 0) {
            o.game = a.substr(7);
        } else if (takes_game && a.size() > 2 && a.rfind("-g", 0) == 0) {
            o.game = a.substr(2);
        } else if (cmd == "undo" && a == "--force") {
            o.force = true;
        } else if ((cmd == "restore" || cmd == "backup") && a == "--anyway") {
            o.anyway = true;
        } else if (cmd == "check" && a == "--verdict") {
            o.verdict = true;
        } else {
            usage("unknown option " + a + " for " + cmd);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Memory refused to the text class or to an operator new is reported
    // as a diagnostic, with status 1; the library returns the rest.
    set_exitt_report(say_no_memory);
    std::set_new_handler(memory_refused_here);
    if (argc < 2) usage("no command given");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        std::fputs(synopsis, stdout);
        std::fputs(help, stdout);
        return status_ok;
    }
    if (cmd == "--version") {
        std::printf("zelvik-list %s\n", ZELVIK_VERSION);
        return status_ok;
    }
    command_result (*run)(const command_args&) = nullptr;
    for (const auto& c : commands)
        if (cmd == c.name) run = c.run;
    if (!run) usage("unknown command " + cmd);
    command_args a = parse(cmd, argc, argv);
    a.made_by = "zelvik-list " ZELVIK_VERSION;
    // A person watching is told how far a long hash has come; the page's
    // core gives the digests of the GAME.DAT it fed.
    if (is_terminal(stderr)) a.how.progress = show_progress;
#ifdef ZELVIK_PAGE
    a.how.whole = fed_hashes();
#endif
    // A test's stop at the k-th step of a backup or restore, as a kill
    // would stop it, or its hold there while it runs another program.
    static step_stops stops(environment_number("ZELVIK_STOP_AT_STEP"), environment_number("ZELVIK_PAUSE_AT_STEP"));
    if (stops) a.step = [](const char*) { stops.reached(); };
    a.tell = [](const said& s) {
        if (s.diagnostic)
            diag(s.line);
        else
            std::printf("%s\n", s.line.c_str());
    };
    command_result r = run(a);
    if (r.end == command_end::no_memory) say_no_memory();
    if (r.synopsis) std::fputs(synopsis, stderr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        diag("writing to standard output failed");
        return status_file;
    }
    return status_of(r.end);
}
