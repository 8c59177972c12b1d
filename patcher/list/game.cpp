#include "game.h"

#include "words.h"

#include <cerrno>

namespace {

// The folder part of a path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? "" : path.substr(0, s + 1);
}

bool exists(const std::string& path) { return static_cast<bool>(file::open(path, "rb")); }

}  // namespace

failure game::open(const std::string& path, bool write, bool hold) {
    where = path;
    if (failure opened = f.open(path, write, file_role::game)) return opened;
    // An update or undo that runs now finishes first; a check reads only a
    // file that nobody is writing.
    io().lock(write || hold);
    if (!io().length(len)) {
        failure m{failure::step::measure, errno, path};
        f.close();
        return m;
    }
    found = release_by_length(len);
    return {};
}

std::string game::line() const {
    return where + ": " + plural(len, "byte", "bytes") +
           (found ? std::string(", release ") + found->name : ", not the length of a known release");
}

std::string game::list_path(const release& r) const { return folder_of(where) + r.list; }

std::vector<std::string> game::lists_beside() const {
    std::vector<std::string> lists;
    for (int choice = 1; choice <= release_count; ++choice)
        if (const release* r = release_by_choice(choice); r && exists(list_path(*r))) lists.push_back(list_path(*r));
    return lists;
}

std::vector<std::string> game::lists_to_check() const {
    if (found) return {list_path(*found)};
    return lists_beside();
}
