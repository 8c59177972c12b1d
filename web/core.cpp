// The page's window on the library: the release table and the check of a
// game folder as data (JSON), so that the page decides from the same
// reports that zelvik-list prints instead of reading printed text.
//
//   zelvik_releases()      [{"length":N,"ver":118,"name":"1.18",
//                            "list":"changes.118","choice":2,"row":"2.. ..."}, ...]
//   zelvik_check(path)     {"game":{"path","length","ver","line"},
//                           "lists":[{"path","verdict","fits","words",
//                                     "records","positions","change",
//                                     "already","conflicts","mistakes",
//                                     "advice"}
//                                    or {"path","why","missing","advice"}],
//                           "fits":true, "advice" when no list is there}
//                           or {"why":"..."} when GAME.DAT cannot be
//                           opened; "advice" says what to do about a list
//                           the updater refuses or does not find ("" for
//                           the others)
//   zelvik_undo_list(path) {"list":"changes.118"}: the list an undo named
//                           by nobody takes back, or {"list":"","why"}
//   zelvik_answer(typed)   the version code that this answer to the
//                           updater's menu chooses (118), or 0
// Each text stays valid until the next call.
#include "advice.h"
#include "check.h"
#include "game.h"
#include "releases.h"
#include "strng.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

namespace {

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string number(std::uint64_t n) { return std::to_string(n); }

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

}  // namespace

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

EMSCRIPTEN_KEEPALIVE const char* zelvik_check(const char* game_path) {
    game g;
    if (!g.open(game_path, false)) {
        result = "{\"why\":" + json_text(g.why()) + "}";
        return result.c_str();
    }
    result = "{\"game\":{\"path\":" + json_text(g.path()) + ",\"length\":" + number(g.length()) +
             ",\"ver\":" + number(g.rel() ? g.rel()->ver : 0) + ",\"line\":" + json_text(g.line()) + "},\"lists\":[";
    bool any_fits = false;
    std::vector<std::string> lists = g.lists_to_check();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i) result += ',';
        check_report r;
        std::string why;
        if (!check_list(lists[i], g, r, why)) {
            result += unchecked_json(lists[i], why);
            continue;
        }
        any_fits = any_fits || is_fit(r.v);
        result += report_json(lists[i], r, g);
    }
    result += std::string("],\"fits\":") + (any_fits ? "true" : "false");
    if (lists.empty()) result += ",\"advice\":" + json_text(no_list_advice());
    result += "}";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_undo_list(const char* game_path) {
    game g;
    if (!g.open(game_path, false)) {
        result = "{\"list\":\"\",\"why\":" + json_text(g.why()) + "}";
        return result.c_str();
    }
    std::string list = g.rel() ? g.list_path(*g.rel()) : applied_list(g);
    result = "{\"list\":" + json_text(list);
    if (list.empty())
        result += ",\"why\":" + json_text("the length of " + g.path() +
                                       " is not a known one, and none of the lists beside it, or more than one, "
                                       "is applied whole");
    result += "}";
    return result.c_str();
}

// Read as the updater reads its menu's answer: the first word, its value.
EMSCRIPTEN_KEEPALIVE int zelvik_answer(const char* typed) {
    std::istringstream in(typed);
    strng h;
    in >> h;
    const release* r = release_by_choice(h.val());
    return r ? r->ver : 0;
}

}  // extern "C"
