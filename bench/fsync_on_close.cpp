// Preloaded by the benchmark into its durable peer, xxd -r: a file that the
// peer opened for writing is forced to disk when the peer closes it, in the
// peer's own process, as zelvik-update forces GAME.DAT before it ends.
// Running sync on the file afterwards would add the start of a second
// program to the peer's time.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

extern "C" int fclose(FILE* f) {
    using fclose_fn = int (*)(FILE*);
    static fclose_fn real = reinterpret_cast<fclose_fn>(dlsym(RTLD_NEXT, "fclose"));
    int fd = fileno(f);
    // Standard output and error are left alone: only the file written.
    if (fd > 2) {
        int flags = fcntl(fd, F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY && std::fflush(f) == 0) fsync(fd);
    }
    return real(f);
}
