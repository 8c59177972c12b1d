// The page's window on the library: the release table and the check of a
// game folder as data (JSON), so that the page decides from the same
// reports that zelvik-list prints instead of reading printed text.
//
//   zelvik_releases()      [{"length":N,"ver":118,"name":"1.18",
//                            "list":"changes.118","choice":2,"row":"2.. ..."}, ...]
//   zelvik_names()         {"game":"game.dat","backup":"GAME.BAK",
//                           "temp":"GAME.BAK.tmp"}: the names the programs
//                           open in the game's folder, and the one a backup
//                           is written under before it takes its name
//   zelvik_release(length) the version code of the release whose GAME.DAT
//                           has this length (118), or 0
//   zelvik_check(path)     {"game":{"path","length","ver","line"},
//                           "lists":[{"path","verdict","fits","words",
//                                     "records","positions","change",
//                                     "already","conflicts","mistakes",
//                                     "advice"}
//                                    or {"path","why","missing","advice"}],
//                           "fitting":["changes.118 fits game.dat"] (the
//                           lines check prints after several lists),
//                           "fits":true, "advice" when no list is there}
//                           or {"why":"..."} when GAME.DAT cannot be
//                           opened; "advice" says what to do about a list
//                           the updater refuses or does not find ("" for
//                           the others)
//   zelvik_undo_list(path) {"list":"changes.118"}: the list an undo named
//                           by nobody takes back, or {"list":"","why"}
//   zelvik_answer(typed)   the version code that this answer to the
//                           updater's menu chooses (118), or 0
//   zelvik_missing_advice(name)  what to do about a list that is not there
//   zelvik_spans(path)     {"spans":N,"pieces":P,"spans_at":A,"pieces_at":B,
//                           "whole":false}: the bytes of GAME.DAT that the
//                           lists beside it name, for the page to read
//                           beforehand and hand over alone, as [start,end)
//                           pairs of doubles: from address A on, N spans, as
//                           the writer groups them (writer.h), which a run
//                           reads and writes whole; from B on, P pieces, as
//                           the lists' positions lie in them (those closer
//                           than a few bytes joined), the only bytes a run
//                           uses. Both ascending, none touching; valid until
//                           the next call.
//                           "whole" when a list's trailer makes a check or
//                           undo hash the whole file (fed to the core
//                           through zelvik_whole_*)
//   zelvik_whole_begin(path, n)  a block of n bytes to give the core all of
//                           GAME.DAT at path in, slice by slice, for the
//                           lists beside it whose trailer is for a file of
//                           its length; null when there is none
//   zelvik_whole_add(n)    the first n bytes of the block are the file's
//                           next: hashed with each such list's new values put
//                           over them and with its present values
//   zelvik_whole_end()     "" when the file was fed whole: the check and
//                           the undo that follow in this core take these
//                           digests instead of reading the file; else why not
//   zelvik_hash_begin(n)   a block of n bytes to give a SHA-256 its bytes in
//   zelvik_hash_add(n)     through: the first n bytes of the block hashed
//   zelvik_hash_end()      the digest in hex, "" when it failed
//   zelvik_backup(path, named, updated, anyway, length, digest)
//                          {"verdict","backup","digest","words"}: what a
//                           GAME.BAK of that length (and SHA-256 in hex, or
//                           "") is beside GAME.DAT at path, by the rule of
//                           backup.h, with the trailer of the list that
//                           judging_list takes from what the page knows (the
//                           list named, the one its last update ran, the one
//                           run anyway; "" for each it does not know), or of
//                           none; beside a list run anyway, the player's
//                           go-ahead, a damaged trailer judges GAME.BAK by
//                           its length alone; "digest" true when the verdict waits
//                           for GAME.BAK's digest (also for a GAME.BAK of
//                           the trailer's from length beside a GAME.DAT
//                           cut short); never same_file, as the page's
//                           files have no links
//   zelvik_make_*, zelvik_join  a list made or joined: see core_lists.cpp
// Each text stays valid until the next call.
#include "advice.h"
#include "backup.h"
#include "check.h"
#include "check_lists.h"
#include "core_json.h"
#include "failure_words.h"
#include "game.h"
#include "menu_answer.h"
#include "page_hashes.h"
#include "releases.h"
#include "strng.h"
#include "writer.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

