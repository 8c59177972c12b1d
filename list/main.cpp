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
#include "backup.h"
#include "check.h"
#include "check_lists.h"
#include "failure_words.h"
#include "game.h"
#include "join.h"
#include "make.h"
#include "platform.h"
#include "releases.h"
#include "strng.h"
#include "undo.h"
#include "words.h"
#ifdef ZELVIK_PAGE
#include "page_hashes.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <unistd.h>
#else
#include <csignal>
#include <unistd.h>
#endif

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

// How a command ended: its status, or the memory refused to it, which main
// reports (status 1).
struct ended {
    ended(int status) : status(status) {}
    ended(failure f) : status(status_file), failed(std::move(f)) {}
    int status;
    failure failed;
};

[[noreturn]] void usage(const std::string& why) {
    if (!why.empty()) diag(why);
    std::fputs(synopsis, stderr);
    std::exit(status_usage);
}

// The report of one list, as check prints it.
void print_report(const std::string& path, const check_report& r, const game& g) {
    const std::string& game_path = g.path();
    std::string verdict_line = path + ": " + verdict_words(r, path, game_path, g.length()) + "\n";
    // A list that the updater would not apply as a list: the verdict says
    // why, without counts that would mean nothing.
    if (r.v == verdict::refused || r.v == verdict::header || r.v == verdict::not_a_list) {
        std::fputs(verdict_line.c_str(), stdout);
        if (r.v == verdict::refused && !r.starts_with.empty())
            std::printf("  it is not a change list: it starts with \"%s\"; get the change list for your release "
                        "again\n",
                        r.starts_with.c_str());
        else if (const mistake_seen& enc = r.mistakes[static_cast<int>(mistake::encoding)]; enc.times)
            std::printf("  the list starts with %s: save it as plain text (ANSI or ASCII)\n", enc.quote);
        return;
    }
    const comparison& k = r.counts;
    std::printf("%s: %s for %s\n", path.c_str(), plural(r.records, "record", "records").c_str(),
                plural(r.positions, "position", "positions").c_str());
    std::printf("  %s will change (%s holds the present value)\n", grouped(k.change).c_str(), game_path.c_str());
    std::printf("  %s already %s the new value\n", grouped(k.already).c_str(), k.already == 1 ? "holds" : "hold");
    std::printf("  %s (%s holds neither)\n", plural(k.conflicts, "conflict", "conflicts").c_str(), game_path.c_str());
    if (k.same)
        std::printf("  %s the same present and new value (nothing to change)\n",
                    plural(k.same, "record gives", "records give").c_str());
    for (int i = 0; i < k.shown; ++i) {
        const conflict& c = k.first[i];
        std::printf("  conflict at %s: present %02X, new %02X, found %02X\n", hex(c.pos).c_str(), c.present, c.nv,
                    c.found);
    }
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = r.mistakes[m];
        if (!s.times) continue;
        mistake kind = static_cast<mistake>(m);
        std::printf("  mistake: %s", mistake_words(kind));
        if (s.quote[0] && kind != mistake::encoding)
            std::printf(kind == mistake::twice_differently ? ", first at %s"
                        : kind == mistake::ctrl_z_inside     ? ", at %s"
                                                             : ", first \"%s\"",
                        s.quote);
        if (s.times > 1) std::printf(" (%s times)", grouped(s.times).c_str());
        std::printf("\n");
    }
    std::fputs(verdict_line.c_str(), stdout);
}

// --- check ---

