// Fault injection for the end-to-end tests, preloaded into the program with
// LD_PRELOAD (glibc only). Settings come from the environment:
//
//   ZELVIK_FAIL_ALLOC=k     the k-th malloc, calloc or realloc counted from
//                           the start of main returns null (ENOMEM)
//   ZELVIK_FAIL_IO=k        the k-th seek, read, write, flush, fsync or close
//                           on a stream opened as game.dat (in any folder:
//                           dir/game.dat counts too; by fopen, or by open
//                           and fdopen) fails (EIO); a read or
//                           write is one through the stream or one at a
//                           position (pread, pwrite) on its descriptor
//   ZELVIK_IO_NAME=name     the streams counted and logged as game.dat's are
//                           those opened as name instead (game.bak.tmp)
//   ZELVIK_INTERRUPT_IO=1   every positioned read or write (pread, pwrite)
//                           on game.dat is first interrupted by a signal:
//                           it fails with EINTR, having moved nothing, and
//                           the next call goes through
//   ZELVIK_FAIL_LIST_READ=1 every read of a stream opened as changes.* fails
//   ZELVIK_REPLACE_ON_LIST_READ=path
//                           at the first read of a changes.* stream, path
//                           is renamed to game.dat (in the current
//                           directory): another program putting a new file
//                           in place while the run holds the old one open
//   ZELVIK_TRUNCATE_ON_LIST_READ=n
//                           at the first read of a changes.* stream,
//                           game.dat is cut to n bytes
//   ZELVIK_SCRIBBLE_ON_FSYNC=pos
//                           at the first fsync of a game.dat stream, the
//                           byte at pos of game.dat (in the current
//                           directory) is inverted through a descriptor of
//                           the shim's own: another program writing over
//                           the file, which keeps its name and inode
//   ZELVIK_FAIL_RENAME=1    every rename, and every link that gives a file a
//                           second name, fails (EIO), leaving the names as
//                           they were
//   ZELVIK_FAIL_FOLDER_FSYNC=1
//                           every fsync of a folder fails (EIO): a name
//                           given in it is not known to be on disk
//   ZELVIK_FAULT_MARK=path  the file is created when a fault is injected,
//                           so a test knows whether its run met one
//   ZELVIK_IO_LOG=path      every counted operation on a game.dat stream is
//                           logged there, one line each: the stream's number
//                           (1 for the first game.dat opened, 2 for the
//                           next), the operation (seek-end seek read
//                           write flush fsync close) and " FAIL" when it was made to
//                           fail; a write to standard output is logged as
//                           "out" and its text, so the order of the file's
//                           operations and the program's messages shows
//
// Nothing here allocates: counters and the streams of interest are plain
// statics, and the heap is reached through glibc's own entry points.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {

bool armed;  // main has started
long alloc_count, alloc_fail_at = -1;
long io_count, io_fail_at = -1;
bool list_read_fails;
bool folder_fsync_fails;
bool rename_fails;
const char* dat_name = "game.dat";
bool interrupting, interrupted;

constexpr int max_streams = 8;
FILE* dat_streams[max_streams];
int dat_fds[max_streams];
int dat_numbers[max_streams];
int dat_opened;
int log_fd = -1;
FILE* list_streams[max_streams];
FILE* errored[max_streams];

long setting(const char* name) {
    // getenv does not allocate.
    const char* v = getenv(name);
    return v && *v ? atol(v) : -1;
}

