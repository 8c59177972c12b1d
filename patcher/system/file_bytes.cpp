#include "file_bytes.h"

#include "platform.h"
#include "words.h"

#include <cerrno>
#include <cstring>

bool file_bytes::read(std::uint64_t pos, std::uint32_t n, unsigned char* out) {
    if (pos < start || pos + n > end) {
        if (!seek_to(f, pos)) return false;
        std::size_t got = std::fread(win, 1, sizeof win, f);
        start = pos;
        end = pos + got;
        if (got < n) {
            ended = !std::ferror(f);
            return false;
        }
    }
    std::memcpy(out, win + (pos - start), n);
    return true;
}

std::string file_bytes::why() const {
    return error_text(ended ? 0 : errno);
}