ended run_check(const std::string& game_path, std::vector<std::string> lists, const hash_options& how) {
    game g;
    if (failure opened = g.open(game_path, false)) {
        diag(game_failure_words(opened));
        return status_file;
    }
    std::printf("%s\n", g.line().c_str());
    if (lists.empty()) {
        lists = g.lists_to_check();
        if (lists.empty()) {
            diag("no change list beside " + game_path + " (changes.107, changes.118 or changes.119)");
            return status_file;
        }
    }
    // Memory refused ends the checks: main says so.
    lists_checked c = check_lists(g, lists, how, [&](const std::string& l, const check_report* r,
                                                     const failure& failed) {
        if (r)
            print_report(l, *r, g);
        else if (!failed.no_memory())
            diag(list_failure_words(failed));
    });
    if (c.failed) return c.failed;
    const std::vector<std::string>& fitting = c.fitting;
    if (lists.size() > 1) {
        for (const std::string& line : fitting_lines(fitting, game_path)) std::printf("%s\n", line.c_str());
        if (!g.rel())
            if (std::string a = ambiguity_words(fitting, game_path); !a.empty()) std::printf("%s\n", a.c_str());
    }
    if (!fitting.empty()) return status_ok;
    return c.file_problem ? status_file : status_no_fit;
}

// --- undo ---

ended run_undo(const std::string& game_path, bool force, std::string path, const hash_options& how) {
    game g;
    if (failure opened = g.open(game_path, true)) {
        diag(game_failure_words(opened));
        return status_file;
    }
    if (path.empty()) {
        // Without a known length, the one list beside it that is applied
        // whole is the one to take back.
        if (g.rel()) {
            path = g.list_path(*g.rel());
        } else {
            applied_found a = applied_list(g, how);
            if (a.failed) return a.failed;
            path = a.list;
        }
        if (path.empty()) {
            diag(g.line() + ": name the list to undo (none of the lists beside it, or more than one, is applied "
                            "whole)");
            std::fputs(synopsis, stderr);
            return status_usage;
        }
    }
    undo_result r = undo_list(g, path, force, how);
    if (r.failed.no_memory()) return r.failed;
    switch (r.what) {
        case undo_outcome::restored: std::printf("%s\n", r.words.c_str()); return status_ok;
        case undo_outcome::conflicts:
        case undo_outcome::no_records:
        case undo_outcome::unrestorable: diag(r.words); return status_no_fit;
        default: diag(r.words); return status_file;
    }
}

// --- make ---

int run_make(const std::string& old_path, const std::string& new_path) {
    if (!binary_stdout()) {
        diag("cannot make standard output binary");
        return status_file;
    }
    make_result r = make_files(old_path, new_path, stdout, "zelvik-list " ZELVIK_VERSION);
    if (r.what == make_outcome::written) return status_ok;
    diag(r.words);
    return inexpressible(r.what) ? status_no_fit : status_file;
}

// --- join ---

ended run_join(const std::string& game_path, const std::vector<std::string>& lists, const hash_options& how) {
    int stdin_lists = 0;
    for (const std::string& l : lists) stdin_lists += l == "-";
    if (lists.empty()) usage("join takes one list or more");
    if (stdin_lists > 1) usage("join reads standard input (-) once");
    // "join changes.118 fix > changes.118": the shell empties the file
    // before join starts, so a list, or GAME.DAT, is already gone. With
    // ">>" the file is whole, and join would write after its end: a file
    // with bytes in it was not emptied.
    auto emptied = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::file_size(path, ec) == 0 && !ec;
    };
    for (const std::string& l : lists)
        if (l != "-" && same_file(stdout, l.c_str())) {
            diag(emptied(l) ? "standard output is " + l + ", one of the lists: the shell emptied it before join "
                                  "could read it; get that list again, and write the joined list under a name of "
                                  "its own (then rename it)"
                            : "standard output is " + l + ", one of the lists, which the joined list would be "
                                  "appended to: nothing is written and " + l + " is as it was; write the joined "
                                  "list under a name of its own (then rename it)");
            return status_usage;
        }
    if (same_file(stdout, game_path.c_str())) {
        diag(emptied(game_path)
                 ? "standard output is " + game_path + ": the shell emptied it before join could read it; restore "
                       "it from GAME.BAK (zelvik-list restore --anyway), and write the joined list under a name of "
                       "its own"
                 : "standard output is " + game_path + ", which the joined list would be appended to: nothing is "
                       "written and " + game_path + " is as it was; write the joined list under a name of its own");
        return status_usage;
    }
    game g;
    if (failure opened = g.open(game_path, false)) {
        diag(game_failure_words(opened));
        return status_file;
    }
    if (!binary_stdout()) {
        diag("cannot make standard output binary");
        return status_file;
    }
    join_result r = join_lists(g, lists, stdout, "zelvik-list " ZELVIK_VERSION, how);
    if (r.what == join_outcome::written) return status_ok;
    if (r.failed.no_memory()) return r.failed;
    diag(r.words);
    diag("no list written");
    return lists_at_fault(r.what) ? status_no_fit : status_file;
}

