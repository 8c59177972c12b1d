// The page's window on the library: the release table and the check of a
// game folder as data (JSON), so that the page decides from the same
// reports that zelvik-list prints instead of reading printed text.
//
//   zelvik_releases()      [{"length":N,"ver":118,"name":"1.18",
//                            "list":"changes.118","choice":2,"row":"2.. ..."}, ...]
//   zelvik_check(path)     {"game":{"path","length","ver","line"},
//                           "lists":[{"path","verdict","fits","words",
//                                     "records","positions","change",
//                                     "already","conflicts","mistakes"}
//                                    or {"path","why"}],
//                           "fits":true}  or {"why":"..."} when GAME.DAT
//                           cannot be opened
// Each returns a text that stays valid until the next call.
#include "check.h"
#include "game.h"
#include "releases.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string quoted(const std::string& s) {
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
    std::string j = "{\"path\":" + quoted(path) + ",\"verdict\":" + quoted(verdict_name(r.v)) +
                    ",\"fits\":" + (is_fit(r.v) ? "true" : "false") +
                    ",\"words\":" + quoted(verdict_words(r, path, g.path(), g.length())) +
                    ",\"records\":" + number(r.records) + ",\"positions\":" + number(r.positions) +
                    ",\"change\":" + number(r.counts.change) + ",\"already\":" + number(r.counts.already) +
                    ",\"conflicts\":" + number(r.counts.conflicts) + ",\"mistakes\":[";
    bool first = true;
    for (int m = 0; m < mistake_kinds; ++m) {
        if (!r.mistakes[m].times) continue;
        if (!first) j += ',';
        first = false;
        j += "{\"words\":" + quoted(mistake_words(static_cast<mistake>(m))) +
             ",\"times\":" + number(r.mistakes[m].times) + "}";
    }
    return j + "]}";
}

std::string result;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* zelvik_releases() {
    result = "[";
    for (int i = 0; i < release_count; ++i) {
        const release& r = releases[i];
        if (i) result += ',';
        result += "{\"length\":" + number(r.length) + ",\"ver\":" + number(r.ver) + ",\"name\":" + quoted(r.name) +
                  ",\"list\":" + quoted(r.list) + ",\"choice\":" + number(r.choice) + ",\"row\":" + quoted(r.row) +
                  "}";
    }
    result += "]";
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zelvik_check(const char* game_path) {
    game g;
    if (!g.open(game_path, false)) {
        result = "{\"why\":" + quoted(g.why()) + "}";
        return result.c_str();
    }
    result = "{\"game\":{\"path\":" + quoted(g.path()) + ",\"length\":" + number(g.length()) +
             ",\"ver\":" + number(g.rel() ? g.rel()->ver : 0) + ",\"line\":" + quoted(g.line()) + "},\"lists\":[";
    bool any_fits = false;
    std::vector<std::string> lists = g.lists_to_check();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i) result += ',';
        check_report r;
        std::string why;
        if (!check_list(lists[i], g, r, why)) {
            result += "{\"path\":" + quoted(lists[i]) + ",\"why\":" + quoted(why) + "}";
            continue;
        }
        any_fits = any_fits || is_fit(r.v);
        result += report_json(lists[i], r, g);
    }
    result += std::string("],\"fits\":") + (any_fits ? "true" : "false") + "}";
    return result.c_str();
}

}  // extern "C"