void mark() {
    if (const char* path = getenv("ZELVIK_FAULT_MARK")) {
        int fd = open(path, O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
    }
}

void log_line(const char* a, const char* b, std::size_t bn, bool failed) {
    if (log_fd < 0) return;
    char line[160];
    std::size_t n = 0;
    auto put = [&](const char* p, std::size_t k) {
        for (std::size_t i = 0; i < k && n < sizeof line - 8; ++i)
            line[n++] = p[i] == '\n' ? '|' : p[i];
    };
    put(a, strlen(a));
    put(" ", 1);
    put(b, bn);
    if (failed) put(" FAIL", 5);
    line[n++] = '\n';
    if (write(log_fd, line, n) < 0) return;
}

int number_of(FILE* f) {
    for (int i = 0; i < max_streams; ++i)
        if (f && dat_streams[i] == f) return dat_numbers[i];
    return 0;
}

// The game.dat stream whose descriptor fd is, or null.
FILE* stream_of(int fd) {
    for (int i = 0; i < max_streams; ++i)
        if (dat_streams[i] && dat_fds[i] == fd) return dat_streams[i];
    return nullptr;
}

void log_op(FILE* f, const char* op, bool failed) {
    char no[2] = {static_cast<char>('0' + number_of(f) % 10), '\0'};
    log_line(no, op, strlen(op), failed);
}

bool member(FILE* const* set, FILE* f) {
    for (int i = 0; i < max_streams; ++i)
        if (f && set[i] == f) return true;
    return false;
}

void add(FILE** set, FILE* f) {
    for (int i = 0; i < max_streams; ++i)
        if (!set[i]) {
            set[i] = f;
            return;
        }
}

void drop(FILE** set, FILE* f) {
    for (int i = 0; i < max_streams; ++i)
        if (set[i] == f) set[i] = nullptr;
}

bool alloc_fails() {
    if (!armed || alloc_fail_at < 0 || ++alloc_count != alloc_fail_at) return false;
    mark();
    errno = ENOMEM;
    return true;
}

// Counts an operation on f when f is a game.dat stream; true when it fails.
bool io_fails(FILE* f, const char* op) {
    if (!member(dat_streams, f)) return false;
    bool fails = io_fail_at >= 0 && ++io_count == io_fail_at;
    log_op(f, op, fails);
    if (!fails) return false;
    mark();
    errno = EIO;
    add(errored, f);
    return true;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using main_fn = int (*)(int, char**, char**);
main_fn real_main;

int counted_main(int argc, char** argv, char** envp) {
    alloc_fail_at = setting("ZELVIK_FAIL_ALLOC");
    io_fail_at = setting("ZELVIK_FAIL_IO");
    list_read_fails = setting("ZELVIK_FAIL_LIST_READ") == 1;
    folder_fsync_fails = setting("ZELVIK_FAIL_FOLDER_FSYNC") == 1;
    rename_fails = setting("ZELVIK_FAIL_RENAME") == 1;
    if (const char* name = getenv("ZELVIK_IO_NAME"); name && *name) dat_name = name;
    interrupting = setting("ZELVIK_INTERRUPT_IO") == 1;
    if (const char* path = getenv("ZELVIK_IO_LOG"))
        log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    armed = true;
    return real_main(argc, argv, envp);
}

const char* base_name(const char* path) {
    const char* s = strrchr(path, '/');
    return s ? s + 1 : path;
}

}  // namespace

extern "C" {

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
    using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);
    real_main = main;
    return real<start_fn>("__libc_start_main")(counted_main, argc, argv, init, fini, rtld_fini,
                                               stack_end);
}

void* malloc(size_t n) { return alloc_fails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t n, size_t m) { return alloc_fails() ? nullptr : __libc_calloc(n, m); }
void* realloc(void* p, size_t n) { return alloc_fails() ? nullptr : __libc_realloc(p, n); }

// A stream on game.dat is counted from its opening on.
void add_dat_stream(FILE* f) {
    add(dat_streams, f);
    ++dat_opened;
    for (int i = 0; i < max_streams; ++i)
        if (dat_streams[i] == f) {
            dat_fds[i] = fileno(f);
            dat_numbers[i] = dat_opened;
        }
}

// The descriptors opened on game.dat or a changes.* file that no stream
// holds yet, and which of the two: a program may open a file with open and
// make it a stream with fdopen.
int opened_fds[max_streams];
bool opened_dat[max_streams];
int opened_n;

FILE* fopen(const char* path, const char* mode) {
    FILE* f = real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
    if (f && armed) {
        if (strcmp(base_name(path), dat_name) == 0) {
            add_dat_stream(f);
        } else if (strncmp(base_name(path), "changes.", 8) == 0) {
            add(list_streams, f);
        }
    }
    return f;
}
FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

int open64(const char* path, int flags, ...) {
    va_list a;
    va_start(a, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(a, int)) : 0;
    va_end(a);
    int fd = real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
    if (fd < 0 || !armed) return fd;
    // A number given again belongs to the file opened now.
    for (int i = 0; i < opened_n; ++i)
        if (opened_fds[i] == fd) {
            --opened_n;
            opened_fds[i] = opened_fds[opened_n];
            opened_dat[i] = opened_dat[opened_n];
            --i;
        }
    bool dat = strcmp(base_name(path), dat_name) == 0;
    if ((dat || strncmp(base_name(path), "changes.", 8) == 0) && opened_n < max_streams) {
        opened_fds[opened_n] = fd;
        opened_dat[opened_n++] = dat;
    }
    return fd;
}
int open(const char* path, int flags, ...) {
    va_list a;
    va_start(a, flags);
    int mode = (flags & O_CREAT) ? va_arg(a, int) : 0;
    va_end(a);
    return open64(path, flags, mode);
}