// --- check --verdict: the verdicts as data, for a script ---

// One line a list, "VERDICT LIST", VERDICT a verdict's name or "missing"
// (no such file) or "unreadable"; the statuses are check's. Where the length
// of GAME.DAT names no release, a list that fits is followed by the menu
// answer that makes zelvik-update read it: "fits changes.118 2".
ended run_verdicts(const std::string& game_path, std::vector<std::string> lists, const hash_options& how) {
    game g;
    if (failure opened = g.open(game_path, false)) {
        diag(game_failure_words(opened));
        return status_file;
    }
    if (lists.empty()) lists = g.lists_to_check();
    if (lists.empty()) {
        std::printf("missing\n");
        return status_file;
    }
    lists_checked c = check_lists(g, lists, how, [&](const std::string& l, const check_report* r,
                                                     const failure& failed) {
        if (!r) {
            if (failed.no_memory()) return;
            std::FILE* there = std::fopen(l.c_str(), "rb");
            std::printf("%s %s\n", there ? "unreadable" : "missing", l.c_str());
            if (there) std::fclose(there);
        } else if (is_fit(r->v) && r->menu_answer) {
            std::printf("%s %s %d\n", verdict_name(r->v), l.c_str(), r->menu_answer);
        } else {
            std::printf("%s %s\n", verdict_name(r->v), l.c_str());
        }
    });
    if (c.failed) return c.failed;
    // What GAME.BAK is, as restore judges it, where there is one: the
    // launcher's word on going back.
    const std::string bak_path = backup_path_of(game_path);
    if (std::error_code ec; std::filesystem::symlink_status(bak_path, ec).type() != std::filesystem::file_type::not_found) {
        list_proof p;
        std::string judging = judging_list(game_path, bak_path, "");
        if (failure failed = judging.empty() ? failure{} : read_proof(judging, p); failed.no_memory()) return failed;
        const char* v = p.damaged() ? "unproven"
                                    : backup_verdict_name(
                                          judge_backup_file(bak_path, g.length(), p.whole(), g.path(), how.progress).v);
        std::printf("backup %s %s\n", v, bak_path.c_str());
    }
    if (!c.fitting.empty()) return status_ok;
    return c.file_problem ? status_file : status_no_fit;
}

// --- backup and restore ---

// A test stops the program at the k-th step of a backup or restore, as a
// closed window or a kill would: ZELVIK_STOP_AT_STEP=k. Or it holds it there
// while it runs another program: ZELVIK_PAUSE_AT_STEP=k makes the file
// "paused" in the current folder and waits until a file "go" is there.
long stop_at_step = 0, pause_at_step = 0, steps_done = 0;

bool there(const char* name) {
#ifdef _WIN32
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
#else
    return access(name, F_OK) == 0;
#endif
}

void pause_here() {
    std::fflush(nullptr);
    if (std::FILE* mark = std::fopen("paused", "wb")) std::fclose(mark);
    while (!there("go")) {
#ifdef _WIN32
        Sleep(5);
#elif defined(__EMSCRIPTEN__)
        EM_ASM({ Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 5); });
#else
        usleep(5000);
#endif
    }
}

void stop_at(const char*) {
    ++steps_done;
    if (steps_done == pause_at_step) pause_here();
    if (steps_done != stop_at_step) return;
    std::fflush(nullptr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 137);
#elif defined(__EMSCRIPTEN__)
    // Under Node the files are the real ones, written as the calls return.
    EM_ASM({ if (typeof process !== 'undefined') process.exit(137); });
#else
    std::raise(SIGKILL);
#endif
}

