#include "list_commands.h"

#include "check.h"
#include "check_lists.h"
#include "failure_words.h"
#include "game.h"
#include "join.h"
#include "make.h"
#include "platform.h"
#include "undo.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// A command's words as it says them, kept in its result and told at once.
// Once a command has changed a file, nothing may be refused memory before
// its words say so: room for them is made first, its words are moved in,
// and the result is moved out at its end, never copied.
class speaker {
  public:
    explicit speaker(const told& tell) : tell(tell) { r.words.reserve(4); }
    void out(std::string line) { say(false, std::move(line)); }
    void err(std::string line) { say(true, std::move(line)); }
    command_result end(command_end e) {
        r.end = e;
        return std::move(r);
    }
    // The words, then the synopsis.
    command_result usage(std::string why) {
        err(std::move(why));
        r.synopsis = true;
        return end(command_end::usage);
    }

  private:
    void say(bool diagnostic, std::string line) {
        r.words.push_back({diagnostic, std::move(line)});
        if (tell) tell(r.words.back());
    }
    const told& tell;
    command_result r;
};

// The list to write: standard output made binary, so that the bytes written
// are the list's.
bool binary_out(const command_args& a, speaker& s) {
    if (a.out != stdout || binary_stdout()) return true;
    s.err("cannot make standard output binary");
    return false;
}

// One list's verdict as data: "fits changes.118 2", "does_not_fit x".
std::string verdict_line(const std::string& path, const check_report& r) {
    std::string line = std::string(verdict_name(r.v)) + " " + path;
    if (is_fit(r.v) && r.menu_answer) (line += ' ') += std::to_string(r.menu_answer);
    return line;
}

command_result verdicts(const command_args& a, game& g, speaker& s) {
    std::vector<std::string> lists = a.operands;
    if (lists.empty()) lists = g.lists_to_check();
    if (lists.empty()) {
        s.out("missing");
        return s.end(command_end::file_problem);
    }
    lists_checked c = check_lists(g, lists, a.how, [&](const std::string& l, const check_report* r, const failure& failed) {
        if (r) {
            s.out(verdict_line(l, *r));
        } else if (!failed.no_memory()) {
            std::FILE* f = std::fopen(l.c_str(), "rb");
            const bool there = f != nullptr;
            if (f) std::fclose(f);
            s.out(std::string(there ? "unreadable " : "missing ") + l);
        }
    });
    if (c.failed.no_memory()) return s.end(command_end::no_memory);
    // What GAME.BAK is, as restore judges it: the launcher's word on going back.
    backup_beside b = judge_backup_beside(g.path(), g.length(), a.how.progress);
    if (b.failed.no_memory()) return s.end(command_end::no_memory);
    if (b.there) s.out(std::string("backup ") + backup_beside_name(b) + " " + backup_path_of(g.path()));
    if (!c.fitting.empty()) return s.end(command_end::done);
    return s.end(c.file_problem ? command_end::file_problem : command_end::no_fit);
}

// The proof for a backup or restore, or what kept it from being read.
bool proof_for(const command_args& a, backup_proof& p, speaker& s, command_end& end) {
    p = proof_for_backup(a.game, a.operands.empty() ? "" : a.operands[0]);
    if (!p.failed) return true;
    if (p.failed.no_memory()) {
        end = command_end::no_memory;
    } else {
        s.err(list_failure_words(p.failed));
        end = command_end::file_problem;
    }
    return false;
}

}  // namespace

command_result check_command(const command_args& a) {
    speaker s(a.tell);
    game g;
    if (failure opened = g.open(a.game, false)) {
        s.err(game_failure_words(opened));
        return s.end(command_end::file_problem);
    }
    if (a.verdict) return verdicts(a, g, s);
    s.out(g.line());
    std::vector<std::string> lists = a.operands.empty() ? g.lists_to_check() : a.operands;
    if (lists.empty()) {
        s.err("no change list beside " + a.game + " (changes.107, changes.118 or changes.119)");
        return s.end(command_end::file_problem);
    }
    lists_checked c = check_lists(g, lists, a.how, [&](const std::string& l, const check_report* r, const failure& failed) {
        if (r) {
            for (std::string& line : report_lines(*r, l, g.path(), g.length())) s.out(std::move(line));
        } else if (!failed.no_memory()) {
            s.err(list_failure_words(failed));
        }
    });
    if (c.failed.no_memory()) return s.end(command_end::no_memory);
    if (lists.size() > 1) {
        for (std::string& line : fitting_lines(c.fitting, a.game)) s.out(std::move(line));
        if (!g.rel())
            if (std::string w = ambiguity_words(c.fitting, a.game); !w.empty()) s.out(std::move(w));
    }
    if (!c.fitting.empty()) return s.end(command_end::done);
    return s.end(c.file_problem ? command_end::file_problem : command_end::no_fit);
}

