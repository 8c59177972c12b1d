/*
 * Turns a failure's step, path and error number into the sentence a player reads. failure_words
 * holds the wording of each step; list_failure_words and game_failure_words call it with hints of
 * their own, and the second then adds advice chosen by the error number. unreadable_reason works
 * apart from them and gives the reason without the path.
 */
#include "failure_words.h"

#include "words.h"

#include <cerrno>
#include <cstring>

std::string failure_words(const failure& f, const char* hint) {
    using step = failure::step;
    const std::string& p = f.path;
    switch (f.what) {
        case step::none: return "";
        case step::memory: return "no memory to hold " + p;
        case step::open:
        case step::open_writing:
            // A null hint still gives advice here, while not_a_file below then leaves the
            // parentheses out.
            if (f.error == EISDIR) return directory_words(p, hint ? hint : "name a file, not a folder");
            return "cannot open " + p + (f.what == step::open_writing ? " for writing: " : ": ") +
                   std::strerror(f.error);
        case step::not_a_file:
            return "cannot open " + p + ": it is a FIFO, a device or a socket, not a file" +
                   (hint ? std::string(" (") + hint + ")" : "");
        case step::measure: return "cannot measure " + p + ": " + std::strerror(f.error);
        // Error 0 means the file ended early, which error_text can say and strerror cannot.
        case step::read: return "cannot read " + p + ": " + error_text(f.error);
        case step::write: return "cannot write " + p + ": " + std::strerror(f.error);
        case step::sync: return "cannot write " + p + " to disk: " + std::strerror(f.error);
        case step::hash: return "the system's SHA-256 failed";
        case step::create: return "cannot create " + p + ": " + std::strerror(f.error);
        case step::remove: return "cannot remove " + p + ", left by an earlier run: " + std::strerror(f.error);
        case step::close: return "cannot close " + p + ": " + std::strerror(f.error);
        case step::rename: return "cannot rename " + p + ": " + std::strerror(f.error);
        case step::changed: return p + " changed its length while it was copied (another program writes it?)";
    }
    // The switch has no default, so a compiler can warn of a step added without words; a value
    // outside the cases ends here.
    return "";
}

std::string unreadable_reason(const failure& f) {
    using step = failure::step;
    if (f.what == step::open && f.error == EISDIR) return "it is a folder";
    if (f.what == step::not_a_file) return "it is a FIFO, a device or a socket, not a file";
    if (f.what == step::hash) return "its SHA-256 could not be computed";
    if (f.what == step::read && f.error == 0) return "it could not be read to its end";
    return std::strerror(f.error);
}

std::string list_failure_words(const failure& f) { return failure_words(f, "name the list, not its folder"); }

std::string game_failure_words(const failure& f) {
    bool open = f.what == failure::step::open || f.what == failure::step::open_writing;
    bool write = f.what == failure::step::open_writing;
    // Answered before failure_words, so that the cause and the remedy replace the system's text;
    // on Windows, open_file reports a sharing violation as EBUSY.
    if (open && f.error == EBUSY)
        return "cannot open " + f.path + (write ? " for writing" : "") +
               ": another program is using it (let that program finish, or close it, and try again)";
    std::string w = failure_words(f, f.what == failure::step::not_a_file ? "name the game's file"
                                                                          : "name the game's file, not its folder");
    // The advice is for opening only; the same error from a later step keeps its plain words. The
    // order matters: EACCES on open_writing takes the read-only advice, and on open it falls to
    // the permissions advice.
    if (open && f.error == ENOENT)
        w += " (start zelvik-list in the game's folder, or name the file with -g; on Linux the name must be "
             "game.dat in lower case, or a link game.dat -> GAME.DAT)";
    else if (open && write && (f.error == EACCES || f.error == EPERM || f.error == EROFS))
        w += " (the file may be read-only, as files copied from a CD are: make it writable and try again)";
    else if (open && (f.error == EACCES || f.error == EPERM))
        w += " (this user may not read it: check its permissions)";
    return w;
}