FILE* fdopen(int fd, const char* mode) {
    FILE* f = real<FILE* (*)(int, const char*)>("fdopen")(fd, mode);
    for (int i = 0; i < opened_n; ++i)
        if (opened_fds[i] == fd) {
            if (f && opened_dat[i])
                add_dat_stream(f);
            else if (f)
                add(list_streams, f);
            --opened_n;
            opened_fds[i] = opened_fds[opened_n];
            opened_dat[i] = opened_dat[opened_n];
            break;
        }
    return f;
}

int fseeko64(FILE* f, off_t pos, int whence) {
    if (io_fails(f, whence == SEEK_END ? "seek-end" : "seek")) return -1;
    return real<int (*)(FILE*, off_t, int)>("fseeko64")(f, pos, whence);
}
int fseeko(FILE* f, off_t pos, int whence) { return fseeko64(f, pos, whence); }
int fseek(FILE* f, long pos, int whence) { return fseeko64(f, pos, whence); }

// What another program does to game.dat while the run reads its list.
static void meddle_once() {
    static bool done;
    if (done) return;
    done = true;
    if (const char* from = getenv("ZELVIK_REPLACE_ON_LIST_READ")) rename(from, "game.dat");
    if (long n = setting("ZELVIK_TRUNCATE_ON_LIST_READ"); n >= 0 && truncate("game.dat", n) != 0) return;
}

size_t fread(void* p, size_t n, size_t m, FILE* f) {
    if (armed && member(list_streams, f)) meddle_once();
    if (io_fails(f, "read")) return 0;
    if (list_read_fails && member(list_streams, f)) {
        mark();
        add(errored, f);
        errno = EIO;
        return 0;
    }
    return real<size_t (*)(void*, size_t, size_t, FILE*)>("fread")(p, n, m, f);
}

size_t fwrite(const void* p, size_t n, size_t m, FILE* f) {
    if (armed && f == stdout) log_line("out", static_cast<const char*>(p), n * m, false);
    if (io_fails(f, "write")) return 0;
    return real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(p, n, m, f);
}

int fflush(FILE* f) {
    if (io_fails(f, "flush")) return EOF;
    return real<int (*)(FILE*)>("fflush")(f);
}

// What another program that ignores the lock does while the run writes.
static void scribble_once() {
    static bool done;
    long pos = setting("ZELVIK_SCRIBBLE_ON_FSYNC");
    if (done || pos < 0) return;
    done = true;
    int fd = open("game.dat", O_RDWR);
    if (fd < 0) return;
    unsigned char b;
    if (real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, &b, 1, pos) == 1) {
        b = static_cast<unsigned char>(~b);
        if (real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, &b, 1, pos) != 1) b = 0;
    }
    close(fd);
}

int rename(const char* from, const char* to) {
    if (rename_fails) {
        mark();
        errno = EIO;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int link(const char* from, const char* to) {
    if (rename_fails) {
        mark();
        errno = EIO;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("link")(from, to);
}

int fsync(int fd) {
    if (folder_fsync_fails) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            mark();
            errno = EIO;
            return -1;
        }
    }
    if (armed && stream_of(fd)) scribble_once();
    if (io_fails(stream_of(fd), "fsync")) return -1;
    return real<int (*)(int)>("fsync")(fd);
}

// Whether this positioned call on fd is the one a signal interrupts.
static bool interrupts(int fd) {
    if (!interrupting || !stream_of(fd)) return false;
    interrupted = !interrupted;
    if (!interrupted) return false;
    mark();
    errno = EINTR;
    return true;
}

ssize_t pread64(int fd, void* p, size_t n, off_t pos) {
    if (interrupts(fd)) return -1;
    if (io_fails(stream_of(fd), "read")) return -1;
    return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, p, n, pos);
}
ssize_t pread(int fd, void* p, size_t n, off_t pos) { return pread64(fd, p, n, pos); }

ssize_t pwrite64(int fd, const void* p, size_t n, off_t pos) {
    if (interrupts(fd)) return -1;
    if (io_fails(stream_of(fd), "write")) return -1;
    return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, p, n, pos);
}
ssize_t pwrite(int fd, const void* p, size_t n, off_t pos) { return pwrite64(fd, p, n, pos); }

int ferror(FILE* f) {
    return member(errored, f) || real<int (*)(FILE*)>("ferror")(f);
}

int fclose(FILE* f) {
    bool fails = io_fails(f, "close");
    drop(dat_streams, f);
    drop(list_streams, f);
    drop(errored, f);
    int r = real<int (*)(FILE*)>("fclose")(f);
    return fails ? EOF : r;
}

}  // extern "C"
