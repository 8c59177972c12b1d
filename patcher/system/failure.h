// A failure as the library returns it upward: what failed, the error
// number and the file. The library never ends the process: each program
// says what failed in its own way (the words layer makes the words a
// player reads from it, in failure_words.h) and chooses its status.
#ifndef ZELVIK_FAILURE_H
#define ZELVIK_FAILURE_H

#include <cerrno>
#include <string>

struct failure {
    enum class step {
        none,
        memory,
        open,          // opened for reading (error EISDIR: it is a folder)
        open_writing,  // opened for reading and writing
        not_a_file,    // opened, but a FIFO, a device or a socket
        measure,       // its length could not be found
        read,          // error 0: the file ended early
        write,
        sync,
        hash,     // the system's SHA-256 failed
        create,   // a new file
        remove,   // a file an earlier run left
        close,    // closed after writing
        changed,  // its length changed while it was read
        rename,   // a file written under a temporary name, renamed to its own
    };
    step what = step::none;
    int error = 0;     // errno, or 0 when the step failed without one (a file ended early)
    std::string path;  // the file, or "" when none is known

    explicit operator bool() const { return what != step::none; }
    bool no_memory() const { return what == step::memory; }
    // Memory refused: made without a block of its own.
    static failure memory() { return {step::memory, ENOMEM, {}}; }
};

#endif