// What the list that judges GAME.BAK proves (none where no list does). The
// failure when that list cannot be opened or read to its end (said here,
// but for memory refused, which is returned to main).
failure proof_for(const std::string& game_path, const std::string& named, list_proof& p) {
    p = {};
    std::string path = judging_list(game_path, backup_path_of(game_path), named);
    if (path.empty()) return {};
    failure failed = read_proof(path, p);
    if (failed && !failed.no_memory()) diag(list_failure_words(failed));
    return failed;
}

ended run_backup(const std::string& game_path, bool anyway, const std::string& list, const backup_watch& watch) {
    game g;
    // Held for the whole run: a second backup waits for this one.
    if (failure opened = g.open(game_path, false, true)) {
        diag(game_failure_words(opened) + "; no backup is made");
        return status_file;
    }
    list_proof p;
    if (failure f = proof_for(game_path, list, p)) return f.no_memory() ? ended(f) : status_file;
    backup_result r = make_backup(g, backup_path_of(game_path), p, anyway, watch);
    switch (r.what) {
        case backup_outcome::made:
        case backup_outcome::kept: std::printf("%s\n", r.words.c_str()); return status_ok;
        case backup_outcome::not_a_backup:
        case backup_outcome::unproven: diag(r.words); return status_no_fit;
        default: diag(r.words); return status_file;
    }
}

ended run_restore(const std::string& game_path, bool anyway, const std::string& list, const backup_watch& watch) {
    list_proof p;
    const std::string bak_path = backup_path_of(game_path);
    if (failure f = proof_for(game_path, list, p)) return f.no_memory() ? ended(f) : status_file;
    restore_result r = restore_backup(game_path, bak_path, p, anyway, watch);
    switch (r.what) {
        case restore_outcome::restored: std::printf("%s\n", r.words.c_str()); return status_ok;
        case restore_outcome::not_a_backup:
        case restore_outcome::unproven: diag(r.words); return status_no_fit;
        default: diag(r.words); return status_file;
    }
}

// --- the command line ---

struct options {
    std::string game = game_dat;
    bool force = false;
    bool anyway = false;
    bool verdict = false;
    std::vector<std::string> operands;
};

options parse(const std::string& cmd, int argc, char** argv) {
    options o;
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
    // A person watching is told how far a long hash has come; the page's
    // core gives the digests of the GAME.DAT it fed.
    hash_options how;
    if (is_terminal(stderr)) how.progress = show_progress;
#ifdef ZELVIK_PAGE
    how.whole = fed_hashes();
#endif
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
    if (cmd != "check" && cmd != "undo" && cmd != "make" && cmd != "join" && cmd != "backup" &&
        cmd != "restore")
        usage("unknown command " + cmd);
    options o = parse(cmd, argc, argv);
    stop_at_step = environment_number("ZELVIK_STOP_AT_STEP");
    pause_at_step = environment_number("ZELVIK_PAUSE_AT_STEP");
    const backup_watch watch{stop_at_step || pause_at_step ? stop_at : nullptr, how.progress};
    ended e = status_ok;
    if (cmd == "check" && o.verdict) {
        e = run_verdicts(o.game, o.operands, how);
    } else if (cmd == "check") {
        e = run_check(o.game, o.operands, how);
    } else if (cmd == "backup" || cmd == "restore") {
        if (o.operands.size() > 1) usage(cmd + " takes one list");
        std::string list = o.operands.empty() ? "" : o.operands[0];
        e = cmd == "backup" ? run_backup(o.game, o.anyway, list, watch) : run_restore(o.game, o.anyway, list, watch);
    } else if (cmd == "undo") {
        if (o.operands.size() > 1) usage("undo takes one list");
        e = run_undo(o.game, o.force, o.operands.empty() ? "" : o.operands[0], how);
    } else if (cmd == "join") {
        e = run_join(o.game, o.operands, how);
    } else {
        if (o.operands.size() != 2) usage("make takes two files, OLD and NEW");
        e = run_make(o.operands[0], o.operands[1]);
    }
    if (e.failed.no_memory()) say_no_memory();
    const int status = e.status;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        diag("writing to standard output failed");
        return status_file;
    }
    return status;
}
