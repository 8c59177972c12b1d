#include "trailer.h"

#include <cstring>

namespace {

// Reads a trailer from left to right; every step consumes what it accepts
// and fails without moving otherwise.
struct cursor {
    const unsigned char* p;
    const unsigned char* end;

    bool text(const char* s) {
        std::size_t k = std::strlen(s);
        if (static_cast<std::size_t>(end - p) < k || std::memcmp(p, s, k) != 0) return false;
        p += k;
        return true;
    }

    bool line_end() { return text("\r\n") || text("\n"); }

    // A decimal number without leading zeros that fits 64 bits.
    bool number(std::uint64_t& v) {
        const unsigned char* q = p;
        v = 0;
        for (; q < end && *q >= '0' && *q <= '9'; ++q) {
            unsigned d = *q - '0';
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
        if (q == p || (*p == '0' && q - p > 1)) return false;
        p = q;
        return true;
    }

    bool digest(sha256_hash& h) {
        if (static_cast<std::size_t>(end - p) < 2 * sha256_bytes) return false;
        for (std::size_t i = 0; i < 2 * sha256_bytes; ++i)
            if (nibble(p[i]) < 0) return false;
        for (std::size_t i = 0; i < sha256_bytes; ++i)
            h[i] = static_cast<unsigned char>(nibble(p[2 * i]) << 4 | nibble(p[2 * i + 1]));
        p += 2 * sha256_bytes;
        return true;
    }

    static int nibble(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // "; WHAT N bytes sha256 H" and its line end.
    bool file_line(const char* what, std::uint64_t& length, sha256_hash& h) {
        const unsigned char* start = p;
        if (text("; ") && text(what) && text(" ") && number(length) && text(" bytes sha256 ") && digest(h) &&
            line_end())
            return true;
        p = start;
        return false;
    }
};

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// White space as the reader of a list cuts words at it.
bool white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string trailer_text(const list_trailer& t) {
    auto file_line = [](const char* what, std::uint64_t length, const sha256_hash& h) {
        return std::string("; ") + what + " " + std::to_string(length) + " bytes sha256 " + hex_of(h) + "\r\n";
    };
    return "00 00\r\n" + file_line("from", t.from_length, t.from_sha) + file_line("to", t.to_length, t.to_sha) +
           "; made by " + t.made_by + "\r\n";
}

trailer_fault parse_trailer(const unsigned char* text, std::size_t n, list_trailer& out) {
    cursor c{text, text + n};
    if (!(c.text("00 00") && c.line_end())) return trailer_fault::end_values;
    if (!c.file_line("from", out.from_length, out.from_sha)) return trailer_fault::from_line;
    if (!c.file_line("to", out.to_length, out.to_sha)) return trailer_fault::to_line;
    if (!c.text("; made by ")) return trailer_fault::made_by_line;
    std::size_t k = 0;
    for (; c.p < c.end && printable(*c.p); ++c.p) {
        if (k == made_by_max) return trailer_fault::made_by_line;
        out.made_by[k++] = static_cast<char>(*c.p);
    }
    // Spaces or tabs an editor left at the end of the line are not part of
    // the name.
    while (k > 0 && out.made_by[k - 1] == ' ') --k;
    out.made_by[k] = '\0';
    if (k == 0) return trailer_fault::made_by_line;
    while (c.p < c.end && (*c.p == ' ' || *c.p == '\t')) ++c.p;
    if (c.p < c.end && !c.line_end()) return trailer_fault::made_by_line;
    // White space after the trailer is white space, as after any list: an
    // editor or a mail program may add a line end or two.
    while (c.p < c.end && white(*c.p)) ++c.p;
    return c.p == c.end ? trailer_fault::none : trailer_fault::more_text;
}
