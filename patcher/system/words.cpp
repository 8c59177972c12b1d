/*
 * Builds the small phrases that reports are put together from; plural counts through grouped, and
 * names_directory asks about the path first, then the open stream.
 */
#include "words.h"

#include "platform.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string grouped(std::uint64_t n) {
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
        // and i = 4.
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

std::string hex(std::uint64_t v, int digits) {
    // Sixteen digits, 0x and the final null take 19 bytes; snprintf cuts wider padding short.
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

std::string error_text(int e) {
    return e ? std::strerror(e) : "it is shorter than it was (did another program change it meanwhile?)";
}

bool names_directory(const std::string& path, std::FILE* f) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) || (f && is_directory(f));
}

std::string directory_words(const std::string& path, const char* hint) {
    return "cannot open " + path + ": Is a directory (" + hint + ")";
}
