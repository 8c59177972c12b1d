#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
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
    if (curpos < 0 || seek(f, 0, SEEK_END) != 0) return false;
    offset end = tell(f);
    if (end < 0 || seek(f, curpos, SEEK_SET) != 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
}

bool seek_to(std::FILE* f, std::uint64_t pos) {
    return seek(f, static_cast<offset>(pos), SEEK_SET) == 0;
}

bool force_to_disk(std::FILE* f) { return std::fflush(f) == 0 && sync_file(f) == 0; }

#ifdef _WIN32
bool binary_stdout() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }
#else
bool binary_stdout() { return true; }
#endif
