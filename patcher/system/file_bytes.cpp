/*
 * Serves reads from a window, refilled from the asked position when the range is not wholly inside
 * it.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstring>

bool file_bytes::read(std::uint64_t pos, std::uint32_t n, unsigned char* out) {
    if (pos < start || pos + n > end) {
        std::size_t got = 0;
        bool read = read_upto(f, pos, win, sizeof win, got);
        start = pos;
        // A failed read empties the window, so partly filled bytes are not served later.
        end = read ? pos + got : pos;
        if (!read || got < n) {
            error = read ? 0 : errno;
            return false;
        }
    }
    std::memcpy(out, win + (pos - start), n);
    return true;
}
