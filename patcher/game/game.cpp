#include "game.h"

#include "platform.h"
#include "words.h"

#include <cerrno>
#include <cstring>

namespace {

// The folder part of a path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? "" : path.substr(0, s + 1);
}

bool exists(const std::string& path) { return static_cast<bool>(file::open(path, "rb")); }

}  // namespace

bool game::open(const std::string& path, bool write) {
    where = path;
    bool special = false;
    f = file(open_file(path.c_str(), write, special));
    int e = errno;
    // Either way, a directory is named for what it is.
    if (names_directory(path, f.get())) {
        f = file();
        reason = directory_words(path, "name the game's file, not its folder");
        return false;
    }
    if (special) {
        reason = "cannot open " + path + ": it is a FIFO, a device or a socket, not a file (name the game's file)";
        return false;
    }
    if (!f && e == EBUSY) {
        reason = "cannot open " + path + (write ? " for writing" : "") +
                 ": another program is using it (let that program finish, or close it, and try again)";
        return false;
    }
    if (!f) {
        reason = "cannot open " + path + (write ? " for writing: " : ": ") + std::strerror(e);
        if (e == ENOENT)
            reason += " (start zelvik-list in the game's folder, or name the file with -g; on Linux the name must be "
                      "game.dat in lower case, or a link game.dat -> GAME.DAT)";
        else if ((e == EACCES || e == EPERM || e == EROFS) && write)
            reason += " (the file may be read-only, as files copied from a CD are: make it writable and try again)";
        else if (e == EACCES || e == EPERM)
            reason += " (this user may not read it: check its permissions)";
        return false;
    }
    // An update or undo that runs now finishes first; a check reads only a
    // file that nobody is writing.
    real = platform_file(f.get());
    through = &covered(real);
    through->lock(write);
    if (!through->length(len)) {
        reason = "cannot measure " + path + ": " + std::strerror(errno);
        f = file();
        return false;
    }
    found = release_by_length(len);
    return true;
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
