// zelvik-list: the change-list companion of zelvik-update.
//
//   check  reads a list as the updater does and compares it with GAME.DAT:
//          what would change, what is already done, what does not fit, and
//          the list's mistakes that the updater would not report
//   undo   puts back the present value of every position a list names
//   make   writes the list that turns one file into another
//
// Results go to standard output, diagnostics to standard error. Exit
// statuses: 0 done (the list fits), 1 a file problem or a list the updater
// refuses, 2 a usage error, 3 a list that does not fit or a difference that
// no list can express.
#include "changes.h"
#include "check.h"
#include "make.h"
#include "platform.h"
#include "releases.h"
#include "writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef ZELVIK_VERSION
#define ZELVIK_VERSION "unknown"
#endif

namespace {

constexpr int status_ok = 0;
constexpr int status_file = 1;
constexpr int status_usage = 2;
constexpr int status_no_fit = 3;

const char* const synopsis =
    "usage: zelvik-list check [-g FILE] [LIST...]\n"
    "       zelvik-list undo  [-g FILE] [--force] [LIST]\n"
    "       zelvik-list make  OLD NEW\n"
    "       zelvik-list --help | --version\n";

const char* const help =
    "\n"
    "  check  compares each LIST with GAME.DAT without changing it, and says\n"
    "         whether zelvik-update would fit: what it would change, what is\n"
    "         already done, what does not fit, and the list's mistakes\n"
    "  undo   puts back the present value of every position LIST names\n"
    "  make   writes to standard output the list that turns OLD into NEW\n"
    "\n"
    "  -g, --game FILE  GAME.DAT (default: game.dat in the current folder)\n"
    "  --force          undo even where GAME.DAT holds neither value\n"
    "\n"
    "Without LIST, the list is the one zelvik-update would use for the release\n"
    "that the length of GAME.DAT identifies (changes.107, changes.118 or\n"
    "changes.119 beside it).\n"
    "\n"
    "Exit status: 0 done (the list fits), 1 a file problem or a list that\n"
    "zelvik-update refuses, 2 a usage error, 3 the list does not fit (or the\n"
    "difference cannot be written as a list).\n";

void diag(const std::string& text) { std::fprintf(stderr, "zelvik-list: %s\n", text.c_str()); }

[[noreturn]] void usage(const std::string& why) {
    if (!why.empty()) diag(why);
    std::fputs(synopsis, stderr);
    std::exit(status_usage);
}

// 1212321 as 1,212,321.
std::string grouped(std::uint64_t n) {
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

std::string hex(std::uint64_t v, int digits = 0) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

std::string release_name(int ver) {
    char b[16];
    std::snprintf(b, sizeof b, "%d.%02d", ver / 100, ver % 100);
    return b;
}

std::string list_name(int ver) { return list_prefix + std::to_string(ver); }

// The folder part of a path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? "" : path.substr(0, s + 1);
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

struct game_file {
    std::FILE* f = nullptr;
    std::uint64_t length = 0;
    int ver = 0;
};

// Opens GAME.DAT and measures it; reports and returns false when it cannot.
bool open_game(const std::string& path, const char* mode, game_file& g) {
    g.f = std::fopen(path.c_str(), mode);
    if (!g.f) {
        int e = errno;
        std::string why = "cannot open " + path + (mode[1] == '+' ? " for writing: " : ": ") + std::strerror(e);
        if (e == ENOENT)
            why += " (start zelvik-list in the game's folder, or name the file with -g; on Linux the name must be "
                   "game.dat in lower case, or a link game.dat -> GAME.DAT)";
        else if (e == EACCES || e == EPERM || e == EROFS)
            why += " (the file may be read-only, as files copied from a CD are: make it writable and try again)";
        diag(why);
        return false;
    }
    if (!file_length(g.f, g.length)) {
        diag("cannot measure " + path + ": " + std::strerror(errno));
        std::fclose(g.f);
        return false;
    }
    g.ver = release_of(g.length);
    return true;
}

std::string game_line(const std::string& path, const game_file& g) {
    return path + ": " + plural(g.length, "byte", "bytes") +
           (g.ver ? ", release " + release_name(g.ver) : ", not the length of a known release");
}

// The reason the updater gives for refusing a list, in a player's words.
std::string refusal_text(const list_result& r, std::uint64_t length) {
    switch (r.why) {
        case refusal::offset_word_too_long:
            return std::string("its first offset word has more than 11 characters: \"") + r.quote + "\"";
        case refusal::offset_past_end:
            return "an offset lies at or past the end of GAME.DAT (" + grouped(length) + " bytes): \"" + r.quote +
                   "\"";
        default:
            return "it could not be read to its end";
    }
}

const char* const mistake_text[mistake_kinds] = {
    "an offset word not of the form the first one sets (two characters, its hex digits, a colon)",
    "a present value that is not two hex digits",
    "a new value that is not two hex digits",
    "words after the record that ends the list (an offset of 0, or an offset word too short)",
    "a last record cut short: it is not applied",
    "a position named twice with different new values: the later one is written",
    "a byte-order mark or UTF-16 text: save the list as plain text (ANSI or ASCII)",
};

enum class fit { fits, refused, unreadable, no_fit };

// Reads the list at path against the open GAME.DAT into c.
fit read_list(const std::string& path, const game_file& g, list_check& c) {
    std::FILE* fi = std::fopen(path.c_str(), "rt");
    if (!fi) {
        diag("cannot open " + path + ": " + std::strerror(errno));
        return fit::unreadable;
    }
    unsigned char head[64];
    std::size_t n = std::fread(head, 1, sizeof head, fi);
    c.sniff(head, n);
    if (!seek_to(fi, 0)) {
        diag("cannot read " + path + ": " + std::strerror(errno));
        std::fclose(fi);
        return fit::unreadable;
    }
    sz1();
    bool ok = c.read(fi, g.length);
    std::fclose(fi);
    return ok ? fit::fits : fit::refused;
}

// --- check ---

fit check_one(const std::string& path, game_file& g, const std::string& game_path) {
    list_check c;
    fit how = read_list(path, g, c);
    if (how == fit::unreadable) return how;
    if (how == fit::refused) {
        std::printf("%s: refused: zelvik-update would stop and change nothing, since %s\n", path.c_str(),
                    refusal_text(c.result, g.length).c_str());
        if (c.mistakes[static_cast<int>(mistake::encoding)].times)
            std::printf("  the list starts with %s: save it as plain text (ANSI or ASCII)\n",
                        c.mistakes[static_cast<int>(mistake::encoding)].quote);
        return how;
    }
    comparison cmp;
    file_bytes bytes(g.f);
    if (!compare(c, bytes, cmp)) {
        diag("cannot read " + game_path + ": " + std::strerror(errno));
        return fit::unreadable;
    }
    // Without first new values a check finds no middle values: an earlier
    // record's new value is a conflict like any other byte.
    std::uint64_t positions = cmp.already + cmp.change + cmp.conflicts;
    std::uint64_t conflicts = cmp.conflicts;
    std::printf("%s: %s for %s\n", path.c_str(), plural(c.records, "record", "records").c_str(),
                plural(positions, "position", "positions").c_str());
    std::printf("  %s will change (%s holds the present value)\n", grouped(cmp.change).c_str(), game_path.c_str());
    std::printf("  %s already %s the new value\n", grouped(cmp.already).c_str(), cmp.already == 1 ? "holds" : "hold");
    std::printf("  %s (%s holds neither)\n", plural(conflicts, "conflict", "conflicts").c_str(), game_path.c_str());
    for (int i = 0; i < cmp.shown; ++i) {
        const conflict& k = cmp.first[i];
        std::printf("  conflict at %s: present %02X, new %02X, found %02X\n", hex(k.pos).c_str(), k.present, k.nv,
                    k.found);
    }
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = c.mistakes[m];
        if (!s.times) continue;
        std::printf("  mistake: %s", mistake_text[m]);
        if (s.quote[0] && m != static_cast<int>(mistake::encoding))
            std::printf(m == static_cast<int>(mistake::twice_differently) ? ", first at %s" : ", first \"%s\"",
                        s.quote);
        if (s.times > 1) std::printf(" (%s times)", grouped(s.times).c_str());
        std::printf("\n");
    }

    std::string verdict;
    fit result = fit::no_fit;
    if (conflicts) {
        verdict = "does not fit: " + plural(conflicts, "position holds", "positions hold") +
                  " neither the present nor the new value, so " + game_path +
                  " is not the file this list was made for";
        if (g.ver && path.size() >= 3 && path.compare(path.size() - 3, 3, std::to_string(g.ver)) != 0)
            verdict += " (" + game_path + " is release " + release_name(g.ver) + ")";
        verdict += "; zelvik-update would write wrong bytes";
    } else if (c.any_mistake()) {
        verdict = "does not fit: the list has mistakes that zelvik-update would not report; have it corrected";
    } else if (cmp.change == 0 && cmp.already > 0) {
        verdict = "already applied: nothing to do";
        result = fit::fits;
    } else if (cmp.change > 0 && cmp.already > 0) {
        verdict = "partly applied: run zelvik-update again to finish it";
        result = fit::fits;
    } else {
        verdict = "fits: zelvik-update will change " + plural(cmp.change, "byte", "bytes");
        result = fit::fits;
    }
    std::printf("%s: %s\n", path.c_str(), verdict.c_str());
    return result;
}

int run_check(const std::string& game_path, std::vector<std::string> lists) {
    game_file g;
    if (!open_game(game_path, "rb", g)) return status_file;
    std::printf("%s\n", game_line(game_path, g).c_str());
    if (lists.empty()) {
        std::string dir = folder_of(game_path);
        if (g.ver) {
            lists.push_back(dir + list_name(g.ver));
        } else {
            for (int ver : {107, 118, 119})  // in the order the menu shows them
                if (exists(dir + list_name(ver))) lists.push_back(dir + list_name(ver));
            if (lists.empty()) {
                diag("no change list beside " + game_path + " (changes.107, changes.118 or changes.119)");
                std::fclose(g.f);
                return status_file;
            }
        }
    }
    std::vector<std::string> fitting;
    bool file_problem = false;
    for (const std::string& l : lists) {
        fit f = check_one(l, g, game_path);
        if (f == fit::fits) fitting.push_back(l);
        if (f == fit::unreadable || f == fit::refused) file_problem = true;
    }
    std::fclose(g.f);
    if (lists.size() > 1) {
        if (fitting.empty()) std::printf("none of the lists fits %s\n", game_path.c_str());
        for (const std::string& l : fitting) std::printf("%s fits %s\n", l.c_str(), game_path.c_str());
    }
    if (!fitting.empty()) return status_ok;
    return file_problem ? status_file : status_no_fit;
}

// --- undo ---

int run_undo(const std::string& game_path, bool force, std::string path) {
    game_file g;
    if (!open_game(game_path, "r+b", g)) return status_file;
    if (path.empty()) {
        if (!g.ver) {
            std::fclose(g.f);
            diag(game_line(game_path, g) + ": name the list to undo");
            usage("");
        }
        path = folder_of(game_path) + list_name(g.ver);
    }
    list_check c(false);
    c.middles = !force;
    fit how = read_list(path, g, c);
    if (how != fit::fits) {
        if (how == fit::refused)
            diag(path + ": refused, nothing written: " + refusal_text(c.result, g.length));
        std::fclose(g.f);
        return status_file;
    }
    comparison cmp;
    file_bytes bytes(g.f);
    if (!compare(c, bytes, cmp)) {
        diag("cannot read " + game_path + ": " + std::strerror(errno));
        std::fclose(g.f);
        return status_file;
    }
    if (cmp.conflicts && !force) {
        const conflict& k = cmp.first[0];
        diag(path + ": refused, nothing written: " +
             plural(cmp.conflicts, "position of ", "positions of ") + game_path +
             " hold neither a present nor a new value of the list (first at " + hex(k.pos) + ": present " +
             hex(k.present, 2) + ", new " + hex(k.nv, 2) + ", found " + hex(k.found, 2) + "), so " + game_path +
             " is not what the list describes; --force restores the present values anyway");
        std::fclose(g.f);
        return status_no_fit;
    }
    std::uint64_t restore = cmp.already + cmp.middle + cmp.conflicts;
    bool ok = write_pending(g.f, c.present_first);
    ok = std::fclose(g.f) == 0 && ok;
    if (!ok) {
        diag("writing " + game_path + " failed: " + std::strerror(errno) + "; " + game_path +
             " may be partly restored: run the same undo again once the cause is fixed");
        return status_file;
    }
    std::printf("%s: restored %s from %s", game_path.c_str(), plural(restore, "byte", "bytes").c_str(),
                path.c_str());
    if (cmp.change) std::printf(" (%s already held the present value)", grouped(cmp.change).c_str());
    std::printf("\n");
    return status_ok;
}

// --- make ---

int run_make(const std::string& old_path, const std::string& new_path) {
    std::FILE* o = std::fopen(old_path.c_str(), "rb");
    if (!o) {
        diag("cannot open " + old_path + ": " + std::strerror(errno));
        return status_file;
    }
    std::FILE* n = std::fopen(new_path.c_str(), "rb");
    if (!n) {
        diag("cannot open " + new_path + ": " + std::strerror(errno));
        std::fclose(o);
        return status_file;
    }
    if (!binary_stdout()) {
        diag("cannot make standard output binary");
        return status_file;
    }
    make_result r = make_list(o, n, stdout);
    std::fclose(o);
    std::fclose(n);
    switch (r.what) {
        case make_outcome::written:
            return status_ok;
        case make_outcome::lengths_differ:
            diag(old_path + " and " + new_path + " differ in length (" + grouped(r.old_length) + " and " +
                 grouped(r.new_length) + " bytes): a list cannot change a file's length; no list written");
            return status_no_fit;
        case make_outcome::differs_at_zero:
            diag("the files differ at byte 0, which a list cannot change (an offset of 0 ends a list); "
                 "no list written");
            return status_no_fit;
        case make_outcome::differs_too_far:
            diag("the files differ at or past offset 0x100000000, beyond the 8 digits of a list; "
                 "no list written");
            return status_no_fit;
        case make_outcome::old_unreadable:
            diag("cannot read " + old_path + ": " + std::strerror(errno));
            return status_file;
        case make_outcome::new_unreadable:
            diag("cannot read " + new_path + ": " + std::strerror(errno));
            return status_file;
        case make_outcome::write_failed:
            diag(std::string("writing the list failed: ") + std::strerror(errno));
            return status_file;
    }
    return status_file;
}

// --- the command line ---

struct options {
    std::string game = game_dat;
    bool force = false;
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
        } else {
            usage("unknown option " + a + " for " + cmd);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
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
    if (cmd != "check" && cmd != "undo" && cmd != "make") usage("unknown command " + cmd);
    options o = parse(cmd, argc, argv);
    int status;
    if (cmd == "check") {
        status = run_check(o.game, o.operands);
    } else if (cmd == "undo") {
        if (o.operands.size() > 1) usage("undo takes one list");
        status = run_undo(o.game, o.force, o.operands.empty() ? "" : o.operands[0]);
    } else {
        if (o.operands.size() != 2) usage("make takes two files, OLD and NEW");
        status = run_make(o.operands[0], o.operands[1]);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        diag("writing to standard output failed");
        return status_file;
    }
    return status;
}
