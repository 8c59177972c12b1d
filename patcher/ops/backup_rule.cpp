#include "backup_rule.h"

#include "failure_words.h"
#include "paths.h"
#include "words.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string proves_nothing(const list_proof& p) { return p.list + " proves nothing: " + p.damage; }

std::string not_compared(const list_proof& p) {
    return p.damaged() ? "; nothing was compared with " + p.list + ": " + p.damage : "";
}

std::string judging_list(const std::string& game_path, const release* game_rel, std::uint64_t bak_length,
                         const known_lists& known) {
    for (const std::string* list : {&known.anyway, &known.named, &known.updated})
        if (!list->empty()) return *list;
    const release* rel = game_rel ? game_rel : release_by_length(bak_length);
    if (rel) {
        std::string path = folder_of(game_path) + rel->list;
        return something_at(path) ? path : "";
    }
    // Neither length names a release (GAME.DAT cut short, no GAME.BAK):
    // the one list beside GAME.DAT, when there is just one.
    std::string only;
    for (const release& r : releases)
        if (std::string path = folder_of(game_path) + r.list; something_at(path)) {
            if (!only.empty()) return "";
            only = path;
        }
    return only;
}

std::string judging_list(const std::string& game_path, const std::string& bak_path, const std::string& named) {
    auto length_of = [](const std::string& path) -> std::uint64_t {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return 0;
        std::uint64_t n = fs::file_size(path, ec);
        return ec ? 0 : n;
    };
    return judging_list(game_path, release_by_length(length_of(game_path)), length_of(bak_path),
                        known_lists{"", named, ""});
}

failure read_proof(const std::string& path, list_proof& out) {
    out = {};
    list_check c(false);
    failure failed = read_list_file(path, UINT64_MAX, c);
    if (!failed && !c.refused()) out = c.proof();
    out.list = path;
    return failed;
}

namespace {

backup_proof proof_of(const std::string& path) {
    backup_proof out;
    if (!path.empty()) out.failed = read_proof(path, out.proof);
    return out;
}

}  // namespace

backup_proof proof_for_backup(const std::string& game_path, const std::string& named) {
    return proof_of(judging_list(game_path, backup_path_of(game_path), named));
}

backup_proof proof_for_backup(const std::string& game_path, const release* game_rel, std::uint64_t bak_length,
                              const known_lists& known) {
    return proof_of(judging_list(game_path, game_rel, bak_length, known));
}

backup_beside judge_backup_beside(const std::string& game_path, std::uint64_t game_length, hash_progress progress) {
    backup_beside out;
    const std::string bak_path = backup_path_of(game_path);
    // Anything under that name, a link to nothing included, is judged.
    std::error_code ec;
    if (fs::symlink_status(bak_path, ec).type() == fs::file_type::not_found) return out;
    out.there = true;
    backup_proof p = proof_for_backup(game_path, "");
    if (p.failed.no_memory()) {
        out.failed = p.failed;
        return out;
    }
    out.unproven = p.proof.damaged();
    if (!out.unproven) out.found = judge_backup_file(bak_path, game_length, p.proof.whole(), game_path, progress);
    return out;
}

// --- judging ---

backup_report judge_backup_length(std::uint64_t bak_length, std::uint64_t game_length, const list_trailer* t) {
    backup_report r;
    r.length = bak_length;
    r.game_length = game_length;
    r.rel = release_by_length(bak_length);
    if (t) r.list_length = t->from_length;
    const bool cut = t && t->from_length == t->to_length && game_length != t->from_length;
    if (bak_length == 0)
        r.v = backup_verdict::empty;
    else if (cut && bak_length != t->from_length)
        r.v = backup_verdict::not_its_length;
    else if (bak_length == game_length)
        r.v = backup_verdict::backup;
    else
        r.v = r.rel ? backup_verdict::other_release : backup_verdict::other_length;
    return r;
}

// Whether a GAME.BAK of another length than GAME.DAT's may yet be the file
// the list was made from (GAME.DAT cut short since): its length is that one.
bool may_be_from(const backup_report& r, const list_trailer& t) {
    return (r.v == backup_verdict::other_length || r.v == backup_verdict::other_release) && r.length == t.from_length;
}

bool backup_needs_digest(const backup_report& r, const list_trailer* t) {
    return t && (r.v == backup_verdict::backup || may_be_from(r, *t));
}

void judge_backup_digest(backup_report& r, const list_trailer& t, const sha256_hash& bak_sha) {
    if (may_be_from(r, t)) {
        if (bak_sha == t.from_sha) r.v = backup_verdict::list_from;
        return;
    }
    if (r.v != backup_verdict::backup) return;
    if (r.length == t.from_length && bak_sha == t.from_sha)
        r.v = backup_verdict::list_from;
    else if (r.length == t.to_length && bak_sha == t.to_sha)
        r.v = backup_verdict::list_to;
    else
        r.v = backup_verdict::not_list_from;
}