std::string report_json(const std::string& path, const check_report& r, const game& g) {
    std::string j = "{\"path\":" + json_text(path) + ",\"verdict\":" + json_text(verdict_name(r.v)) +
                    ",\"fits\":" + (is_fit(r.v) ? "true" : "false") +
                    ",\"words\":" + json_text(verdict_words(r, path, g.path(), g.length())) +
                    ",\"records\":" + number(r.records) + ",\"positions\":" + number(r.positions) +
                    ",\"change\":" + number(r.counts.change) + ",\"already\":" + number(r.counts.already) +
                    ",\"conflicts\":" + number(r.counts.conflicts) + ",\"mistakes\":[";
    bool first = true;
    for (int m = 0; m < mistake_kinds; ++m) {
        if (!r.mistakes[m].times) continue;
        if (!first) j += ',';
        first = false;
        j += "{\"words\":" + json_text(mistake_words(static_cast<mistake>(m))) +
             ",\"times\":" + number(r.mistakes[m].times) + "}";
    }
    return j + "],\"advice\":" + json_text(r.v == verdict::refused ? refusal_advice(r.refusal.why) : "") + "}";
}

// The name of a file without its folder.
std::string base_name(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

// A list that could not be checked: missing, or there and unreadable.
std::string unchecked_json(const std::string& path, const std::string& why) {
    std::error_code ec;
    bool missing = !std::filesystem::exists(path, ec);
    return "{\"path\":" + json_text(path) + ",\"why\":" + json_text(why) + ",\"missing\":" + (missing ? "true" : "false") +
           ",\"advice\":" + json_text(missing ? missing_list_advice(base_name(path)) : "") + "}";
}

std::string result;
// What the last zelvik_spans named, valid until the next: [from, to)
// pairs of positions, as doubles.
struct stretch {
    double from, to;
};
std::vector<stretch> plan_spans, plan_pieces;

// The hash that zelvik_hash_* feed, and the block they feed it through.
std::unique_ptr<sha256> hashing;
std::vector<unsigned char> hash_block;

// A digest given as 64 hex digits.
bool sha_of_hex(const std::string& hex, sha256_hash& out) {
    if (hex.size() != 2 * sha256_bytes) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (std::size_t i = 0; i < sha256_bytes; ++i) {
        int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// The digest of an overlay's positions and bytes: which bytes a digest of
// GAME.DAT was taken with.
sha256_hash fingerprint(pending& p) {
    sha256 h;
    pending::runs walk(p);
    for (pending::run r; walk.next(r);) {
        unsigned char head[12];
        for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(r.start >> (8 * i));
        for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<unsigned char>(r.n >> (8 * i));
        h.update(head, sizeof head);
        h.update(r.val, r.n);
    }
    sha256_hash out{};
    if (!h.finish(out)) out.fill(0);
    return out;
}

// The page holds only the bytes of GAME.DAT the lists name; it feeds the
// whole file to the core in slices beforehand (zelvik_whole_*), and a check
// or an undo then takes the digests from here: those of the file as it was
// fed with a list's values put over it, known by the fingerprint of those
// values. Once an undo wrote its values, the file as it is now is the file
// fed with them over it; anything not hashed is not known, and fails as an
// unreadable file would.
class given_hashes : public whole_hashes {
  public:
    std::vector<std::pair<sha256_hash, sha256_hash>> known;  // fingerprint, digest
    std::uint64_t length = 0;

    bool hash(game_file&, pending* const* overlays, sha256_hash* out, int k, std::uint64_t& len) override {
        for (int i = 0; i < k; ++i) {
            std::optional<sha256_hash> key = now;
            if (overlays[i]) {
                sha256_hash f = fingerprint(*overlays[i]);
                if (written && f != now) key.reset();
                else key = f;
            }
            auto it = std::find_if(known.begin(), known.end(), [&](const auto& e) { return key && e.first == *key; });
            if (!key || it == known.end()) {
                errno = EIO;
                return false;
            }
            out[i] = it->second;
        }
        len = length;
        return true;
    }

    void wrote(pending& p) override {
        sha256_hash f = fingerprint(p);
        // Two different writes: the file is no longer one that was hashed.
        if (written && f != now) now.reset();
        else if (!written) now = f;
        written = true;
    }

  private:
    bool written = false;
    std::optional<sha256_hash> now;  // unset until written: then what the file holds over the one fed
};

given_hashes given;
bool given_whole = false;  // GAME.DAT was fed whole once: its digests are given

// GAME.DAT being fed: the lists it is hashed for, each with the hash of both
// its overlays.
struct feeding {
    std::vector<std::unique_ptr<list_check>> lists;
    std::vector<std::unique_ptr<overlay_hash>> hashes;
    std::vector<unsigned char> block;
    unsigned char piece[1 << 16];  // each list's hash changes the bytes it is given: each gets them afresh
    std::uint64_t length = 0;
};
std::unique_ptr<feeding> fed;

}  // namespace

whole_hashes* fed_hashes() { return given_whole ? &given : nullptr; }

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* zelvik_releases() {
    result = "[";
    for (int i = 0; i < release_count; ++i) {
        const release& r = releases[i];
        if (i) result += ',';
        result += "{\"length\":" + number(r.length) + ",\"ver\":" + number(r.ver) + ",\"name\":" + json_text(r.name) +
                  ",\"list\":" + json_text(r.list) + ",\"choice\":" + number(r.choice) + ",\"row\":" + json_text(r.row) +
                  "}";
    }
    result += "]";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_names() {
    const std::string bak = backup_path_of("GAME.DAT");
    result = "{\"game\":" + json_text(game_dat) + ",\"backup\":" + json_text(bak) +
             ",\"temp\":" + json_text(temp_path_of(bak)) + "}";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE int zelvik_release(double length) {
    const release* r = release_by_length(static_cast<std::uint64_t>(length));
    return r ? r->ver : 0;
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_check(const char* game_path) {
    game g;
    if (failure opened = g.open(game_path, false)) {
        result = "{\"why\":" + json_text(game_failure_words(opened)) + "}";
        return result.c_str();
    }
    result = "{\"game\":{\"path\":" + json_text(g.path()) + ",\"length\":" + number(g.length()) +
             ",\"ver\":" + number(g.rel() ? g.rel()->ver : 0) + ",\"line\":" + json_text(g.line()) + "},\"lists\":[";
    std::vector<std::string> lists = g.lists_to_check();
    bool first = true;
    lists_checked c = check_lists(g, lists, {fed_hashes(), nullptr},
                                  [&](const std::string& l, const check_report* r, const failure& failed) {
        if (!first) result += ',';
        first = false;
        result += r ? report_json(l, *r, g) : unchecked_json(l, list_failure_words(failed));
    });
    bool any_fits = !c.fitting.empty();
    result += "],\"fitting\":[";
    first = true;
    for (const std::string& line : fitting_lines(c.fitting, g.path())) {
        if (!first) result += ',';
        first = false;
        result += json_text(line);
    }
    result += std::string("],\"fits\":") + (any_fits ? "true" : "false");
    if (lists.empty()) result += ",\"advice\":" + json_text(no_list_advice());
    result += "}";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_undo_list(const char* game_path) {
    game g;
    if (failure opened = g.open(game_path, false)) {
        result = "{\"list\":\"\",\"why\":" + json_text(game_failure_words(opened)) + "}";
        return result.c_str();
    }
    std::string list = g.rel() ? g.list_path(*g.rel()) : applied_list(g, {fed_hashes(), nullptr}).list;
    result = "{\"list\":" + json_text(list);
    if (list.empty())
        result += ",\"why\":" + json_text("the length of " + g.path() +
                                       " is not a known one, and none of the lists beside it, or more than one, "
                                       "is applied whole");
    result += "}";
    return result.c_str();
}

// Read as the updater reads its menu's answer.
EMSCRIPTEN_KEEPALIVE int zelvik_answer(const char* typed) {
    std::istringstream in(typed);
    const release* r = read_menu_answer(in);
    return r ? r->ver : 0;
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_missing_advice(const char* name) {
    result = missing_list_advice(name);
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_spans(const char* game_path) {
    game g;
    if (failure opened = g.open(game_path, false)) {
        result = "{\"why\":" + json_text(game_failure_words(opened)) + "}";
        return result.c_str();
    }
    // Every list a check, an update or an undo may read: the spans of each,
    // and the pieces its positions lie in, joined into ascending sets. Kept
    // as the doubles the page takes (exact below 2^53), with nothing copied:
    // for a million records, these are most of what the core holds.
    std::vector<stretch>& spans = plan_spans;
    std::vector<stretch>& pieces = plan_pieces;
    spans.clear();
    pieces.clear();
    bool whole = false;
    for (const std::string& path : g.lists_beside()) {
        list_check c(false);
        if (read_list_file(path, g.length(), c) || c.refused()) continue;
        whole = whole || c.trailer();
        walk_spans(c.writes(),
                   [&](std::uint64_t at, std::size_t n, const unsigned char*, bool fresh, const pending::mask*) {
            if (fresh) spans.push_back({static_cast<double>(at), static_cast<double>(at + n)});
            else spans.back().to = static_cast<double>(at + n);
            return true;
        });
        pending::mask m;
        // Counted first: a million pieces, grown into by doubling, would
        // take half as much again and a copy of them.
        std::size_t more = 0;
        pending::runs count(c.writes());
        for (pending::run r; count.next_piece(r, m);) ++more;
        pieces.reserve(pieces.size() + more);
        pending::runs walk(c.writes());
        for (pending::run r; walk.next_piece(r, m);) {
            pieces.push_back({static_cast<double>(r.start), static_cast<double>(r.start + r.n)});
        }
    }
    // Sorted and joined: those that overlap, or (pieces) lie closer than
    // the few bytes that holding one more piece costs the page.
    auto joined = [](std::vector<stretch>& v, double near) {
        std::sort(v.begin(), v.end(), [](const stretch& x, const stretch& y) { return x.from < y.from; });
        std::size_t k = 0;
        for (const stretch& x : v) {
            if (k && x.from <= v[k - 1].to + near) v[k - 1].to = std::max(v[k - 1].to, x.to);
            else v[k++] = x;
        }
        v.resize(k);
    };
    joined(spans, 0);
    joined(pieces, 16);
    result = "{\"spans\":" + number(spans.size()) + ",\"pieces\":" + number(pieces.size()) +
             ",\"spans_at\":" + number(reinterpret_cast<std::uintptr_t>(spans.data())) +
             ",\"pieces_at\":" + number(reinterpret_cast<std::uintptr_t>(pieces.data())) +
             ",\"whole\":" + (whole ? "true" : "false") + "}";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE unsigned char* zelvik_whole_begin(const char* game_path, int n) {
    fed.reset();
    game g;
    if (n <= 0 || g.open(game_path, false)) return nullptr;
    auto w = std::make_unique<feeding>();
    w->length = g.length();
    for (const std::string& path : g.lists_beside()) {
        auto c = std::make_unique<list_check>(false);
        if (read_list_file(path, g.length(), *c) || c->refused()) continue;
        // A check and an undo hash the file only for a trailer of its length.
        const list_trailer* t = c->trailer();
        if (!t || t->from_length != g.length() || t->to_length != g.length()) continue;
        pending* overlays[2] = {&c->restore(), &c->writes()};
        w->hashes.push_back(std::make_unique<overlay_hash>(overlays, 2));
        w->lists.push_back(std::move(c));
    }
    if (w->lists.empty()) return nullptr;
    w->block.assign(static_cast<std::size_t>(n), 0);
    fed = std::move(w);
    return fed->block.data();
}

EMSCRIPTEN_KEEPALIVE void zelvik_whole_add(int n) {
    if (!fed || n < 0 || static_cast<std::size_t>(n) > fed->block.size()) return;
    unsigned char* piece = fed->piece;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += sizeof fed->piece) {
        std::size_t m = std::min(sizeof fed->piece, static_cast<std::size_t>(n) - at);
        for (auto& h : fed->hashes) {
            std::memcpy(piece, fed->block.data() + at, m);
            h->add(piece, m);
        }
    }
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_whole_end() {
    std::unique_ptr<feeding> w = std::move(fed);
    if (!w) {
        result = "GAME.DAT was not fed";
        return result.c_str();
    }
    given.known.clear();
    given.length = w->length;
    for (std::size_t i = 0; i < w->lists.size(); ++i) {
        sha256_hash d[2];
        if (w->hashes[i]->length() != w->length) {
            result = "GAME.DAT was fed " + number(w->hashes[i]->length()) + " bytes, not " + number(w->length);
            return result.c_str();
        }
        if (!w->hashes[i]->finish(d)) {
            result = "the hash of GAME.DAT failed";
            return result.c_str();
        }
        given.known.emplace_back(fingerprint(w->lists[i]->restore()), d[0]);
        given.known.emplace_back(fingerprint(w->lists[i]->writes()), d[1]);
    }
    given_whole = true;
    result = "";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE unsigned char* zelvik_hash_begin(int n) {
    hashing = std::make_unique<sha256>();
    hash_block.assign(static_cast<std::size_t>(n), 0);
    return hash_block.data();
}

EMSCRIPTEN_KEEPALIVE void zelvik_hash_add(int n) {
    if (hashing && n >= 0 && static_cast<std::size_t>(n) <= hash_block.size()) hashing->update(hash_block.data(), n);
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_hash_end() {
    sha256_hash h;
    result = hashing && hashing->finish(h) ? hex_of(h) : "";
    hashing.reset();
    hash_block = {};
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_backup(const char* game_path, const char* named, const char* updated,
                                               const char* anyway_list, double bak_length, const char* digest) {
    const bool anyway = *anyway_list != '\0';
    game g;
    if (failure opened = g.open(game_path, false)) {
        result = "{\"why\":" + json_text(game_failure_words(opened)) + "}";
        return result.c_str();
    }
    // A list that cannot be read to its end is said; one that cannot be
    // opened proves nothing.
    backup_proof judging = proof_for_backup(game_path, g.rel(), static_cast<std::uint64_t>(bak_length),
                                            known_lists{anyway_list, named, updated});
    if (judging.failed.what == failure::step::read) {
        result = "{\"why\":" + json_text(list_failure_words(judging.failed)) + "}";
        return result.c_str();
    }
    const list_proof& p = judging.proof;
    // A damaged proof judges no GAME.BAK, as backup and restore refuse it;
    // the player's go-ahead judges it by its length alone, and says so.
    if (p.damaged() && !anyway) {
        // Put back anyway only where it is a copy of something.
        result = std::string("{\"verdict\":\"unproven\",\"backup\":false,\"digest\":false,\"anyway\":") +
                 (bak_length > 0 ? "true" : "false") + ",\"words\":" +
                 json_text(proves_nothing(p) + ": GAME.BAK cannot be judged by it") + "}";
        return result.c_str();
    }
    const list_trailer* t = p.whole();
    backup_report r = judge_backup_length(static_cast<std::uint64_t>(bak_length), g.length(), t);
    bool waits = backup_needs_digest(r, t);
    sha256_hash h;
    if (waits && sha_of_hex(digest, h)) {
        judge_backup_digest(r, *t, h);
        waits = false;
    }
    // "anyway": whether the player may put it back all the same (never a
    // copy of nothing, nor GAME.DAT itself).
    const bool anyway_ok = r.v != backup_verdict::empty && r.v != backup_verdict::same_file;
    result = "{\"verdict\":" + json_text(backup_verdict_name(r.v)) + ",\"backup\":" +
             (is_backup(r.v) && !waits ? "true" : "false") + ",\"digest\":" + (waits ? "true" : "false") +
             ",\"anyway\":" + (anyway_ok ? "true" : "false") +
             ",\"words\":" + json_text(backup_words(r, "GAME.BAK", "GAME.DAT") + not_compared(p)) + "}";
    return result.c_str();
}

}  // extern "C"
