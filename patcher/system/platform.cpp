#include "platform.h"

#ifdef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdlib>
#include <limits>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

#ifdef _WIN32
using offset = __int64;
int seek(std::FILE* f, offset pos, int whence) { return _fseeki64(f, pos, whence); }
offset tell(std::FILE* f) { return _ftelli64(f); }
int sync_file(std::FILE* f) { return _commit(_fileno(f)); }

// One call moves at most this many bytes; a span is far smaller.
constexpr std::size_t call_max = std::size_t{1} << 30;

// ReadFile or WriteFile at pos: on a handle opened without overlapped I/O,
// as the C library opens files, the offset in OVERLAPPED positions the call
// and the call returns when it is done.
template <class Call>
long long at_offset(std::FILE* f, std::uint64_t pos, std::size_t n, Call call) {
    intptr_t os = _get_osfhandle(_fileno(f));
    if (os == -1) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(pos);
    o.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD want = static_cast<DWORD>(n < call_max ? n : call_max), got = 0;
    if (!call(reinterpret_cast<HANDLE>(os), want, &got, &o)) {
        DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) return 0;
        errno = e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
        return -1;
    }
    return got;
}
#else
using offset = off_t;
int seek(std::FILE* f, offset pos, int whence) { return fseeko(f, pos, whence); }
offset tell(std::FILE* f) { return ftello(f); }
int sync_file(std::FILE* f) { return fsync(fileno(f)); }

// pread or pwrite at pos, within the positions an offset holds.
template <class Call>
long long at_offset(std::FILE* f, std::uint64_t pos, std::size_t n, Call call) {
    int fd = fileno(f);
    if (fd < 0) return -1;
    if (pos > static_cast<std::uint64_t>(std::numeric_limits<offset>::max()) - n) {
        errno = EINVAL;
        return -1;
    }
    return call(fd, static_cast<offset>(pos));
}
#endif

}  // namespace

#ifdef _WIN32
namespace {

// The C library's error number for what CreateFile reports.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_ACCESS_DENIED:
        default: return EACCES;
    }
}

}  // namespace

