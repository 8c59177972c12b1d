// The few file operations whose form differs between platforms: positions
// and lengths beyond 2 GiB, reading and writing at a position in one call,
// forcing written data to stable storage, locks, and telling files apart.
#ifndef ZELVIK_PLATFORM_H
#define ZELVIK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens the file at path in binary mode for reading ("rb") or, when write,
// for reading and writing ("r+b"), as a run opens GAME.DAT or the files it
// compares. Only a file that holds data is opened: a FIFO, a device or a
// socket is refused at once, with special set (an open that waits for a
// FIFO's writer, or a read of /dev/zero, would never end); a directory is
// left to the caller to name. Null when it fails: errno says why, unless
// special is set. On Windows, no other program may write the file while it
// is open for writing here (a copy over GAME.DAT fails rather than mix two
// files); opened for reading, it shares writing, so that a check can read a
// file that an update holds (it then waits for the update's lock).
std::FILE* open_file(const char* path, bool write, bool& special);

// The length of the open file f, measured by seeking to its end and back to
// where it was. False when a seek or position query fails.
bool file_length(std::FILE* f, std::uint64_t& length);

// Seeks f to pos bytes from the start.
bool seek_to(std::FILE* f, std::uint64_t pos);

// One positioned call of the system that reads or writes at most n bytes
// at pos of the file open as f (pread and pwrite; ReadFile and WriteFile
// with an offset on Windows; a seek and a read or write under Emscripten),
// past f's buffer. Nothing of f may wait in its buffer to be written, and
// f's position is not to be relied on after. The number of bytes moved (0:
// a read at the end of the file), or -1 with errno set (EINTR: a signal
// came first). The loops that move all of them are game_file.h's.
long long read_once(std::FILE* f, std::uint64_t pos, unsigned char* buf, std::size_t n);
long long write_once(std::FILE* f, std::uint64_t pos, const unsigned char* buf, std::size_t n);

// Flushes f's buffer and forces the file's data to stable storage.
bool force_to_disk(std::FILE* f);

// Waits for and takes an advisory lock on the open file f: exclusive for a
// program that writes it, shared for one that only reads it. Programs that
// lock the file thus run one after the other. The lock is released when f
// is closed. False when the system refuses it (a file system without locks).
bool lock_file(std::FILE* f, bool exclusive);

// Whether path still names the open file f (the same device and inode, or
// the same Windows file ID) and that file is length bytes long: false when
// another program replaced or truncated it while it was open.
bool still_named(std::FILE* f, const char* path, std::uint64_t length);

// Whether path names the very file open as f (the same device and inode,
// or the same Windows volume and file ID), through a link or another name
// of it: false when it names another file or nothing.
bool same_file(std::FILE* f, const char* path);

// Creates a new file at path for writing, in binary mode; null, with errno
// EEXIST, when anything is there already, so that no two runs ever write
// one file.
std::FILE* create_new(const char* path);

// Forces the folder dir ("" for the current one) to stable storage, so that
// a name just given in it survives a power cut. False, with errno set, when
// the system fails it; true where a folder cannot be forced at all (a file
// system without it; Windows, whose renames go through to disk themselves).
bool force_folder(const char* dir);

// Whether the open f is a directory (which some systems open as a file).
bool is_directory(std::FILE* f);

// A number set in the environment for the program (a test's setting): 0
// when it is not set. Under Node the process's environment is not the
// program's, and is read from Node itself.
long environment_number(const char* name);

// Whether f is a terminal (a person watching), not a file or a pipe.
bool is_terminal(std::FILE* f);

// Makes standard output binary, so that the bytes written are the bytes
// that arrive (Windows would turn LF into CR LF); nothing elsewhere.
bool binary_stdout();
// The same for standard input.
bool binary_stdin();

#endif
