// The page's window on making and joining lists: the same calls as
// zelvik-list make and join, whose lists the page offers for download.
//
//   zelvik_make_begin(old_length, new_length, n)  a block of 2n bytes to give
//                           the core two files in, side by side, for the list
//                           zelvik-list make writes from the first to the
//                           second: the first n bytes the original's part,
//                           the next n the changed one's; null when files of
//                           these lengths are not read (make refuses them
//                           unread) or n is not a block
//   zelvik_make_add(k)     the first k bytes of each half are the files' next
//   zelvik_make_end(old, new, out, unread)  the list written into the core's
//                           file out, as make writes it of those files (named
//                           old and new in its words), or its refusal;
//                           unread 1 or 2 when the original or the changed
//                           file could not be read to its end:
//                           {"written","status","records","trailer","words"},
//                           status make's exit status, trailer the lines
//                           after the end record (the lengths and digests),
//                           words why no list was written
//   zelvik_join(game, lists, out)  the lists (names, one a line) joined over
//                           the core's GAME.DAT at game, as zelvik-list join
//                           joins them, into the core's file out (removed
//                           when nothing is written): the same fields
// Each text stays valid until the next call.
#include "core_json.h"
#include "failure_words.h"
#include "game.h"
#include "join.h"
#include "make.h"
#include "trailer.h"

#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string result;

// The program a made or joined list names in its trailer, as zelvik-list's.
const char* const made_by = "zelvik-list " ZELVIK_VERSION;
// zelvik-list's exit statuses of make and join.
constexpr int status_ok = 0, status_file = 1, status_no_fit = 3;

// Two files being given for a list: the maker, and the block they come in.
struct making {
    explicit making(std::uint64_t old_length, std::uint64_t new_length) : maker(old_length, new_length) {}
    list_maker maker;
    std::vector<unsigned char> block;
};
std::unique_ptr<making> being_made;

std::string made_json(bool written, int status, std::uint64_t records, const list_trailer* t,
                      const std::string& words) {
    std::string tail;
    if (t) {
        // The lines after "00 00" of the end record: the lengths, the
        // digests and the program.
        tail = trailer_text(*t);
        std::size_t eol = tail.find('\n');
        tail = eol == std::string::npos ? "" : tail.substr(eol + 1);
    }
    return std::string("{\"written\":") + (written ? "true" : "false") + ",\"status\":" + number(status) +
           ",\"records\":" + number(records) + ",\"trailer\":" + json_text(tail) + ",\"words\":" + json_text(words) +
           "}";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char* zelvik_make_begin(double old_length, double new_length, int n) {
    being_made = std::make_unique<making>(static_cast<std::uint64_t>(old_length), static_cast<std::uint64_t>(new_length));
    if (n <= 0 || !being_made->maker.wants_bytes()) return nullptr;
    being_made->block.assign(2 * static_cast<std::size_t>(n), 0);
    return being_made->block.data();
}

EMSCRIPTEN_KEEPALIVE void zelvik_make_add(int k) {
    if (!being_made || k < 0 || 2 * static_cast<std::size_t>(k) > being_made->block.size()) return;
    const unsigned char* b = being_made->block.data();
    being_made->maker.add(b, b + being_made->block.size() / 2, static_cast<std::size_t>(k));
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_make_end(const char* old_name, const char* new_name, const char* out_path,
                                                 int unread) {
    std::unique_ptr<making> m = std::move(being_made);
    if (!m) {
        result = made_json(false, status_file, 0, nullptr, "no files were given");
        return result.c_str();
    }
    m->block = {};
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out) {
        result = made_json(false, status_file, 0, nullptr, std::string("writing the list failed: ") + std::strerror(errno));
        return result.c_str();
    }
    make_outcome why = unread == 1   ? make_outcome::old_unreadable
                       : unread == 2 ? make_outcome::new_unreadable
                                     : make_outcome::written;
    make_result r = m->maker.finish(out, made_by, why);
    std::fclose(out);
    if (r.what != make_outcome::written) std::remove(out_path);
    const bool written = r.what == make_outcome::written;
    const int status = written ? status_ok : inexpressible(r.what) ? status_no_fit : status_file;
    result = made_json(written, status, r.records, written ? &r.trailer : nullptr, make_words(r, old_name, new_name));
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_join(const char* game_path, const char* names, const char* out_path) {
    std::vector<std::string> lists;
    std::istringstream in(names);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lists.push_back(l);
    game g;
    if (failure opened = g.open(game_path, false)) {
        result = made_json(false, status_file, 0, nullptr, game_failure_words(opened));
        return result.c_str();
    }
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out) {
        result = made_json(false, status_file, 0, nullptr, std::string("writing the list failed: ") + std::strerror(errno));
        return result.c_str();
    }
    // The page gives join GAME.DAT whole: it reads and hashes it itself.
    join_result r = join_lists(g, lists, out, made_by, {});
    std::fclose(out);
    const bool written = r.what == join_outcome::written;
    if (!written) std::remove(out_path);
    const int status = written ? status_ok : lists_at_fault(r.what) ? status_no_fit : status_file;
    result = made_json(written, status, r.records, written ? &r.trailer : nullptr, r.words);
    return result.c_str();
}

}  // extern "C"
