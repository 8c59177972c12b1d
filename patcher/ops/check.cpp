#include "check.h"

#include "game.h"
#include "releases.h"
#include "words.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Whether two paths name the same file (false when either is missing).
bool same_path(const std::string& a, const std::string& b) {
    std::error_code ec;
    // With the error_code overload a missing file gives false instead of an exception. Two
    // spellings of one path, or a link and its target, count as the same file, which comparing the
    // strings would miss.
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

namespace {

// A made list's trailer, where the positions fit: the whole of GAME.DAT as
// the update would leave it must be the file the list makes, and as an undo
// would leave it the file it was made from. Only then does the verdict of
// the positions hold byte for byte; the digests never turn it into another.
// Where one of the two matches and the other does not, or one matches the
// other file's digest, the records are not the ones the trailer was made
// with; where neither matches anything, GAME.DAT differs where the list
// names no position. out.failed says when GAME.DAT cannot be read.
void whole_file(list_check& c, const list_trailer& t, game& g, const hash_options& how, check_report& out) {
    out.trailer = t;
    if (t.from_length != t.to_length) {
        out.v = verdict::trailer_lengths;
        return;
    }
    if (t.from_length != g.length()) {
        out.v = verdict::other_length;
        return;
    }
    sha256_hash undone, updated;
    std::uint64_t length = 0;
    if ((out.failed = hash_with_both(g.io(), &c.restore(), &c.writes(), undone, updated, length, how))) {
        out.failed.path = g.path();
        return;
    }
    const comparison& k = out.counts;
    bool from = length == t.from_length && undone == t.from_sha;
    bool to = length == t.to_length && updated == t.to_sha;
    if (from && to) {
        out.file = k.already == 0   ? check_report::whole::is_from
                   : k.change == 0 ? check_report::whole::is_to
                                   : check_report::whole::between;
    } else if (from || to || undone == t.to_sha || updated == t.from_sha) {
        out.file = check_report::whole::not_its_records;
        out.v = verdict::not_its_trailer;
    } else {
        out.file = check_report::whole::differs;
        out.v = verdict::differs_elsewhere;
    }
}

}  // namespace

check_report check_list(const std::string& list_path, game& g, const hash_options& how) {
    check_report out;
    out.ver = g.rel() ? g.rel()->ver : 0;
    // The list zelvik-update reads for this file, or, when the length does
    // not tell, the menu's answer that makes it read this one.
    if (g.rel()) {
        if (!same_path(list_path, g.list_path(*g.rel()))) out.updater_list = g.rel()->list;
    } else {
        for (const release& r : releases)
            if (same_path(list_path, g.list_path(r))) out.menu_answer = r.choice;
    }
    list_check c;
    if ((out.failed = read_list_file(list_path, g.length(), c))) return out;
    for (int m = 0; m < mistake_kinds; ++m) out.mistakes[m] = c.seen(static_cast<mistake>(m));
    out.records = c.records();
    bool foreign = c.not_a_list(out.starts_with);
    if (c.refused()) {
        out.refusal = c.result();
        out.v = verdict::refused;
        if (!foreign) out.starts_with.clear();
        return out;
    }
    file_bytes bytes(g.io());
    if (!c.compare(bytes, out.counts)) {
        out.failed = bytes.failed(g.path());
        return out;
    }
    // Without first new values a check finds no middle values: an earlier
    // record's new value is a conflict like any other byte.
    const comparison& k = out.counts;
    out.positions = k.already + k.change + k.conflicts + k.same;
    if (out.mistakes[static_cast<int>(mistake::header)].times)
        out.v = verdict::header;
    else if (foreign)
        out.v = verdict::not_a_list;
    else if (out.records == 0)
        out.v = verdict::no_records;
    else if (k.conflicts)
        out.v = verdict::does_not_fit;
    else if (c.any_mistake())
        out.v = verdict::has_mistakes;
    else if (k.change == 0 && k.already > 0)
        out.v = verdict::already_applied;
    else if (k.change > 0 && k.already > 0)
        out.v = verdict::partly_applied;
    else
        out.v = verdict::fits;
    if (out.v != verdict::not_a_list) out.starts_with.clear();
    const list_trailer* t = c.trailer();
    if (t && is_fit(out.v)) {
        whole_file(c, *t, g, how, out);
        return out;
    }
    // Positions that conflict because the list is for another file: the
    // trailer says which, whatever the positions say.
    if (t && out.v == verdict::does_not_fit && (t->from_length != t->to_length || t->from_length != g.length())) {
        out.trailer = *t;
        out.v = t->from_length != t->to_length ? verdict::trailer_lengths : verdict::other_length;
    }
    return out;
}

std::string verdict_words(const check_report& r, const std::string& list_path, const std::string& game_path,
                          std::uint64_t length) {
    std::string w;
    bool release_named = false;
    switch (r.v) {
        case verdict::refused:
            w = "refused: zelvik-update would stop and change nothing, since " + refusal_words(r.refusal, length);
            break;
        case verdict::header:
            w = "does not fit: the list starts with a file-compare header (\"" +
                std::string(r.mistakes[static_cast<int>(mistake::header)].quote) +
                "\"), which zelvik-update would read as records; remove that line and check again";
            break;
        case verdict::not_a_list:
            w = "not a change list: it starts with \"" + r.starts_with +
                "\"; get the change list for your release again";
            break;
        case verdict::no_records:
            w = no_records_words;
            break;
        case verdict::does_not_fit: {
            w = "does not fit: " + plural(r.counts.conflicts, "position holds", "positions hold") +
                " neither the present nor the new value, so " + game_path + " is not the file this list was made for";
            // A list named for another release than the file's.
            std::string code = std::to_string(r.ver);
            if (const release* rel = release_by_ver(r.ver);
                rel && list_path.size() >= 3 && list_path.compare(list_path.size() - 3, 3, code) != 0) {
                w += " (" + game_path + " is release " + rel->name + ")";
                release_named = true;
            }
            w += "; zelvik-update would write wrong bytes";
            break;
        }
        case verdict::has_mistakes:
            w = "does not fit: the list has mistakes that zelvik-update would not report; have it corrected";
            break;
        case verdict::already_applied: w = "already applied: nothing to do"; break;
        case verdict::partly_applied:
            w = r.file == check_report::whole::between
                    ? "partly applied or partly undone, byte for byte: zelvik-update finishes it to the file this "
                      "list makes, zelvik-list undo takes it back to the file it was made from"
                    : "partly applied or partly undone: zelvik-update finishes the update, zelvik-list undo takes it "
                      "back";
            break;
        case verdict::fits: w = "fits: zelvik-update will change " + plural(r.counts.change, "byte", "bytes"); break;
        case verdict::differs_elsewhere:
            w = r.counts.change == 0 && r.counts.already > 0
                    ? "the positions hold the new values, but GAME.DAT differs elsewhere from the file this list "
                      "makes: it is not the file that the update would have given"
                    : "the positions fit, but GAME.DAT differs elsewhere from the file this list was made from: the "
                      "result will not be the file it makes";
            break;
        case verdict::other_length:
            w = "does not fit: the list's trailer is for files of " + plural(r.trailer.from_length, "byte", "bytes") +
                ", not " + grouped(length) + "; it was made for another file";
            if (const release* rel = release_by_length(r.trailer.from_length))
                w += std::string(" (GAME.DAT of release ") + rel->name + ")";
            break;
        case verdict::not_its_trailer:
            w = "does not fit: the list's trailer does not belong to its records (the list was changed after it was "
                "made): the records would not turn the file its trailer was made from into the one it makes; get "
                "the list again";
            break;
        case verdict::trailer_lengths:
            w = "does not fit: the list's trailer gives two lengths, " + grouped(r.trailer.from_length) + " and " +
                plural(r.trailer.to_length, "byte", "bytes") +
                ", but a list cannot change a file's length (the list was changed after it was made); get the list "
                "again";
            break;
    }
    if (r.file == check_report::whole::is_from) w += "; GAME.DAT is byte for byte the file this list was made from";
    if (r.file == check_report::whole::is_to) w = "already applied: GAME.DAT is byte for byte the file this list makes";
    if (!r.updater_list.empty() && !release_named)
        w += " (zelvik-update reads " + r.updater_list + " for this GAME.DAT)";
    if (r.menu_answer && (r.v == verdict::fits || r.v == verdict::partly_applied))
        w += "; answer " + std::to_string(r.menu_answer) + " in zelvik-update's menu";
    return w;
}

std::vector<std::string> report_lines(const check_report& r, const std::string& list_path,
                                      const std::string& game_path, std::uint64_t length) {
    std::string verdict_line = list_path + ": " + verdict_words(r, list_path, game_path, length);
    if (r.v == verdict::refused || r.v == verdict::header || r.v == verdict::not_a_list) {
        std::vector<std::string> lines{verdict_line};
        if (r.v == verdict::refused && !r.starts_with.empty())
            lines.push_back("  it is not a change list: it starts with \"" + r.starts_with +
                            "\"; get the change list for your release again");
        else if (const mistake_seen& enc = r.mistakes[static_cast<int>(mistake::encoding)]; enc.times)
            lines.push_back(std::string("  the list starts with ") + enc.quote +
                            ": save it as plain text (ANSI or ASCII)");
        return lines;
    }
    const comparison& k = r.counts;
    std::vector<std::string> lines{
        list_path + ": " + plural(r.records, "record", "records") + " for " +
            plural(r.positions, "position", "positions"),
        "  " + grouped(k.change) + " will change (" + game_path + " holds the present value)",
        "  " + grouped(k.already) + " already " + (k.already == 1 ? "holds" : "hold") + " the new value",
        "  " + plural(k.conflicts, "conflict", "conflicts") + " (" + game_path + " holds neither)",
    };
    if (k.same)
        lines.push_back("  " + plural(k.same, "record gives", "records give") +
                        " the same present and new value (nothing to change)");
    auto byte = [](unsigned char b) { return std::string{hex_upper[b >> 4], hex_upper[b & 15]}; };
    for (int i = 0; i < k.shown; ++i) {
        const conflict& c = k.first[i];
        lines.push_back("  conflict at " + hex(c.pos) + ": present " + byte(c.present) + ", new " + byte(c.nv) +
                        ", found " + byte(c.found));
    }
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = r.mistakes[m];
        if (!s.times) continue;
        mistake kind = static_cast<mistake>(m);
        std::string line = std::string("  mistake: ") + mistake_words(kind);
        if (s.quote[0] && kind != mistake::encoding)
            line += kind == mistake::twice_differently ? std::string(", first at ") + s.quote
                    : kind == mistake::ctrl_z_inside   ? std::string(", at ") + s.quote
                                                       : std::string(", first \"") + s.quote + "\"";
        if (s.times > 1) line += " (" + grouped(s.times) + " times)";
        lines.push_back(line);
    }
    lines.push_back(verdict_line);
    return lines;
}

std::string ambiguity_words(const std::vector<std::string>& fitting, const std::string& game_path) {
    if (fitting.size() < 2) return "";
    // Joins the names as a sentence does: A and B for two, A, B and C for three. Fewer than two
    // leave nothing to tell apart.
    std::string names;
    for (std::size_t i = 0; i < fitting.size(); ++i)
        names += (i == 0 ? "" : i + 1 == fitting.size() ? " and " : ", ") + fitting[i];
    return "the length of " + game_path + " cannot tell " + names +
           " apart: answer zelvik-update's menu with the release you have";
}

applied_found applied_list(game& g, const hash_options& how) {
    applied_found only;
    for (const std::string& l : g.lists_beside()) {
        check_report r = check_list(l, g, how);
        if (r.failed.no_memory()) return {"", r.failed};
        if (r.failed || r.v != verdict::already_applied) continue;
        if (!only.list.empty()) return {};
        only.list = l;
    }
    return only;
}