backup_report judge_backup(game_file& bak, std::uint64_t game_length, const list_trailer* t,
                           hash_progress progress) {
    backup_report r;
    std::uint64_t length = 0;
    if (!bak.length(length)) {
        r.game_length = game_length;
        r.v = backup_verdict::unreadable;
        r.failed = {failure::step::measure, errno, {}};
        return r;
    }
    r = judge_backup_length(length, game_length, t);
    if (!backup_needs_digest(r, t)) return r;
    sha256_hash d;
    std::uint64_t hashed = 0;
    if ((r.failed = hash_with(bak, nullptr, d, hashed, {nullptr, progress}))) {
        r.v = backup_verdict::unreadable;
        return r;
    }
    r.length = hashed;
    judge_backup_digest(r, *t, d);
    return r;
}

std::string backup_words(const backup_report& r, const std::string& bak_name, const std::string& game_name) {
    switch (r.v) {
        case backup_verdict::absent: return "there is no " + bak_name;
        case backup_verdict::backup:
            return bak_name + " is a backup of " + game_name + ": it has its length (" +
                   plural(r.length, "byte", "bytes") + ")";
        case backup_verdict::list_from: return bak_name + " is byte for byte the file this list was made from";
        case backup_verdict::other_length:
            return bak_name + " is not a backup of " + game_name + ": it has another length, " +
                   plural(r.length, "byte", "bytes") + ", and " + game_name + " " +
                   plural(r.game_length, "byte", "bytes");
        case backup_verdict::other_release:
            return bak_name + " is not a backup of " + game_name + ": it has the length of another release, " +
                   r.rel->name + " (" + plural(r.length, "byte", "bytes") + "), and " + game_name + " " +
                   plural(r.game_length, "byte", "bytes");
        case backup_verdict::not_list_from:
            return bak_name + " is not the file this list was made from: it has the length of " + game_name +
                   ", but other bytes";
        case backup_verdict::list_to:
            return bak_name + " is not the file this list was made from: it is the file the list makes, a copy of " +
                   game_name + " already updated";
        case backup_verdict::unreadable: return bak_name + " cannot be read: " + unreadable_reason(r.failed);
        case backup_verdict::same_file: return bak_name + " is " + game_name + " itself (a link to it): it is no backup";
        case backup_verdict::empty: return bak_name + " is empty (0 bytes): it is no backup of anything";
        case backup_verdict::not_its_length:
            return bak_name + " is not the file this list was made from: it has " + plural(r.length, "byte", "bytes") +
                   ", and that file " + grouped(r.list_length) + " (" + game_name + ", of " +
                   plural(r.game_length, "byte", "bytes") + ", is not that file either: cut short, or another)";
    }
    return "";
}

// --- the files ---

std::string backup_path_of(const std::string& game_path) {
    std::size_t s = game_path.find_last_of("/\\");
    std::size_t start = s == std::string::npos ? 0 : s + 1;
    std::size_t dot = game_path.find_last_of('.');
    std::string stem = dot == std::string::npos || dot < start ? game_path : game_path.substr(0, dot);
    // The case of the extension follows the name's: GAME.DAT gives GAME.BAK.
    bool upper = false;
    for (std::size_t i = start; i < game_path.size(); ++i)
        if (game_path[i] >= 'A' && game_path[i] <= 'Z') upper = true;
        else if (game_path[i] >= 'a' && game_path[i] <= 'z') {
            upper = false;
            break;
        }
    return stem + (upper ? ".BAK" : ".bak");
}

std::string temp_path_of(const std::string& path) { return path + ".tmp"; }

std::string temp_path_of(const std::string& path, int n) { return path + "." + std::to_string(n) + ".tmp"; }

backup_report judge_backup_file(const std::string& bak_path, std::uint64_t game_length, const list_trailer* t,
                                const std::string& game_path, hash_progress progress) {
    backup_report r;
    r.game_length = game_length;
    if (!something_at(bak_path)) return r;
    // Opened as GAME.DAT is: a FIFO would wait for a writer, a device never end.
    opened_file bak;
    if ((r.failed = bak.open(bak_path, false, file_role::backup))) {
        r.v = backup_verdict::unreadable;
        return r;
    }
    // Another name of GAME.DAT holds no copy of it, whatever its bytes.
    if (!game_path.empty() && bak.same_as(game_path)) {
        r.v = backup_verdict::same_file;
        r.length = game_length;
        return r;
    }
    r = judge_backup(bak.io(), game_length, t, progress);
    if (r.failed) r.failed.path = bak_path;
    return r;
}
