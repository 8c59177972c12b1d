// Paths as a backup and a restore look at them, beside GAME.DAT.
#ifndef ZELVIK_PATHS_H
#define ZELVIK_PATHS_H

#include <filesystem>
#include <string>
#include <system_error>

// The folder part of a path, with its separator ("" for a bare name).
inline std::string folder_of(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? "" : path.substr(0, s + 1);
}

// Whether anything is at path (a file, a link, a folder).
inline bool something_at(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

#endif