std::FILE* open_file(const char* path, bool write, bool& special) {
    special = false;
    // A program that writes keeps every other one from writing (a copy over
    // the file fails); one that reads lets a writer that holds it go on.
    DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share = write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        special = true;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), write ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, write ? "r+b" : "rb");
    if (!f) {
        int e = errno;
        _close(fd);
        errno = e;
    }
    return f;
}
#else
std::FILE* open_file(const char* path, bool write, bool& special) {
    special = false;
    struct stat st;
#ifdef __EMSCRIPTEN__
    // Node drops O_NONBLOCK, and its open of a FIFO waits for a writer: the
    // kind is looked at before the open too.
    if (stat(path, &st) == 0 && !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        special = true;
        return nullptr;
    }
#endif
    // Without waiting: the open of a FIFO that no program writes would.
    int fd = open(path, (write ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) return nullptr;
    bool stated = fstat(fd, &st) == 0;
    int e = errno;
    if (!stated || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        special = stated;
        errno = e;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    std::FILE* f = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr
                                                                                : fdopen(fd, write ? "r+b" : "rb");
    if (!f) {
        e = errno;
        close(fd);
        errno = e;
    }
    return f;
}
#endif

bool file_length(std::FILE* f, std::uint64_t& length) {
    offset curpos = tell(f);
    if (curpos < 0 || seek(f, 0, SEEK_END) != 0) return false;
    offset end = tell(f);
    if (end < 0 || seek(f, curpos, SEEK_SET) != 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
}

bool seek_to(std::FILE* f, std::uint64_t pos) {
    return seek(f, static_cast<offset>(pos), SEEK_SET) == 0;
}

#ifdef _WIN32
long long read_once(std::FILE* f, std::uint64_t pos, unsigned char* buf, std::size_t n) {
    return at_offset(f, pos, n, [buf](HANDLE h, DWORD want, DWORD* got, OVERLAPPED* o) {
        return ReadFile(h, buf, want, got, o) != 0;
    });
}

long long write_once(std::FILE* f, std::uint64_t pos, const unsigned char* buf, std::size_t n) {
    return at_offset(f, pos, n, [buf](HANDLE h, DWORD want, DWORD* got, OVERLAPPED* o) {
        return WriteFile(h, buf, want, got, o) != 0;
    });
}
#else
namespace {

// Emscripten's pread and pwrite (as of its version 3.1.6) pass on only the
// low 32 bits of the position, while its seek takes all 64: there a seek
// and a read or write do it. Nothing else uses the descriptor meanwhile.
ssize_t pread_at(int fd, unsigned char* p, std::size_t n, offset at) {
#ifdef __EMSCRIPTEN__
    if (lseek(fd, at, SEEK_SET) != at) return -1;
    return read(fd, p, n);
#else
    return pread(fd, p, n, at);
#endif
}

ssize_t pwrite_at(int fd, const unsigned char* p, std::size_t n, offset at) {
#ifdef __EMSCRIPTEN__
    if (lseek(fd, at, SEEK_SET) != at) return -1;
    return write(fd, p, n);
#else
    return pwrite(fd, p, n, at);
#endif
}

}  // namespace

long long read_once(std::FILE* f, std::uint64_t pos, unsigned char* buf, std::size_t n) {
    return at_offset(f, pos, n, [buf, n](int fd, offset at) { return pread_at(fd, buf, n, at); });
}

long long write_once(std::FILE* f, std::uint64_t pos, const unsigned char* buf, std::size_t n) {
    return at_offset(f, pos, n, [buf, n](int fd, offset at) { return pwrite_at(fd, buf, n, at); });
}
#endif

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
    return LockFileEx(handle_of(f), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

bool still_named(std::FILE* f, const char* path, std::uint64_t length) {
    BY_HANDLE_FILE_INFORMATION open_one{}, named{};
    if (!GetFileInformationByHandle(handle_of(f), &open_one)) return false;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool got = GetFileInformationByHandle(h, &named) != 0;
    CloseHandle(h);
    std::uint64_t size = (std::uint64_t{named.nFileSizeHigh} << 32) | named.nFileSizeLow;
    return got && open_one.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open_one.nFileIndexHigh == named.nFileIndexHigh && open_one.nFileIndexLow == named.nFileIndexLow &&
           size == length;
}

bool same_file(std::FILE* f, const char* path) {
    BY_HANDLE_FILE_INFORMATION open_one{}, named{};
    HANDLE of = handle_of(f);
    if (of == INVALID_HANDLE_VALUE || GetFileType(of) != FILE_TYPE_DISK) return false;
    if (!GetFileInformationByHandle(of, &open_one)) return false;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool got = GetFileInformationByHandle(h, &named) != 0;
    CloseHandle(h);
    return got && open_one.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open_one.nFileIndexHigh == named.nFileIndexHigh && open_one.nFileIndexLow == named.nFileIndexLow;
}

bool is_directory(std::FILE* f) {
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

bool is_terminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

std::FILE* create_new(const char* path) {
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd == -1) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        _close(fd);
        errno = e;
    }
    return f;
}

bool force_folder(const char*) { return true; }

bool binary_stdout() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }
bool binary_stdin() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }
#else
bool lock_file(std::FILE* f, bool exclusive) {
    int r;
    while ((r = flock(fileno(f), exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

bool still_named(std::FILE* f, const char* path, std::uint64_t length) {
    struct stat open_one, named;
    return fstat(fileno(f), &open_one) == 0 && stat(path, &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino && static_cast<std::uint64_t>(named.st_size) == length;
}

bool same_file(std::FILE* f, const char* path) {
    struct stat open_one, named;
    return fstat(fileno(f), &open_one) == 0 && stat(path, &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino;
}

bool is_directory(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_terminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

std::FILE* create_new(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

bool force_folder(const char* dir) {
    int fd = open(*dir ? dir : ".", O_RDONLY | O_CLOEXEC);
    // A folder that cannot be opened for this cannot be forced either.
    if (fd < 0) return errno != EIO;
    int r;
    while ((r = fsync(fd)) != 0 && errno == EINTR) {
    }
    int e = errno;
    close(fd);
    errno = e;
    // Some file systems, and Node's, cannot force a folder: that is no
    // failure of this one.
    return r == 0 || e == EINVAL || e == ENOTSUP || e == EBADF || e == EISDIR || e == ENOSYS || e == EROFS;
}

bool binary_stdout() { return true; }
bool binary_stdin() { return true; }
#endif

long environment_number(const char* name) {
    if (const char* v = std::getenv(name); v && *v) return std::atol(v);
#ifdef __EMSCRIPTEN__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"  // EM_ASM names its arguments $0, $1
    return EM_ASM_INT(
        {
            var v = typeof process !== 'undefined' ? process.env[UTF8ToString($0)] : undefined;
            return v ? parseInt(v, 10) || 0 : 0;
        },
        name);
#pragma clang diagnostic pop
#else
    return 0;
#endif
}
