/*
 * Carries out the file operations whose system calls differ between Windows and POSIX, each on a
 * stream the caller opened and still owns. Small wrappers for seek, tell and sync let measuring,
 * positioning and flushing be written once below them; locks, identity checks and stream modes
 * have one version per system. No state is kept between calls, and a failed call comes back as
 * false.
 */
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32
using offset = __int64;
int seek(std::FILE* f, offset pos, int whence) { return _fseeki64(f, pos, whence); }
offset tell(std::FILE* f) { return _ftelli64(f); }
int sync_file(std::FILE* f) { return _commit(_fileno(f)); }
#else
using offset = off_t;
int seek(std::FILE* f, offset pos, int whence) { return fseeko(f, pos, whence); }
offset tell(std::FILE* f) { return ftello(f); }
int sync_file(std::FILE* f) { return fsync(fileno(f)); }
#endif

}  // namespace

bool file_length(std::FILE* f, std::uint64_t& length) {
    offset curpos = tell(f);
    // The position is taken before the seek to the end, so that the last seek can put the caller's
    // stream back where it was.
    if (curpos < 0 || seek(f, 0, SEEK_END) != 0) return false;
    offset end = tell(f);
    if (end < 0 || seek(f, curpos, SEEK_SET) != 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
}

bool seek_to(std::FILE* f, std::uint64_t pos) {
    return seek(f, static_cast<offset>(pos), SEEK_SET) == 0;
}

// The order matters: fflush hands the stream's own buffer to the system, and the sync covers only
// what the system already has.
bool force_to_disk(std::FILE* f) { return std::fflush(f) == 0 && sync_file(f) == 0; }

#ifdef _WIN32
namespace {

HANDLE handle_of(std::FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

}  // namespace

// Windows locks are mandatory for the bytes they cover: the lock is taken on
// one byte far past any end of file, which no program reads, so that it
// only keeps out the programs that ask for the same lock.
bool lock_file(std::FILE* f, bool exclusive) {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is free.
    return LockFileEx(handle_of(f), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

bool still_named(std::FILE* f, const char* path, std::uint64_t length) {
    BY_HANDLE_FILE_INFORMATION open_one{}, named{};
    if (!GetFileInformationByHandle(handle_of(f), &open_one)) return false;
    // Access 0 asks only for the file's attributes, and the full sharing flags let the open
    // succeed beside other handles that read or write it.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool got = GetFileInformationByHandle(h, &named) != 0;
    CloseHandle(h);
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
    std::uint64_t size = (std::uint64_t{named.nFileSizeHigh} << 32) | named.nFileSizeLow;
    // Volume and file index together identify a file, so another file renamed onto path is told
    // apart even at equal length.
    return got && open_one.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open_one.nFileIndexHigh == named.nFileIndexHigh && open_one.nFileIndexLow == named.nFileIndexLow &&
           size == length;
}

bool is_directory(std::FILE* f) {
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

bool is_terminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

bool binary_stdout() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }
bool binary_stdin() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }
#else
bool lock_file(std::FILE* f, bool exclusive) {
    int r;
    // flock waits for the lock, and a signal can end the wait with EINTR; only then is it asked
    // for again.
    while ((r = flock(fileno(f), exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

bool still_named(std::FILE* f, const char* path, std::uint64_t length) {
    struct stat open_one, named;
    // Device and inode together identify the file, and the length is that of the file path names
    // now.
    return fstat(fileno(f), &open_one) == 0 && stat(path, &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino && static_cast<std::uint64_t>(named.st_size) == length;
}

bool is_directory(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_terminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

bool binary_stdout() { return true; }
bool binary_stdin() { return true; }
#endif