command_result undo_command(const command_args& a) {
    speaker s(a.tell);
    if (a.operands.size() > 1) return s.usage("undo takes one list");
    game g;
    if (failure opened = g.open(a.game, true)) {
        s.err(game_failure_words(opened));
        return s.end(command_end::file_problem);
    }
    std::string path = a.operands.empty() ? "" : a.operands[0];
    if (path.empty()) {
        // Without a known length, the one list beside it that is applied
        // whole is the one to take back.
        if (g.rel()) {
            path = g.list_path(*g.rel());
        } else {
            applied_found found = applied_list(g, a.how);
            if (found.failed)
                return s.end(found.failed.no_memory() ? command_end::no_memory : command_end::file_problem);
            path = found.list;
        }
        if (path.empty())
            return s.usage(g.line() + ": name the list to undo (none of the lists beside it, or more than one, is "
                                      "applied whole)");
    }
    undo_result r = undo_list(g, path, a.force, a.how);
    if (r.failed.no_memory()) return s.end(command_end::no_memory);
    switch (r.what) {
        case undo_outcome::restored: s.out(std::move(r.words)); return s.end(command_end::done);
        case undo_outcome::conflicts:
        case undo_outcome::no_records:
        case undo_outcome::unrestorable: s.err(std::move(r.words)); return s.end(command_end::no_fit);
        default: s.err(std::move(r.words)); return s.end(command_end::file_problem);
    }
}

command_result make_command(const command_args& a) {
    speaker s(a.tell);
    if (a.operands.size() != 2) return s.usage("make takes two files, OLD and NEW");
    if (!binary_out(a, s)) return s.end(command_end::file_problem);
    make_result r = make_files(a.operands[0], a.operands[1], a.out, a.made_by);
    if (r.what == make_outcome::written) return s.end(command_end::done);
    s.err(std::move(r.words));
    return s.end(inexpressible(r.what) ? command_end::no_fit : command_end::file_problem);
}

command_result join_command(const command_args& a) {
    speaker s(a.tell);
    const std::vector<std::string>& lists = a.operands;
    int stdin_lists = 0;
    for (const std::string& l : lists) stdin_lists += l == "-";
    if (lists.empty()) return s.usage("join takes one list or more");
    if (stdin_lists > 1) return s.usage("join reads standard input (-) once");
    // "join changes.118 fix > changes.118": the shell empties the file
    // before join starts, so a list, or GAME.DAT, is already gone. With
    // ">>" the file is whole, and join would write after its end: a file
    // with bytes in it was not emptied.
    auto emptied = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::file_size(path, ec) == 0 && !ec;
    };
    for (const std::string& l : lists)
        if (l != "-" && same_file(a.out, l.c_str())) {
            s.err(emptied(l) ? "standard output is " + l + ", one of the lists: the shell emptied it before join "
                                   "could read it; get that list again, and write the joined list under a name of "
                                   "its own (then rename it)"
                             : "standard output is " + l + ", one of the lists, which the joined list would be "
                                   "appended to: nothing is written and " + l + " is as it was; write the joined "
                                   "list under a name of its own (then rename it)");
            return s.end(command_end::usage);
        }
    const std::string& game_path = a.game;
    if (same_file(a.out, game_path.c_str())) {
        s.err(emptied(game_path)
                  ? "standard output is " + game_path + ": the shell emptied it before join could read it; restore "
                        "it from GAME.BAK (zelvik-list restore --anyway), and write the joined list under a name "
                        "of its own"
                  : "standard output is " + game_path + ", which the joined list would be appended to: nothing is "
                        "written and " + game_path + " is as it was; write the joined list under a name of its own");
        return s.end(command_end::usage);
    }
    game g;
    if (failure opened = g.open(game_path, false)) {
        s.err(game_failure_words(opened));
        return s.end(command_end::file_problem);
    }
    if (!binary_out(a, s)) return s.end(command_end::file_problem);
    join_result r = join_lists(g, lists, a.out, a.made_by, a.how);
    if (r.what == join_outcome::written) return s.end(command_end::done);
    if (r.failed.no_memory()) return s.end(command_end::no_memory);
    s.err(std::move(r.words));
    s.err("no list written");
    return s.end(lists_at_fault(r.what) ? command_end::no_fit : command_end::file_problem);
}

command_result backup_command(const command_args& a) {
    speaker s(a.tell);
    if (a.operands.size() > 1) return s.usage("backup takes one list");
    game g;
    // Held for the whole run: a second backup waits for this one.
    if (failure opened = g.open(a.game, false, true)) {
        s.err(game_failure_words(opened) + "; no backup is made");
        return s.end(command_end::file_problem);
    }
    backup_proof p;
    if (command_end end; !proof_for(a, p, s, end)) return s.end(end);
    backup_result r = make_backup(g, backup_path_of(a.game), p.proof, a.anyway, {a.step, a.how.progress});
    switch (r.what) {
        case backup_outcome::made:
        case backup_outcome::kept: s.out(std::move(r.words)); return s.end(command_end::done);
        case backup_outcome::not_a_backup:
        case backup_outcome::unproven: s.err(std::move(r.words)); return s.end(command_end::no_fit);
        default: s.err(std::move(r.words)); return s.end(command_end::file_problem);
    }
}

command_result restore_command(const command_args& a) {
    speaker s(a.tell);
    if (a.operands.size() > 1) return s.usage("restore takes one list");
    backup_proof p;
    if (command_end end; !proof_for(a, p, s, end)) return s.end(end);
    restore_result r = restore_backup(a.game, backup_path_of(a.game), p.proof, a.anyway, {a.step, a.how.progress});
    switch (r.what) {
        case restore_outcome::restored: s.out(std::move(r.words)); return s.end(command_end::done);
        case restore_outcome::not_a_backup:
        case restore_outcome::unproven: s.err(std::move(r.words)); return s.end(command_end::no_fit);
        default: s.err(std::move(r.words)); return s.end(command_end::file_problem);
    }
}
