// The page's core answers in JSON: a text quoted for it, and a number.
#ifndef ZELVIK_CORE_JSON_H
#define ZELVIK_CORE_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string json_text(const std::string& s) {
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

inline std::string number(std::uint64_t n) { return std::to_string(n); }

#endif
